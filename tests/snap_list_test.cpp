// Finding snapshots with the real programs: the folder listed with why each was made,
// restore latest, the dry runs that write nothing, --keep-days, and the snapshot that
// is not written twice. Worlds are the real sagebrush-init's under a pinned clock; the
// archives are listed and extracted by the system's own tar too.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

// The snapshot name of a time, as the tool makes it, from the host's calendar.
std::string name_at(time_t t)
{
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "sagebrush-%Y%m%dT%H%M%SZ-00.tar.gz", &tm);
    return buf;
}

class SnapList : public GameDir
{
public:
    std::string bin;
    void SetUp() override
    {
        GameDir::SetUp();
        // The programs side by side, as installed; the init the dynamic one, so that
        // the clock shim pins the worlds it makes.
        bin = make_temp_dir();
        install_programs(bin, SB_PROGRAM_DYN);
    }
    void TearDown() override
    {
        rm_tree(bin);
        GameDir::TearDown();
    }
    void played_world()
    {
        write_map_lst();
        ASSERT_EQ(run_pipe(run_options("00:00:00.00"), "y").exit_code, 0);
        put("PLAYERS.DAT", std::string(400, 'p'));
    }
    ProcResult run(const std::string &program, const std::vector<std::string> &args,
                   bool pinned = false) const
    {
        WorldRun how{.program = bin + "/" + program, .timeout_ms = 30000};
        if (pinned) {
            how.preload = SB_CLOCKSHIM;
            how.env = {"TZ=UTC0", "SB_FAKE_CLOCK=04:30:00.00"};
        }
        return run_world(dir, args, how);
    }
    ProcResult world(const std::vector<std::string> &args) const { return run("sagebrush-world", args); }
    std::vector<std::string> snapshots() const
    {
        std::vector<std::string> v;
        for (const auto &[name, e] : dir_state(path("snapshots")))
            if (std::regex_match(name, kSnapshotName))
                v.push_back(name);
        return v;
    }
    // The game files and the folder, but for what the folder holds on the clock.
    DirState everything() const { return dir_state(dir); }
};

// ---- snapshots --------------------------------------------------------------------

TEST_F(SnapList, ListsEachKindOfSnapshotOldestFirst)
{
    played_world();
    // An old snapshot made by hand with tar, which records nothing of why; files of
    // the operator's beside the snapshots; then one by hand, a reset's, a restore's.
    ASSERT_EQ(mkdir(path("snapshots").c_str(), 0700), 0);
    const std::string old = "sagebrush-20200101T000000Z-00.tar.gz";
    ASSERT_EQ(std::system(("cd '" + dir + "' && tar czf snapshots/" + old + " MAP.LST PLAYERS.DAT").c_str()),
              0);
    put("snapshots/notes.txt", "the operator's own");
    put("snapshots/sagebrush-old.tar.gz", "not a name of ours");
    ProcResult hand = world({"snapshot"});
    ASSERT_EQ(hand.exit_code, 0) << hand.err;
    ProcResult reset = run("sagebrush-reset", {"."});
    ASSERT_EQ(reset.exit_code, 0) << reset.out << reset.err;
    const std::string by_hand = text_lines(hand.out, LineEnds::Lf).at(0);
    ProcResult restore = world({"restore", by_hand});
    ASSERT_EQ(restore.exit_code, 0) << restore.err;
    std::vector<std::string> snaps = snapshots();
    ASSERT_EQ(snaps.size(), 3u); // the reset's held the world by hand: not written again
    EXPECT_NE(reset.out.find("not written again"), std::string::npos) << reset.out;
    put("PLAYERS.DAT", std::string(401, 'p'));
    ProcResult again = world({"snapshot"});
    ASSERT_EQ(again.exit_code, 0);
    put("PLAYERS.DAT", std::string(400, 'p'));
    ProcResult reset2 = run("sagebrush-reset", {"."});
    ASSERT_EQ(reset2.exit_code, 0) << reset2.out;
    ASSERT_EQ(world({"restore", "latest"}).exit_code, 0);
    snaps = snapshots();
    ASSERT_EQ(snaps.size(), 6u);

    ProcResult t = world({"snapshots"});
    ASSERT_EQ(t.exit_code, 0) << t.err;
    std::vector<std::string> lines = text_lines(t.out, LineEnds::Lf);
    ASSERT_EQ(lines.size(), 13u) << t.out;
    const char *whys[] = {"why not recorded", "by hand",        "before a restore",
                          "by hand",          "before a reset", "before a restore"};
    for (size_t i = 0; i < snaps.size(); i++) {
        SCOPED_TRACE(snaps[i]);
        EXPECT_TRUE(lines[2 * i].starts_with(snaps[i] + "  ")) << lines[2 * i];
        EXPECT_NE(lines[2 * i].find(std::string("  ") + whys[i]), std::string::npos) << lines[2 * i];
        EXPECT_TRUE(lines[2 * i + 1].starts_with("  ")) << lines[2 * i + 1];
    }
    EXPECT_EQ(lines[0], old + "  2020-01-01T00:00:00Z  why not recorded  differs from the world");
    EXPECT_EQ(lines[1],
              "  MAP.LST " + std::to_string(file("MAP.LST").size()) + " bytes, PLAYERS.DAT 400 bytes");
    char real_dir[PATH_MAX];
    ASSERT_NE(realpath(dir.c_str(), real_dir), nullptr);
    EXPECT_NE(lines[3].find("  from " + std::string(real_dir) + ": MAP.LST "), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("PLAYERS.DAT 400 bytes"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[12], "6 snapshots in snapshots");
    // The world now is the one the latest restore put back, the reset's, which the one
    // by hand holds too.
    for (size_t i = 0; i < snaps.size(); i++)
        EXPECT_EQ(lines[2 * i].ends_with("  equals the world"), i == 1 || i == 4) << lines[2 * i];

    ProcResult j = world({"snapshots", "--json"});
    ASSERT_EQ(j.exit_code, 0) << j.err;
    json doc = json::parse(j.out);
    EXPECT_EQ(doc["command"], "snapshots");
    ASSERT_EQ(doc["snapshots"].size(), 6u);
    const json first = doc["snapshots"][0], reset_one = doc["snapshots"][4];
    EXPECT_EQ(first["name"], old);
    EXPECT_EQ(first["why"], nullptr);
    EXPECT_EQ(first["from"], nullptr);
    EXPECT_EQ(first["time"], "2020-01-01T00:00:00Z");
    EXPECT_EQ(first["files"][1], json::parse(R"({"name":"PLAYERS.DAT","size":400})"));
    EXPECT_EQ(reset_one["why"], "reset");
    EXPECT_EQ(reset_one["equals_world"], true);
    EXPECT_EQ(first["equals_world"], false);
    EXPECT_EQ(doc["snapshots"][1]["why"], "snapshot");
    EXPECT_EQ(doc["snapshots"][2]["why"], "restore");
    EXPECT_EQ(doc["snapshots"][5]["why"], "restore");
    EXPECT_EQ(reset_one["files"].size(), 5u);

    // The system's tar lists and extracts the five files, and says nothing of the record.
    const std::string out = make_temp_dir();
    ProcOptions tar;
    tar.dir = out;
    tar.program = "/bin/sh";
    tar.args = {"-c", "tar tzf '" + path("snapshots/" + snaps[4]) + "' && tar xzf '" +
                          path("snapshots/" + snaps[4]) + "'"};
    tar.stderr_apart = true;
    ProcResult listed = run_pipe(tar, "");
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, "MAP.LST\nMAP.DAT\nPOST.DAT\nDUSTY.DAT\nPLAYERS.DAT\n");
    std::vector<std::string> extracted;
    for (const auto &[name, e] : dir_state(out))
        extracted.push_back(name);
    EXPECT_EQ(extracted,
              (std::vector<std::string>{"DUSTY.DAT", "MAP.DAT", "MAP.LST", "PLAYERS.DAT", "POST.DAT"}));
    rm_tree(out);

    // A snapshot name over bytes that are no archive: listed as such, the exit 1.
    write_file(path("snapshots/sagebrush-20200101T000001Z-00.tar.gz"), "the operator's notes", 0600);
    ProcResult bad = world({"snapshots"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.out.find("sagebrush-20200101T000001Z-00.tar.gz  2020-01-01T00:00:01Z  cannot be read: "),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.err.find("1 snapshot in snapshots cannot be read"), std::string::npos) << bad.err;
}

TEST_F(SnapList, ListsAFolderNotThereAsEmptyAndMakesNone)
{
    played_world();
    const DirState before = everything();
    ProcResult t = world({"snapshots"});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.out, "no snapshots in snapshots (no such folder)\n");
    ProcResult j = world({"snapshots", "--json"});
    EXPECT_EQ(json::parse(j.out)["snapshots"], json::array());
    EXPECT_EQ(everything(), before);
}

// ---- restore latest and the dry runs ------------------------------------------------

TEST_F(SnapList, RestoreLatestUndoesTheReset)
{
    played_world();
    ProcResult none = world({"restore", "latest"});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.err.find("snapshots: no such folder, so there is no latest to restore"), std::string::npos)
        << none.err;
    const DirState played = everything();
    ProcResult reset = run("sagebrush-reset", {"."});
    ASSERT_EQ(reset.exit_code, 0) << reset.out;
    ASSERT_NE(file("PLAYERS.DAT"), std::string(400, 'p'));
    const std::string made = snapshots().at(0);
    // One dated ahead of the clock is no latest.
    const std::string ahead = name_at(time(nullptr) + 40 * 86400);
    write_file(path("snapshots/" + ahead), read_file(path("snapshots/" + made)), 0600);
    ProcResult r = world({"restore", "latest"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(text_lines(r.out, LineEnds::Lf).at(0), "the latest snapshot is snapshots/" + made);
    EXPECT_EQ(file("PLAYERS.DAT"), std::string(400, 'p'));
    for (const auto &[name, e] : played) {
        if (name.find('/') == std::string::npos) {
            EXPECT_EQ(file(name), e.bytes) << name;
        }
    }
}

TEST_F(SnapList, DryRunsWriteNothingAndNeverRunTheInit)
{
    played_world();
    ASSERT_EQ(world({"snapshot"}).exit_code, 0);
    const std::string archive = "snapshots/" + snapshots().at(0);
    put("PLAYERS.DAT", "played on");
    put("POST.DAT", "");
    ASSERT_EQ(unlink(path("DUSTY.DAT").c_str()), 0);
    // An init that leaves a mark if it runs at all.
    write_file(bin + "/sagebrush-init", "#!/bin/sh\ntouch '" + dir + "/ran'\n", 0755);
    const DirState before = everything();
    struct Row {
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> said;
    };
    const std::vector<Row> rows = {
        {"sagebrush-world",
         {"restore", "--dry-run", archive},
         {"dry run: nothing is written; a restore of " + archive + " would\n",
          "  replace PLAYERS.DAT (9 bytes now, 400 from the snapshot)\n", "  create DUSTY.DAT (",
          "  leave MAP.LST as it is: the snapshot holds the same\n",
          "and save the present state first in the snapshot folder\n"}},
        {"sagebrush-world",
         {"restore", "latest", "--dry-run"},
         {"the latest snapshot is " + archive, "  replace POST.DAT (0 bytes now"}},
        {"sagebrush-reset",
         {"--dry-run", "--keep", "1"},
         {" snapshot: would write /", " reset: would run ", " answered Y\n", "dry run: nothing was written"}},
        {"sagebrush-world",
         {"reset", "--dry-run", "."},
         {" lint: ", " snapshot: would write ", " check: would check"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        ProcResult r = run(row.program, row.args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        for (const std::string &s : row.said)
            EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        EXPECT_EQ(everything(), before);
    }
    ProcResult j = world({"restore", "--dry-run", "--json", archive});
    json doc = json::parse(j.out);
    EXPECT_EQ(doc["dry_run"], true);
    EXPECT_EQ(doc["equal"], false);
    EXPECT_EQ(doc["changes"][0], json::parse(R"({"action":"same","name":"MAP.LST","now":)" +
                                             std::to_string(file("MAP.LST").size()) + R"(,"size":)" +
                                             std::to_string(file("MAP.LST").size()) + "}"));
    ProcResult rj = run("sagebrush-reset", {"--dry-run", "--json"});
    json rdoc = json::parse(rj.out);
    EXPECT_EQ(rdoc["dry_run"], true);
    EXPECT_EQ(rdoc["exit"], 0);
    EXPECT_EQ(everything(), before);

    // A dry run into a folder not there yet makes none; one of the same world names the
    // snapshot that holds it.
    rm_tree(path("snapshots"));
    const DirState bare = everything();
    ProcResult first = run("sagebrush-reset", {"--dry-run"});
    EXPECT_EQ(first.exit_code, 0) << first.out;
    EXPECT_EQ(everything(), bare);
    ASSERT_EQ(world({"snapshot"}).exit_code, 0);
    ProcResult same = run("sagebrush-reset", {"--dry-run"});
    EXPECT_NE(same.out.find("snapshot: would write none: the world equals the newest snapshot, "),
              std::string::npos)
        << same.out;
}

// ---- pruning and the snapshot not written twice ---------------------------------------

TEST_F(SnapList, KeepDaysRemovesByTheAgeInTheName)
{
    played_world();
    ASSERT_EQ(world({"snapshot"}).exit_code, 0);
    const std::string bytes = read_file(path("snapshots/" + snapshots().at(0)));
    const time_t now = time(nullptr);
    const std::string ten = name_at(now - 10 * 86400), four = name_at(now - 4 * 86400),
                      ahead = name_at(now + 30 * 86400);
    for (const std::string &n : {ten, four, ahead})
        write_file(path("snapshots/" + n), bytes, 0600);
    put("PLAYERS.DAT", "played on");
    ProcResult k = world({"snapshot", "--keep-days", "5"});
    ASSERT_EQ(k.exit_code, 0) << k.err;
    EXPECT_NE(k.out.find("removed snapshots/" + ten + "\n"), std::string::npos) << k.out;
    std::vector<std::string> left = snapshots();
    EXPECT_EQ(left.size(), 4u);
    EXPECT_EQ(std::count(left.begin(), left.end(), ahead), 1);
    // Both given, each removes: of the four of ours (two of now, one four days old, the
    // reset's), --keep 2 leaves the reset's and the newest before it; the one ahead stays.
    put("PLAYERS.DAT", "played on again");
    const std::string newest_before = left[2];
    ProcResult both = run("sagebrush-reset", {"--keep", "2", "--keep-days", "3"});
    ASSERT_EQ(both.exit_code, 0) << both.out << both.err;
    left = snapshots();
    ASSERT_EQ(left.size(), 3u) << both.out;
    EXPECT_EQ(left[0], newest_before);
    EXPECT_EQ(left[2], ahead);
    EXPECT_NE(both.out.find("(kept the newest 2, removed 2) (kept those of the last 3 days)"),
              std::string::npos)
        << both.out;
    // The newest stays however old: here it holds the world, so none is written.
    rm_tree(path("snapshots"));
    ASSERT_EQ(world({"snapshot"}).exit_code, 0);
    const std::string only = snapshots().at(0), old = name_at(now - 20 * 86400);
    ASSERT_EQ(rename(path("snapshots/" + only).c_str(), path("snapshots/" + old).c_str()), 0);
    ProcResult kept = world({"snapshot", "--keep-days", "1"});
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_EQ(kept.out,
              "snapshots/" + old + "\nthe game files equal this snapshot, the newest: not written again\n");
    EXPECT_EQ(snapshots(), std::vector<std::string>{old});
    ProcResult bad = run("sagebrush-reset", {"--keep-days", "0"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("--keep-days wants a whole number from 1 to 1000000: '0'"), std::string::npos)
        << bad.err;
    EXPECT_EQ(world({"snapshot", "--keep-days", "x"}).exit_code, 2);
}

TEST_F(SnapList, ThreeResetsOfAnUnplayedWorldKeepThePlayersUnderKeepThree)
{
    // The init under a pinned clock makes one world each time: as a world that nobody
    // played between two nights, its snapshot equals the newest and is not written again.
    played_world();
    const std::string players = file("PLAYERS.DAT");
    ProcResult one = run("sagebrush-reset", {"--keep", "3"}, true);
    ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
    const std::string held = snapshots().at(0);
    std::string holder;
    for (int night = 2; night <= 4; night++) {
        SCOPED_TRACE(night);
        ProcResult r = run("sagebrush-reset", {"--keep", "3"}, true);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::vector<std::string> snaps = snapshots();
        ASSERT_EQ(snaps.size(), 2u) << r.out;
        if (night == 2) {
            EXPECT_EQ(r.out.find("not written again"), std::string::npos) << r.out;
            holder = snaps.back();
        } else {
            EXPECT_NE(r.out.find("/snapshots/" + holder +
                                 " (kept the newest 3, removed 0) (the world equals "
                                 "this, the newest snapshot: not written again)"),
                      std::string::npos)
                << r.out;
        }
        EXPECT_EQ(snaps.front(), held);
    }
    ProcResult list = world({"snapshots", "--json"});
    json doc = json::parse(list.out);
    EXPECT_EQ(doc["snapshots"][0]["files"][4]["size"], players.size());
    EXPECT_EQ(doc["snapshots"][1]["equals_world"], true);
}

} // namespace
