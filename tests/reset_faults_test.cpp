// The world tool's reset under a refused host call: a whole reset, in this process,
// repeated once per host call it makes, that call alone refused; its child is the
// real sagebrush-init. Each time the failure is told, the exit is not 0, the world is
// wholly as before or wholly as reset, the snapshot folder holds whole archives only,
// and no temporary file is left.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/captured.h"
#include "tests/support/files.h"
#include "tests/support/hookedworld.h"
#include "world/archive.h"
#include "world/archivelibs.h"
#include "world/reset.h"
#include "world/snapfolder.h"
#include "world/test/hooks.h"
#include "world/world.h"

namespace
{

Captured run_captured(const ResetOptions &o)
{
    return captured([&] { return run_reset(o, "sagebrush-reset"); });
}

class ResetFaults : public HookedWorld
{
protected:
    std::string list;
    ResetOptions o;
    void SetUp() override
    {
        HookedWorld::SetUp();
        list = read_file(std::string(SB_SOURCE_DIR) + "/demo/MAP.LST", kMissing);
        ASSERT_NE(list, kMissing);
        o.dir = game;
        o.init = SB_PROGRAM;
    }
    // A played world: the bytes of the data files matter only as bytes until the reset.
    void put_world()
    {
        rm_tree(game);
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        write_file(game + "/MAP.LST", list);
        write_file(game + "/MAP.DAT", std::string(85 * 3, 'm'));
        write_file(game + "/POST.DAT", std::string(45 * 2, 'o'));
        write_file(game + "/DUSTY.DAT", "12345\r\n");
        write_file(game + "/PLAYERS.DAT", std::string(700, 'p'));
    }
    // As sagebrush-init leaves a world: the players gone, and the world checks.
    bool as_reset() const
    {
        GameFiles g;
        load_game_dir(g, game, true);
        for (const Finding &f : check_world(g))
            if (finding_severity(f) != SEV_NOTE)
                return false;
        return read_file(game + "/PLAYERS.DAT", kMissing).empty() && read_file(game + "/MAP.LST") == list;
    }
};

std::vector<std::string> call_names()
{
    std::vector<std::string> names;
    for (long i = 1; i <= whook_calls(); i++)
        names.push_back(whook_call_name(i));
    return names;
}

// Whether call n (from 1) of a reset is one the reset makes itself, rather than the
// snapshot, the loading of a world or the check that it calls: the check of the
// directory (the first stat), the close of the town list (the first close), and the
// child's, from the directory's open before the first pipe to the close after the
// wait. Told by the order of the calls in that run, since the number of reads of
// the child's output varies.
bool own_call(const std::vector<std::string> &names, long n)
{
    auto first = [&](const std::string &name, size_t from = 0) {
        auto it = std::find(names.begin() + static_cast<long>(from), names.end(), name);
        return static_cast<long>(it - names.begin()) + 1;
    };
    const long pipe = first("pipe2"), wait = first("waitpid");
    return n == first("fstatat") || n == first("close") || (n >= pipe - 1 && n <= wait + 1) ||
           names[static_cast<size_t>(n - 1)] == "getcwd";
}

TEST_F(ResetFaults, ResetUnderEachRefusedCall)
{
    std::vector<std::string> untold;
    put_world();
    whook_reset();
    Captured clean = run_captured(o);
    ASSERT_EQ(clean.rc, 0) << clean.out << clean.err;
    const long calls = whook_calls();
    ASSERT_GT(calls, 20);
    for (long n = 1; n <= calls; n++) {
        put_world();
        const DirState before = game_files();
        whook_reset();
        whook_refuse_call(n, EIO);
        Captured r = run_captured(o);
        const std::vector<std::string> names = call_names();
        whook_reset();
        // The child's output comes in a number of reads that varies from run to run:
        // a run may end before call n.
        if (static_cast<long>(names.size()) < n)
            continue;
        const std::string what = "call " + std::to_string(n) + " (" + names[static_cast<size_t>(n - 1)] + ")";
        EXPECT_NE(r.rc, -1) << what << ": " << r.err;
        const bool told = r.rc != 0 && (r.out.find("FAILED") != std::string::npos || !r.err.empty());
        if (own_call(names, n))
            EXPECT_TRUE(told) << what << " refused, yet:\n" << r.out << r.err;
        else if (!told)
            untold.push_back(what);
        EXPECT_TRUE(game_files() == before || as_reset()) << what << " left a world half reset:\n" << r.out;
        for (const auto &[name, e] : dir_state(game)) {
            // The record that ties the folder to its game is no temporary file.
            if (name == "snapshots/" + std::string(GAME_RECORD)) {
                EXPECT_TRUE(e.bytes.ends_with("\n")) << what << ": " << name;
                continue;
            }
            EXPECT_EQ(name.find(".sagebrush-"), std::string::npos) << what << " left " << name;
            if (name.rfind("snapshots/", 0) == 0 && e.type == 'f') {
                ArchiveRead a = read_archive(e.bytes);
                EXPECT_TRUE(a.ok) << what << ": " << name << ": " << a.error;
            }
        }
    }
    // Calls of the snapshot, the proof's loading and the check that are let pass
    // today (a stat or a close of a file read whole): theirs to tell.
    if (!untold.empty()) {
        std::cout << "not told, outside the reset's own calls:";
        for (const std::string &u : untold)
            std::cout << " " << u;
        std::cout << "\n";
    }
}

TEST_F(ResetFaults, DryRunUnderEachRefusedCall)
{
    // A dry run writes nothing whatever is refused, and never runs the init; a refusal
    // is told, but for those of the lint's reading that the reset lets pass.
    put_world();
    write_file(game + "/PLAYERS.DAT", "played on");
    ASSERT_EQ(run_captured(o).rc, 0); // a folder with its record and a snapshot to weigh
    write_file(game + "/PLAYERS.DAT", "played on again");
    o.dry_run = true;
    o.keep = 1;
    const DirState before = dir_state(game);
    whook_reset();
    Captured clean = run_captured(o);
    ASSERT_EQ(clean.rc, 0) << clean.out << clean.err;
    EXPECT_NE(clean.out.find("would remove "), std::string::npos) << clean.out;
    const long calls = whook_calls();
    ASSERT_GT(calls, 10);
    std::vector<std::string> untold;
    for (long n = 1; n <= calls; n++) {
        whook_reset();
        whook_refuse_call(n, EIO);
        Captured r = run_captured(o);
        const std::string what = "call " + std::to_string(n) + " (" + whook_call_name(n) + ")";
        whook_reset();
        EXPECT_EQ(dir_state(game), before) << what;
        EXPECT_EQ(r.out.find("sagebrush-init completed"), std::string::npos) << what;
        if (r.rc == 0)
            untold.push_back(what);
    }
    if (!untold.empty()) {
        std::cout << "not told:";
        for (const std::string &u : untold)
            std::cout << " " << u;
        std::cout << "\n";
    }
}

} // namespace
