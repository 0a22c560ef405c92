// The real sagebrush-world snapshot over worlds that the real sagebrush-init made: the
// file the init takes among spellings of one name, names that sort by age and never
// collide, --keep, what it refuses to take, and a full disk. The archives it leaves are
// read back with libarchive, not the tool's own code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/lines.h"
#include "tests/support/worldrun.h"

namespace
{

class Snapshot : public WorldDir
{
};

TEST_F(Snapshot, TakesTheFileThatTheInitProgramTakes)
{
    // Both spellings there: the exact name is the game's file, as the init program has
    // it; a restore goes back to it too, and the other is left alone.
    played_world();
    put("map.dat", "not the world");
    ProcResult s = world({"snapshot"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    std::string archive = text_lines(s.out, LineEnds::Lf)[0];
    std::map<std::string, std::string> members = members_of(path(archive));
    EXPECT_EQ(members.count("map.dat"), 0u);
    EXPECT_EQ(members["MAP.DAT"], file("MAP.DAT"));
    const std::string map = file("MAP.DAT");
    put("MAP.DAT", "");
    ASSERT_EQ(world({"restore", archive}).exit_code, 0);
    EXPECT_EQ(file("MAP.DAT"), map);
    EXPECT_EQ(file("map.dat"), "not the world");

    // Only other spellings: each is found, however many are looked up.
    fresh();
    played_world();
    for (const char *name : {"MAP.DAT", "POST.DAT", "DUSTY.DAT"}) {
        std::string lower = name;
        for (char &c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(rename(path(name).c_str(), path(lower).c_str()), 0);
    }
    s = world({"snapshot"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    members = members_of(path(text_lines(s.out, LineEnds::Lf)[0]));
    EXPECT_EQ(members.size(), 5u);
    EXPECT_EQ(members.count("post.dat") + members.count("dusty.dat") + members.count("map.dat"), 3u);
}

TEST_F(Snapshot, NamesSortByAgeNeverCollideAndKeepLeavesTheNewest)
{
    played_world();
    ASSERT_EQ(mkdir(path("snapshots").c_str(), 0700), 0);
    put("snapshots/notes.txt", "the operator's own");
    put("snapshots/sagebrush-old.tar.gz", "not a name of ours");
    // Each snapshot holds its number in PLAYERS.DAT; made one after another they fall
    // mostly in the same second.
    for (int i = 1; i <= 5; i++) {
        put("PLAYERS.DAT", std::to_string(i));
        ASSERT_EQ(world({"snapshot"}).exit_code, 0);
    }
    std::vector<std::string> snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 5u);
    size_t same_second = 0;
    for (size_t i = 0; i < snaps.size(); i++) {
        EXPECT_EQ(members_of(path("snapshots/" + snaps[i])).at("PLAYERS.DAT"), std::to_string(i + 1))
            << snaps[i];
        if (i > 0 && snaps[i].compare(0, 26, snaps[i - 1], 0, 26) == 0)
            same_second++;
    }
    EXPECT_GT(same_second, 0u) << "no two snapshots fell in one second";

    put("PLAYERS.DAT", "6");
    ProcResult k = world({"snapshot", "--keep", "3"});
    ASSERT_EQ(k.exit_code, 0) << k.err;
    snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(members_of(path("snapshots/" + snaps[i])).at("PLAYERS.DAT"), std::to_string(i + 4));
    EXPECT_EQ(std::count(k.out.begin(), k.out.end(), '\n'), 4) << k.out; // the path, three removed
    // The first of a second may be gone; the next still sorts last.
    put("PLAYERS.DAT", "7");
    ASSERT_EQ(world({"snapshot", "--keep", "1"}).exit_code, 0);
    snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(members_of(path("snapshots/" + snaps[0])).at("PLAYERS.DAT"), "7");
    // Never another file, and no temporary file left.
    std::vector<std::string> want = {".sagebrush-game", "notes.txt", "sagebrush-old.tar.gz", snaps[0]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(path("snapshots")), want);

    ProcResult bad = world({"snapshot", "--keep", "0"});
    EXPECT_EQ(bad.exit_code, 2);
}

TEST_F(Snapshot, SnapshotRefusesWhatItCannotTakeWhole)
{
    played_world();
    struct Row {
        std::string name;
        std::function<void()> make;
        std::vector<std::string> args;
        std::string said;
    };
    std::string outside = make_temp_dir();
    const std::vector<Row> rows = {
        {"PLAYERS.DAT a FIFO",
         [&] {
             unlink(path("PLAYERS.DAT").c_str());
             mkfifo(path("PLAYERS.DAT").c_str(), 0644);
         },
         {"snapshot"},
         "PLAYERS.DAT: is a FIFO, not a regular file"},
        {"MAP.DAT a link",
         [&] {
             unlink(path("MAP.DAT").c_str());
             symlink("/etc/passwd", path("MAP.DAT").c_str());
         },
         {"snapshot"},
         "MAP.DAT: is a symbolic link"},
        {"POST.DAT too long",
         [&] { put("POST.DAT", std::string(4546, 'o')); },
         {"snapshot"},
         "POST.DAT: is larger than 4545 bytes"},
        {"the folder beneath a file",
         [] {},
         {"snapshot", "--to", "MAP.LST/snaps"},
         "MAP.LST/snaps: cannot make"},
        {"no such directory", [] {}, {"snapshot", "nowhere"}, "nowhere: No such file or directory"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        played_world();
        row.make();
        const DirState before = dir_state(dir);
        ProcResult r = world(row.args);
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        EXPECT_EQ(dir_state(dir), before);
    }
    rm_tree(outside);
}

TEST_F(Snapshot, AFullDiskLeavesNoHalfFile)
{
    // A file-size limit stands in for a full disk: the write that crosses it fails.
    played_world();
    const DirState before = dir_state(dir);
    ProcResult s = world({"snapshot"}, {.fsize = 1000});
    EXPECT_EQ(s.exit_code, 2) << s.out << s.err;
    EXPECT_NE(s.err.find("snapshots: the snapshot could not be written: Write error: File too large"),
              std::string::npos)
        << s.err;
    // The folder, tied to the game, and nothing else.
    EXPECT_EQ(names_in(path("snapshots")), std::vector<std::string>{".sagebrush-game"})
        << "a half archive was left";
    ASSERT_EQ(unlink(path("snapshots/.sagebrush-game").c_str()), 0);
    ASSERT_EQ(rmdir(path("snapshots").c_str()), 0);
    EXPECT_EQ(dir_state(dir), before);

    // The archive fits under the limit and MAP.LST does not: the restore stops before
    // any file is replaced, and leaves no temporary file.
    ProcResult good = world({"snapshot"});
    ASSERT_EQ(good.exit_code, 0);
    std::string archive = text_lines(good.out, LineEnds::Lf)[0];
    put("PLAYERS.DAT", "");
    const DirState reset = dir_state(dir);
    ASSERT_LT(file(archive).size(), 8000u);
    ASSERT_GT(file("MAP.LST").size(), 8000u);
    ProcResult r = world({"restore", archive}, {.fsize = 8000});
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot be written: File too large: nothing restored"), std::string::npos) << r.err;
    for (const auto &[name, entry] : dir_state(dir)) {
        if (name.starts_with("snapshots/") || name == "snapshots")
            continue; // the state before the restore, saved
        EXPECT_EQ(entry, reset.at(name)) << name;
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"DUSTY.DAT", "MAP.DAT", "MAP.LST", "PLAYERS.DAT",
                                                       "POST.DAT", "snapshots"}));
}

} // namespace
