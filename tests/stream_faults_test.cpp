// The streaming paths under a refused host call: a world whose player file is too large
// to hold, snapshot, restore and diff each repeated once per host call they make, that
// call alone refused, and each time the failure told, the exit not 0, the world wholly
// as before or wholly as restored (or marked as cut short), and whole archives only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/captured.h"
#include "tests/support/files.h"
#include "tests/support/hookedworld.h"
#include "world/archive.h"
#include "world/archivelibs.h"
#include "world/commands.h"
#include "world/diff.h"
#include "world/restore.h"
#include "world/snapfolder.h"
#include "world/snapshot.h"
#include "world/test/hooks.h"

namespace
{

// Past HELD_MAX, so that it is copied a run at a time, in several runs.
const size_t kPlayers = 3 * 65536 + 123;

class StreamFaults : public HookedWorld
{
protected:
    void put_world(char tag)
    {
        rm_tree(game);
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        write_file(game + "/MAP.LST", "1\r\n2\r\n");
        write_file(game + "/MAP.DAT", std::string(85 * 3, tag));
        write_file(game + "/DUSTY.DAT", "50000\r\n");
        std::string players(kPlayers, tag);
        players[kPlayers / 2] = 'x';
        write_file(game + "/PLAYERS.DAT", players);
    }
    void only_whole_archives(const std::string &folder, const std::string &what) const
    {
        for (const auto &[name, e] : dir_state(folder)) {
            if (name == GAME_RECORD) // the folder's record of its game
                continue;
            EXPECT_EQ(name.find(".sagebrush-"), std::string::npos) << what << " left " << name;
            if (e.type == 'f' && name.rfind("sagebrush-", 0) == 0) {
                ArchiveRead r = read_archive(e.bytes);
                EXPECT_TRUE(r.ok) << what << ": " << name << ": " << r.error;
            }
        }
    }
    // Each call of a clean run refused in turn; check tells what must hold after it.
    template <typename Setup, typename Run, typename Check> void each_call(Setup setup, Run run, Check check)
    {
        setup();
        whook_reset();
        Captured clean = captured(run);
        ASSERT_EQ(clean.rc, 0) << clean.err;
        const long calls = whook_calls();
        ASSERT_GT(calls, 10);
        for (long n = 1; n <= calls; n++) {
            setup();
            whook_reset();
            whook_refuse_call(n, EIO);
            Captured r = captured(run);
            const std::string what = "call " + std::to_string(n) + " (" + whook_call_name(n) + ")";
            whook_reset();
            EXPECT_NE(r.rc, 0) << what << " refused, yet: " << r.out;
            EXPECT_FALSE(r.err.empty()) << what;
            check(what, r);
        }
    }
};

TEST_F(StreamFaults, SnapshotOfALargeFile)
{
    // The folder empty; its newest of another world (told by its sum); its newest of
    // this world (read whole to know it).
    for (int earlier : {0, 1, 2}) {
        SCOPED_TRACE(earlier);
        DirState before;
        auto setup = [&] {
            put_world('a');
            if (earlier > 0) {
                put_world(earlier == 1 ? 'b' : 'a');
                ASSERT_EQ(captured([&] { return run_snapshot(game, "", {}, false); }).rc, 0);
                if (earlier == 1)
                    put_world('a');
            }
            before = game_files(game);
        };
        // A world equal to the newest writes nothing: the run refuses only reads.
        each_call(
            setup, [&] { return run_snapshot(game, "", {2}, false); },
            [&](const std::string &what, const Captured &) {
                EXPECT_EQ(game_files(game), before) << what;
                only_whole_archives(game + "/snapshots", what);
            });
    }
}

TEST_F(StreamFaults, AnArchiveThatCannotBeWrittenIsToldInTheSystemsWords)
{
    // Each call of the writer refused in turn: a read of the large member or a write of
    // the archive, each told as the system tells it. Bytes that do not compress, so
    // that the archive is written in several runs, while libarchive writes too.
    std::string noise(kPlayers, '\0');
    unsigned x = 1;
    for (char &c : noise)
        c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    const std::string big = top + "/PLAYERS.DAT", file = top + "/a.tar.gz";
    write_file(big, noise);
    auto write = [&] {
        const int in = open(big.c_str(), O_RDONLY);
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<Member> members = {{0, "MAP.LST", "1\r\n", 0644, 0}, {4, "PLAYERS.DAT", "", 0644, 0}};
        members[1].fd = in;
        members[1].size = kPlayers;
        std::string error = write_archive(out, members, {"snapshot", game});
        close(in);
        close(out);
        return error;
    };
    whook_reset();
    ASSERT_EQ(write(), "");
    const long calls = whook_calls();
    ASSERT_GT(calls, 4);
    for (long n = 1; n <= calls; n++) {
        whook_reset();
        whook_refuse_call(n, ENOSPC);
        const std::string error = write(), name = whook_call_name(n);
        whook_reset();
        SCOPED_TRACE("call " + std::to_string(n) + " (" + name + ")");
        if (name == "write")
            EXPECT_EQ(error, "Write error: " + std::string(std::strerror(ENOSPC)));
        else
            EXPECT_EQ(error, "cannot read PLAYERS.DAT: " + std::string(std::strerror(ENOSPC)));
    }
}

TEST_F(StreamFaults, RestoreOfALargeFile)
{
    put_world('a');
    Captured made = captured([&] { return run_snapshot(game, top + "/keep", {}, false); });
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::string archive = made.out.substr(0, made.out.find('\n'));
    put_world('b');
    ASSERT_EQ(captured([&] { return run_restore(archive, game, "", false); }).rc, 0);
    const DirState restored = game_files(game);
    DirState before;
    each_call(
        [&] {
            put_world('b');
            before = game_files(game);
        },
        [&] { return run_restore(archive, game, "", false); },
        [&](const std::string &what, const Captured &r) {
            only_whole_archives(game + "/snapshots", what);
            DirState after = game_files(game);
            if (after.erase(std::string(RESTORE_MARK)) > 0) {
                EXPECT_NE(r.err.find("was cut short: run it again"), std::string::npos)
                    << what << ": " << r.err;
                EXPECT_EQ(captured([&] { return run_restore(archive, game, "", false); }).rc, 0) << what;
                EXPECT_EQ(game_files(game), restored) << what;
            } else {
                EXPECT_TRUE(after == before || after == restored) << what << " left a world half restored";
            }
        });
}

TEST_F(StreamFaults, DiffOfALargeFile)
{
    put_world('a');
    Captured made = captured([&] { return run_snapshot(game, top + "/keep", {}, false); });
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::string archive = made.out.substr(0, made.out.find('\n'));
    each_call([] {}, [&] { return run_diff(archive, game, false); },
              [](const std::string &, const Captured &) {});
}

TEST_F(StreamFaults, AnArchiveKnownTooLargeIsRefusedUnread)
{
    // Its size is known from the look at it: not one byte is read.
    put_world('a');
    const std::string big = top + "/big.tar.gz";
    write_file(big, "");
    ASSERT_EQ(truncate(big.c_str(), off_t{2} << 30), 0);
    const struct {
        const char *name;
        std::function<int()> run;
    } runs[] = {
        {"diff", [&] { return run_diff(big, game, false); }},
        {"restore", [&] { return run_restore(big, game, "", false); }},
        {"restore --dry-run", [&] { return run_restore(big, game, "", false, true); }},
    };
    for (const auto &run : runs) {
        whook_reset();
        Captured r = captured(run.run);
        EXPECT_EQ(r.rc, 2) << run.name;
        EXPECT_NE(r.err.find(big + ": is larger than 41943040 bytes, more than it can validly hold"),
                  std::string::npos)
            << run.name << ": " << r.err;
        for (long n = 1; n <= whook_calls(); n++)
            EXPECT_TRUE(whook_call_name(n) != "read" && whook_call_name(n) != "pread")
                << run.name << ": call " << n;
    }
}

} // namespace
