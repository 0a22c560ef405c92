// sagebrush-world under a refused host call: each of its runs repeated once per host
// call it makes, that call alone refused, and each time the failure told, the exit not
// 0, the world wholly as before or wholly as restored, the snapshot folder holding
// whole archives only, and no temporary file left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/captured.h"
#include "tests/support/files.h"
#include "tests/support/hookedworld.h"
#include "world/archive.h"
#include "world/archivelibs.h"
#include "world/commands.h"
#include "world/digest.h"
#include "world/restore.h"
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

bool loading_test()
{
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) ==
           "LoadingUnderEachRefusedCall";
}

class HostFaults : public HookedWorld
{
protected:
    std::string snaps;
    // LoadingUnderEachRefusedCall refuses the loading's own calls.
    bool libs_loaded_first() const override { return !loading_test(); }
    void SetUp() override
    {
        HookedWorld::SetUp();
        snaps = game + "/snapshots";
    }
    void put_world(const std::string &tag)
    {
        rm_tree(game);
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        for (const auto &[name, bytes] : kWorld)
            write_file(game + "/" + name, bytes + tag);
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
                // A restore's mark is no temporary file: it stays until the restore is done.
                if (name != RESTORE_MARK) {
                    EXPECT_EQ(name.find(".sagebrush-"), std::string::npos)
                        << "call " << n << " left " << name;
                }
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
    // The earlier snapshots each of a world of its own, unless the last is of the world
    // as it stands: then none is written, and --keep weighs the folder all the same.
    struct Row {
        const char *name;
        bool beside;
        int earlier, keep;
        bool same = false;
    };
    const Row rows[] = {
        {"a first snapshot", false, 0, 2},
        {"--keep removing two", false, 3, 2},
        {"a folder beside the game", true, 1, 1},
        {"the world that the newest holds, --keep removing one", false, 2, 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string snapdir = row.beside ? top + "/shared" : "";
        auto setup = [&] {
            rm_tree(top + "/shared");
            put_world("");
            put_world("");
            const std::string players = game + "/PLAYERS.DAT", now = read_file(players);
            for (int i = 0; i < row.earlier; i++) {
                write_file(players, row.same && i + 1 == row.earlier ? now : now + std::to_string(i));
                ASSERT_EQ(captured([&] { return run_snapshot(game, snapdir, {}, false); }).rc, 0);
            }
            write_file(players, now);
        };
        setup();
        whook_reset();
        Captured clean = captured([&] { return run_snapshot(game, snapdir, {row.keep}, false); });
        ASSERT_EQ(clean.rc, 0) << clean.err;
        EXPECT_EQ(clean.out.find("not written again") != std::string::npos, row.same) << clean.out;
        const long calls = whook_calls();
        ASSERT_GT(calls, 10);
        size_t removed = 0;
        for (size_t at = 0; (at = clean.out.find("\nremoved ", at)) != std::string::npos; at++)
            removed++;
        const int counted = row.earlier - (row.same ? 1 : 0); // besides the newest
        ASSERT_EQ(removed, static_cast<size_t>(std::max(0, counted - (row.keep - 1)))) << clean.out;
        for (long n = 1; n <= calls; n++) {
            setup();
            DirState before = game_files();
            whook_reset();
            whook_refuse_call(n, EIO);
            Captured r = captured([&] { return run_snapshot(game, snapdir, {row.keep}, false); });
            std::string what = "call " + std::to_string(n) + " (" + whook_call_name(n) + ")";
            whook_reset();
            EXPECT_NE(r.rc, 0) << what << " refused, yet: " << r.out;
            EXPECT_FALSE(r.err.empty()) << what;
            EXPECT_EQ(game_files(), before) << what;
            only_whole_archives(n);
        }
    }
}

TEST_F(HostFaults, ReadingRunsUnderEachRefusedCall)
{
    // The runs that only read the folder and the world: each refused call told, the
    // exit not 0, and nothing written.
    put_world("old");
    Captured made = captured([&] { return run_snapshot(game, "", {}, false); });
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::string archive = made.out.substr(0, made.out.find('\n'));
    write_file(game + "/PLAYERS.DAT", "played on"); // the folder kept
    ASSERT_EQ(captured([&] { return run_snapshot(game, "", {}, false); }).rc, 0);
    write_file(game + "/PLAYERS.DAT", "played on again");
    const struct {
        const char *name;
        std::function<int()> run;
    } runs[] = {
        {"snapshots", [&] { return run_snapshots(game, "", false); }},
        {"snapshots --json", [&] { return run_snapshots(game, "", true); }},
        {"restore --dry-run", [&] { return run_restore(archive, game, "", false, true); }},
        {"restore --dry-run latest", [&] { return run_restore("latest", game, "", true, true); }},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        const DirState before = dir_state(game);
        whook_reset();
        Captured clean = captured(run.run);
        ASSERT_EQ(clean.rc, 0) << clean.err;
        const long calls = whook_calls();
        ASSERT_GT(calls, 5);
        for (long n = 1; n <= calls; n++) {
            whook_reset();
            whook_refuse_call(n, EIO);
            Captured r = captured(run.run);
            std::string what = "call " + std::to_string(n) + " (" + whook_call_name(n) + ")";
            whook_reset();
            EXPECT_NE(r.rc, 0) << what << " refused, yet: " << r.out;
            EXPECT_FALSE(r.err.empty()) << what;
            EXPECT_EQ(dir_state(game), before) << what;
        }
    }
}

TEST_F(HostFaults, SnapshotWithoutNamelessFiles)
{
    // A file system without nameless files refuses their open with EOPNOTSUPP: the
    // snapshot goes through a temporary name instead, and leaves none.
    put_world("");
    whook_reset();
    ASSERT_EQ(captured([&] { return run_snapshot(game, "", {}, false); }).rc, 0);
    std::vector<long> opens;
    for (long n = 1; n <= whook_calls(); n++)
        if (whook_call_name(n) == "openat")
            opens.push_back(n);
    int fell_back = 0;
    for (long n : opens) {
        put_world("");
        whook_reset();
        whook_refuse_call(n, EOPNOTSUPP);
        Captured r = captured([&] { return run_snapshot(game, "", {}, false); });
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
    Captured made = captured([&] { return run_snapshot(game, top + "/keep", {}, false); });
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::string archive = made.out.substr(0, made.out.find('\n'));
    put_world("new");
    DirState restored;
    {
        whook_reset();
        Captured clean = captured([&] { return run_restore(archive, game, "", false); });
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
        Captured r = captured([&] { return run_restore(archive, game, "", false); });
        std::string what = "call " + std::to_string(n) + " (" + whook_call_name(n) + ")";
        whook_reset();
        EXPECT_NE(r.rc, 0) << what << " refused, yet: " << r.out;
        EXPECT_FALSE(r.err.empty()) << what;
        only_whole_archives(n);
        DirState after = game_files();
        // A refusal between the first rename and the last leaves a world part new: the
        // mark tells it, and running the restore again completes it.
        if (after.erase(std::string(RESTORE_MARK)) > 0) {
            EXPECT_NE(r.err.find("a restore of " + archive + " was cut short: run it again"),
                      std::string::npos)
                << what << ": " << r.err;
            EXPECT_NE(cut_restore(game), "") << what;
            Captured again = captured([&] { return run_restore(archive, game, "", false); });
            EXPECT_EQ(again.rc, 0) << what << ": " << again.err;
            EXPECT_NE(again.out.find("completing the restore of " + archive), std::string::npos) << again.out;
            EXPECT_EQ(game_files(), restored) << what << ": run again, the restore is not whole";
            EXPECT_EQ(cut_restore(game), "") << what;
        } else {
            EXPECT_TRUE(after == before || after == restored) << what << " left a world half restored";
            EXPECT_EQ(cut_restore(game), "") << what;
        }
    }
}

TEST_F(HostFaults, ACutRestoreIsToldAndOnlyItsOwnTwoArchivesEndIt)
{
    auto snapshot = [&](const std::string &tag) {
        put_world(tag);
        Captured made = captured([&] { return run_snapshot(game, top + "/keep", {}, false); });
        EXPECT_EQ(made.rc, 0) << made.err;
        return made.out.substr(0, made.out.find('\n'));
    };
    const std::string archive = snapshot("old"), other = snapshot("other");
    put_world("new");
    const DirState played = game_files();
    whook_reset();
    ASSERT_EQ(captured([&] { return run_restore(archive, game, "", false); }).rc, 0);
    const DirState restored = game_files();
    // The third of the five renames that put the files in place: two done, three not.
    std::vector<long> renames;
    for (long n = 1; n <= whook_calls(); n++)
        if (whook_call_name(n) == "renameat2")
            renames.push_back(n);
    ASSERT_GE(renames.size(), 5u);
    const long third = renames[renames.size() - 3];
    auto cut_short = [&] {
        put_world("new");
        whook_reset();
        whook_refuse_call(third, EIO);
        Captured r = captured([&] { return run_restore(archive, game, "", false); });
        whook_reset();
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(
            r.err.find("2 of 5 files restored; a restore of " + archive + " was cut short: run it again"),
            std::string::npos)
            << r.err;
        DirState now = game_files();
        EXPECT_EQ(now.erase(std::string(RESTORE_MARK)), 1u);
        EXPECT_NE(now, played);
        EXPECT_NE(now, restored);
        return r.err.substr(r.err.rfind(' ') + 1, r.err.size() - r.err.rfind(' ') - 2);
    };

    const std::string before = cut_short();
    EXPECT_EQ(cut_restore(game), "a restore of " + archive + " was cut short: run it again");
    Options o;
    o.json = true;
    Captured c = captured([&] { return run_check({game}, o); });
    EXPECT_NE(c.rc, 0);
    nlohmann::json doc = nlohmann::json::parse(c.out);
    ASSERT_FALSE(doc["findings"].empty()) << c.out;
    EXPECT_EQ(doc["findings"][0]["code"], "cut-restore") << c.out;
    // Another archive would mix three worlds: refused, nothing touched.
    const DirState cut = game_files();
    Captured r = captured([&] { return run_restore(other, game, "", false); });
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("or restore the state before it, " + before), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is another archive: nothing restored"), std::string::npos) << r.err;
    EXPECT_EQ(game_files(), cut);
    // The state before it takes the world back wholly.
    r = captured([&] { return run_restore(before, game, "", false); });
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(game_files(), played);
    EXPECT_EQ(cut_restore(game), "");

    // Or the same archive again completes it.
    cut_short();
    r = captured([&] { return run_restore(archive, game, "", false); });
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("completing the restore of " + archive + " that was cut short"), std::string::npos)
        << r.out;
    EXPECT_EQ(game_files(), restored);
    EXPECT_EQ(cut_restore(game), "");

    // A mark that this tool did not write is told, and ends no restore by itself.
    write_file(game + "/" + std::string(RESTORE_MARK), "junk\n");
    EXPECT_NE(cut_restore(game).find("its mark is not one that this tool wrote"), std::string::npos)
        << cut_restore(game);
    r = captured([&] { return run_restore(archive, game, "", false); });
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("was cut short"), std::string::npos) << r.err;
    EXPECT_EQ(game_files().count(std::string(RESTORE_MARK)), 1u);
}

TEST_F(HostFaults, OneRestoreOfADirectoryAtATime)
{
    put_world("old");
    Captured made = captured([&] { return run_snapshot(game, top + "/keep", {}, false); });
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::string archive = made.out.substr(0, made.out.find('\n'));
    put_world("new");
    const DirState before = game_files();
    int held = open(game.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Captured r = captured([&] { return run_restore(archive, game, "", false); });
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("another restore of it is running: nothing restored"), std::string::npos) << r.err;
    EXPECT_EQ(game_files(), before);
    close(held);
    EXPECT_EQ(captured([&] { return run_restore(archive, game, "", false); }).rc, 0);
}

TEST_F(HostFaults, AFileSystemWithoutUnnamedFilesGetsNamedOnesThatGo)
{
    put_world("old");
    Captured made = captured([&] { return run_snapshot(game, top + "/keep", {}, false); });
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::string archive = made.out.substr(0, made.out.find('\n'));
    put_world("new");
    whook_reset();
    ASSERT_EQ(captured([&] { return run_restore(archive, game, "", false); }).rc, 0);
    const DirState restored = game_files();
    // The open of a file with no name is the one just before its mode is set.
    long unnamed = 0;
    for (long n = 1; n < whook_calls() && unnamed == 0; n++)
        if (whook_call_name(n) == "openat" && whook_call_name(n + 1) == "fchmod")
            unnamed = n;
    ASSERT_GT(unnamed, 0);
    put_world("new");
    whook_reset();
    whook_refuse_call(unnamed, EOPNOTSUPP);
    Captured r = captured([&] { return run_restore(archive, game, "", false); });
    whook_reset();
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(game_files(), restored);
    only_whole_archives(unnamed);
}

TEST_F(HostFaults, LoadingUnderEachRefusedCall)
{
    // Each call of the loading refused in turn, from a process that has not loaded the
    // libraries yet: each told, the world untouched; a failed loading is tried again, so
    // the last try loads them. (A command whose library is broken: cli_test.) The digest's
    // library is loaded by the first digest, here of an archive's member too large to
    // hold, whose read then tells why it cannot be made.
    put_world("");
    const DirState before = game_files();
    const std::string archive = top + "/large.tar.gz";
    auto read_large = [&] {
        const int fd = open(archive.c_str(), O_RDONLY);
        ArchiveRead r = read_archive_fd(fd, SNAPSHOT_MAX);
        close(fd);
        return r.ok ? "" : r.read_err != 0 ? std::strerror(r.read_err) : r.error;
    };
    const struct {
        const char *what;
        std::function<std::string()> load;
        long calls; // more than: a library opened, and an entry looked up for each call made
        bool reads; // the archive, written once the archive libraries are loaded
    } loaders[] = {{"archive", archive_libs_load, 25, false}, {"digest", read_large, 3, true}};
    for (const auto &loader : loaders) {
        SCOPED_TRACE(loader.what);
        if (loader.reads) {
            const int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_EQ(write_archive(fd, {{4, "PLAYERS.DAT", std::string(HELD_MAX + 1, 'p'), 0644, 0}}), "");
            close(fd);
        }
        long n = 1;
        for (;; n++) {
            whook_reset();
            whook_refuse_call(n, EIO);
            const std::string error = loader.load();
            const long calls = whook_calls();
            const std::string name = whook_call_name(n);
            whook_reset();
            if (calls < n) {
                ASSERT_GT(n, 1) << "the libraries were loaded before this test: run it alone";
                EXPECT_EQ(error, "");
                break;
            }
            const std::string what = "call " + std::to_string(n) + " (" + name + ")";
            if (name.rfind("dl", 0) == 0)
                EXPECT_NE(error.find("cannot load lib"), std::string::npos) << what << ": " << error;
            else
                EXPECT_NE(error, "") << what;
        }
        EXPECT_GT(n, loader.calls);
    }
    EXPECT_EQ(game_files(), before);
}

} // namespace
