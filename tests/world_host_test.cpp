// sagebrush-world under a refused host call: each of its runs repeated once per host
// call it makes, that call alone refused, and each time the failure told, the exit not
// 0, the world wholly as before or wholly as restored, the snapshot folder holding
// whole archives only, and no temporary file left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "world/archive.h"
#include "world/snapfolder.h"
#include "world/snapshot.h"
#include "world/test/hooks.h"

namespace
{

// The five game files of a small played world: the bytes matter only as bytes here.
const std::vector<std::pair<std::string, std::string>> kWorld = {
    {"MAP.LST", "1\r\n2\r\n3\r\n"},         {"MAP.DAT", std::string(85 * 3, 'm')},
    {"POST.DAT", std::string(45 * 2, 'o')}, {"DUSTY.DAT", "50000\r\n"},
    {"PLAYERS.DAT", std::string(700, 'p')},
};

// A run of one command in this process, its output kept.
struct Ran {
    int rc;
    std::string out, err;
};

template <typename F> Ran ran(F f)
{
    std::ostringstream out, err;
    std::streambuf *o = std::cout.rdbuf(out.rdbuf()), *e = std::cerr.rdbuf(err.rdbuf());
    int rc = f();
    std::cout.rdbuf(o);
    std::cerr.rdbuf(e);
    return {rc, out.str(), err.str()};
}

class HostFaults : public ::testing::Test
{
protected:
    std::string top, game, snaps;
    void SetUp() override
    {
        top = make_temp_dir();
        ASSERT_FALSE(top.empty());
        game = top + "/game";
        snaps = game + "/snapshots";
        whook_reset();
    }
    void TearDown() override
    {
        whook_reset();
        rm_tree(top);
    }
    void put_world(const std::string &tag)
    {
        rm_tree(game);
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        for (const auto &[name, bytes] : kWorld)
            write_file(game + "/" + name, bytes + tag);
    }
    // The game files as a world is told by: names, kinds, modes and bytes (a restore
    // writes new files, so their times are the restore's).
    DirState game_files()
    {
        DirState s = dir_state(game);
        for (auto it = s.begin(); it != s.end();) {
            it->second.mtime_ns = it->second.ctime_ns = 0;
            it = it->first.rfind("snapshots", 0) == 0 ? s.erase(it) : std::next(it);
        }
        return s;
    }
    // Every file of a snapshot folder (the game's own, or top/shared) is a whole
    // snapshot, but for its record of the game, whole too; no temporary file is left in
    // the folders or the game directory.
    void only_whole_archives(long n)
    {
        for (const std::string &root : {game, top + "/shared"}) {
            const bool folder = root != game;
            for (const auto &[name, e] : dir_state(root)) {
                const bool in_folder = folder || name.rfind("snapshots/", 0) == 0;
                if (in_folder && (name == GAME_RECORD || name.ends_with("/" + std::string(GAME_RECORD)))) {
                    EXPECT_TRUE(e.bytes.ends_with("\n")) << "call " << n << ": " << name;
                    continue;
                }
                EXPECT_EQ(name.find(".sagebrush-"), std::string::npos) << "call " << n << " left " << name;
                if (in_folder && e.type == 'f') {
                    ArchiveRead r = read_archive(e.bytes);
                    EXPECT_TRUE(r.ok) << "call " << n << ": " << name << ": " << r.error;
                }
            }
        }
    }
};

TEST_F(HostFaults, SnapshotUnderEachRefusedCall)
{
    // The folder made by the run, or there with snapshots for --keep to weigh and
    // remove; in the game directory, or beside it (tied by its absolute path).
    struct Row {
        const char *name;
        bool beside;
        int earlier, keep;
    };
    const Row rows[] = {
        {"a first snapshot", false, 0, 2},
        {"--keep removing two", false, 3, 2},
        {"a folder beside the game", true, 1, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string snapdir = row.beside ? top + "/shared" : "";
        auto setup = [&] {
            rm_tree(top + "/shared");
            put_world("");
            for (int i = 0; i < row.earlier; i++)
                ASSERT_EQ(ran([&] { return run_snapshot(game, snapdir, 0, false); }).rc, 0);
        };
        setup();
        whook_reset();
        Ran clean = ran([&] { return run_snapshot(game, snapdir, row.keep, false); });
        ASSERT_EQ(clean.rc, 0) << clean.err;
        const long calls = whook_calls();
        ASSERT_GT(calls, 10);
        size_t removed = 0;
        for (size_t at = 0; (at = clean.out.find("\nremoved ", at)) != std::string::npos; at++)
            removed++;
        ASSERT_EQ(removed, static_cast<size_t>(std::max(0, row.earlier - (row.keep - 1)))) << clean.out;
        for (long n = 1; n <= calls; n++) {
            setup();
            DirState before = game_files();
            whook_reset();
            whook_refuse_call(n, EIO);
            Ran r = ran([&] { return run_snapshot(game, snapdir, row.keep, false); });
            std::string what = "call " + std::to_string(n) + " (" + whook_call_name(n) + ")";
            whook_reset();
            EXPECT_NE(r.rc, 0) << what << " refused, yet: " << r.out;
            EXPECT_FALSE(r.err.empty()) << what;
            EXPECT_EQ(game_files(), before) << what;
            only_whole_archives(n);
        }
    }
}

TEST_F(HostFaults, SnapshotWithoutNamelessFiles)
{
    // A file system without nameless files refuses their open with EOPNOTSUPP: the
    // snapshot goes through a temporary name instead, and leaves none.
    put_world("");
    whook_reset();
    ASSERT_EQ(ran([&] { return run_snapshot(game, "", 0, false); }).rc, 0);
    std::vector<long> opens;
    for (long n = 1; n <= whook_calls(); n++)
        if (whook_call_name(n) == "openat")
            opens.push_back(n);
    int fell_back = 0;
    for (long n : opens) {
        put_world("");
        whook_reset();
        whook_refuse_call(n, EOPNOTSUPP);
        Ran r = ran([&] { return run_snapshot(game, "", 0, false); });
        whook_reset();
        if (r.rc == 0)
            fell_back++;
        else
            EXPECT_FALSE(r.err.empty()) << "call " << n;
        only_whole_archives(n);
    }
    EXPECT_GT(fell_back, 0) << "no run wrote its snapshot through a temporary name";
}

TEST_F(HostFaults, RestoreUnderEachRefusedCall)
{
    put_world("old");
    Ran made = ran([&] { return run_snapshot(game, top + "/keep", 0, false); });
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::string archive = made.out.substr(0, made.out.find('\n'));
    put_world("new");
    DirState restored;
    {
        whook_reset();
        Ran clean = ran([&] { return run_restore(archive, game, "", false); });
        ASSERT_EQ(clean.rc, 0) << clean.err;
        restored = game_files();
    }
    const long calls = whook_calls();
    ASSERT_GT(calls, 10);
    for (long n = 1; n <= calls; n++) {
        put_world("new");
        DirState before = game_files();
        whook_reset();
        whook_refuse_call(n, EIO);
        Ran r = ran([&] { return run_restore(archive, game, "", false); });
        std::string what = "call " + std::to_string(n) + " (" + whook_call_name(n) + ")";
        whook_reset();
        EXPECT_NE(r.rc, 0) << what << " refused, yet: " << r.out;
        EXPECT_FALSE(r.err.empty()) << what;
        DirState after = game_files();
        EXPECT_TRUE(after == before || after == restored) << what << " left a world half restored";
        only_whole_archives(n);
    }
}

} // namespace
