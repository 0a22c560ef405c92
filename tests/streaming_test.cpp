// Snapshot, restore and diff over the largest world the bounds allow, a 16 MiB town list
// and a 16 MiB player file: what they tell and write is as for a small world, byte for
// byte, and what they hold in memory does not grow with the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"

extern char **environ;

namespace
{

constexpr size_t kBound = size_t{16} << 20;

struct Spawned {
    int exit_code = -1;
    long peak_kib = -1;
    std::string out, err;
};

// The tool in dir, spawned so that its peak memory is its own, not a copy of ours.
Spawned spawn_world(const std::string &dir, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {SB_WORLD};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> a;
    for (std::string &s : argv)
        a.push_back(s.data());
    a.push_back(nullptr);
    const std::string out = dir + "/../out.txt", err = dir + "/../err.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Spawned s;
    pid_t pid = 0;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ) == 0) {
        int status = 0;
        rusage ru{};
        if (wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status)) {
            s.exit_code = WEXITSTATUS(status);
            s.peak_kib = ru.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&fa);
    s.out = read_file(out);
    s.err = read_file(err);
    return s;
}

class Streaming : public GameDir
{
public:
    std::string game;
    void SetUp() override
    {
        GameDir::SetUp();
        game = dir + "/game";
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    }
    // A world whose list and player file are as large as they may be, or small, the
    // same in its other files. Written a block at a time, so that this process stays
    // small: a spawned child's peak starts from its parent's.
    void put_world(bool large) const
    {
        const size_t size = large ? kBound : 3000;
        std::string line;
        while (line.size() < 4096)
            line += "A Town Of The Plains\r\n";
        line.resize(4096);
        FILE *list = std::fopen((game + "/MAP.LST").c_str(), "wb");
        FILE *players = std::fopen((game + "/PLAYERS.DAT").c_str(), "wb");
        ASSERT_TRUE(list != nullptr && players != nullptr);
        std::string block(4096, ' ');
        for (size_t at = 0; at < size; at += block.size()) {
            const size_t n = std::min(block.size(), size - at);
            for (size_t i = 0; i < n; i++)
                block[i] = static_cast<char>('a' + ((at + i) * 7 + (at + i) / 4096) % 26);
            std::fwrite(line.data(), 1, n, list);
            std::fwrite(block.data(), 1, n, players);
        }
        ASSERT_EQ(std::fclose(list) | std::fclose(players), 0);
        write_file(game + "/MAP.DAT", std::string(85 * 3, 'm'));
        write_file(game + "/DUSTY.DAT", "50000\r\n");
    }
    Spawned world(const std::vector<std::string> &args) const { return spawn_world(game, args); }
    std::string snapshot() const
    {
        Spawned s = world({"snapshot"});
        EXPECT_EQ(s.exit_code, 0) << s.err;
        return s.out.substr(0, s.out.find('\n'));
    }
};

TEST_F(Streaming, TheLargestWorldGoesThereAndBackByteForByte)
{
    put_world(true);
    const std::string list = read_file(game + "/MAP.LST"), players = read_file(game + "/PLAYERS.DAT");
    const std::string archive = snapshot();
    ASSERT_FALSE(archive.empty());
    Spawned again = world({"snapshot"});
    EXPECT_EQ(again.out, archive + "\nthe game files equal this snapshot, the newest: not written again\n");
    Spawned same = world({"diff", ".", archive});
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;

    // One byte in the middle of the player file: told as a difference, and the newest
    // snapshot no longer equals the world.
    std::string played = players;
    played[kBound / 2] ^= 1;
    write_file(game + "/PLAYERS.DAT", played);
    Spawned d = world({"diff", archive, "."});
    EXPECT_EQ(d.exit_code, 1);
    EXPECT_EQ(d.out, "A: " + archive +
                         "\nB: .\nPLAYERS.DAT: differs: 16777216 bytes in A, 16777216 bytes in B\n"
                         "1 file differs: PLAYERS.DAT\n");
    Spawned dry = world({"restore", "--dry-run", archive});
    EXPECT_NE(dry.out.find("  leave MAP.LST as it is: the snapshot holds the same\n"), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("  replace PLAYERS.DAT (16777216 bytes now, 16777216 from the snapshot)\n"),
              std::string::npos)
        << dry.out;

    Spawned r = world({"restore", archive});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("restored PLAYERS.DAT (16777216 bytes)\n"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(game + "/PLAYERS.DAT") == players);
    EXPECT_TRUE(read_file(game + "/MAP.LST") == list);
    // The state before, saved first, holds the byte that was played.
    const std::string before = r.out.substr(r.out.rfind(' ') + 1, r.out.size() - r.out.rfind(' ') - 2);
    Spawned back = world({"diff", before, archive});
    EXPECT_EQ(back.exit_code, 1) << back.err;
    EXPECT_NE(back.out.find("1 file differs: PLAYERS.DAT\n"), std::string::npos) << back.out;
}

TEST_F(Streaming, AFileOneBytePastItsBoundIsRefused)
{
    put_world(true);
    const std::string archive = snapshot();
    write_file(game + "/PLAYERS.DAT", std::string(kBound + 1, 'p'));
    const std::string told = "PLAYERS.DAT: is larger than 16777216 bytes, more than it can validly hold";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"snapshot"}, {"diff", archive, "."}, {"restore", "--dry-run", archive}}) {
        Spawned s = world(args);
        EXPECT_EQ(s.exit_code, 2) << args[0];
        EXPECT_NE(s.err.find(told), std::string::npos) << args[0] << ": " << s.err;
    }
}

TEST_F(Streaming, ANewestMadeByTarIsReadToTellItHoldsTheWorld)
{
    // No sum in its header: the archive is taken apart, and found to be the world.
    put_world(true);
    ASSERT_EQ(mkdir((game + "/snapshots").c_str(), 0700), 0);
    const std::string name = "snapshots/sagebrush-20200101T000000Z-00.tar.gz";
    const std::string tar = "cd '" + game + "' && tar czf " + name + " MAP.LST MAP.DAT DUSTY.DAT PLAYERS.DAT";
    ASSERT_EQ(std::system(tar.c_str()), 0);
    Spawned s = world({"snapshot"});
    EXPECT_EQ(s.exit_code, 0) << s.err;
    EXPECT_EQ(s.out, name + "\nthe game files equal this snapshot, the newest: not written again\n");
}

TEST_F(Streaming, MemoryDoesNotGrowWithTheFiles)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' memory is not the tool's";
#endif
    // Each command's peak over the largest world against its peak over a small one:
    // what streams holds a few runs of bytes, whatever the files' sizes.
    const std::vector<std::vector<std::string>> commands = {{"snapshot"},
                                                            {"snapshot"},
                                                            {"diff", ".", "ARCHIVE"},
                                                            {"diff", "ARCHIVE", "ARCHIVE"},
                                                            {"restore", "ARCHIVE"}};
    std::vector<long> peaks[2];
    for (bool large : {false, true}) {
        rm_tree(game);
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        put_world(large);
        std::string archive;
        for (std::vector<std::string> args : commands) {
            for (std::string &a : args)
                a = a == "ARCHIVE" ? archive : a;
            if (args[0] == "restore")
                write_file(game + "/DUSTY.DAT", "40000\r\n");
            Spawned s = world(args);
            ASSERT_LE(s.exit_code, 1) << args[0] << ": " << s.err;
            if (archive.empty())
                archive = s.out.substr(0, s.out.find('\n'));
            peaks[large].push_back(s.peak_kib);
        }
    }
    for (size_t i = 0; i < commands.size(); i++)
        EXPECT_LT(peaks[1][i], peaks[0][i] + 2048)
            << commands[i][0] << " " << (commands[i].size() > 1 ? commands[i][1] : "") << ": " << peaks[0][i]
            << " KiB over a small world, " << peaks[1][i] << " KiB over the largest";
}

} // namespace
