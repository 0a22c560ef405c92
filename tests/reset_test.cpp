// The real sagebrush-reset, the world tool under its other name, over worlds that the
// real sagebrush-init made: the dated steps of its log, the step it stops at, the
// snapshot it proves before it resets (a preloaded shim changes the world between the
// two), the one directory it works on, names escaped in its log, its JSON document,
// the sagebrush-init it finds, and a log that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

class Reset : public WorldDir
{
public:
    std::string bin;
    void SetUp() override
    {
        WorldDir::SetUp();
        bin = make_temp_dir();
        install_programs(bin, SB_PROGRAM);
    }
    void TearDown() override
    {
        rm_tree(bin);
        WorldDir::TearDown();
    }
    ProcResult reset(const std::vector<std::string> &args, const std::string &in = "") const
    {
        return run_world(in.empty() ? dir : in, args, {.program = bin + "/sagebrush-reset"});
    }
};

TEST_F(Reset, SnapshotsResetsAndChecksInDatedLines)
{
    played_world();
    const std::string old_players = file("PLAYERS.DAT");
    ProcResult r = reset({dir, "--keep", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> lines = text_lines(r.out, LineEnds::Lf);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    const char *steps[] = {" start: ", " lint: ", " snapshot: ", " reset: ", " check: "};
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_TRUE(std::regex_match(lines[i], kDated)) << lines[i];
        EXPECT_NE(lines[i].find(steps[i]), std::string::npos) << lines[i];
    }
    EXPECT_TRUE(emptied("PLAYERS.DAT"));
    std::vector<std::string> snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_NE(lines[2].find(snaps[0]), std::string::npos) << lines[2];
    EXPECT_EQ(members_of(path("snapshots/" + snaps[0])).at("PLAYERS.DAT"), old_players);
    EXPECT_EQ(world({"check"}).exit_code, 0);

    // A warning of the town list is told, dated, and the reset goes on.
    fresh();
    played_world();
    std::string list = demo_map_lst();
    put("MAP.LST", "-75" + list.substr(list.find("\r\n")));
    r = reset({});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("lint: MAP.LST: 600 lines, 0 errors, 1 warning"), std::string::npos) << r.out;
    for (const std::string &line : text_lines(r.out, LineEnds::Lf))
        EXPECT_TRUE(std::regex_match(line, kDated)) << line;
    EXPECT_TRUE(emptied("PLAYERS.DAT"));
}

TEST_F(Reset, StopsBeforeTheResetAndSaysWhichStep)
{
    struct Row {
        std::string name;
        std::function<void(Reset &)> make;
        std::vector<std::string> args;
        int code;
        std::string said;
        int touched; // 0 nothing; 1 a snapshot made, nothing reset; 2 the reset ran
    };
    std::string lf_only;
    for (char c : demo_map_lst())
        if (c != '\r')
            lf_only += c;
    const std::vector<Row> rows = {
        {"LF-only town list", [&](Reset &t) { t.put("MAP.LST", lf_only); }, {}, 3, "lint: FAILED", 0},
        {"no town list", [](Reset &t) { unlink(t.path("MAP.LST").c_str()); }, {}, 3, "lint: FAILED", 0},
        {"LF-only town list in lower case",
         [&](Reset &t) {
             unlink(t.path("MAP.LST").c_str());
             t.put("map.lst", lf_only);
         },
         {},
         3,
         "lint: FAILED",
         0},
        {"SNAPDIR beneath a file", [](Reset &) {}, {"--to", "MAP.LST/snaps"}, 4, "snapshot: FAILED", 0},
        {"SNAPDIR in /proc", [](Reset &) {}, {"--to", "/proc/sagebrush-snapshots"}, 4, "snapshot: FAILED", 0},
        {"PLAYERS.DAT a FIFO",
         [](Reset &t) {
             unlink(t.path("PLAYERS.DAT").c_str());
             mkfifo(t.path("PLAYERS.DAT").c_str(), 0644);
         },
         {},
         4,
         "snapshot: FAILED",
         0},
        {"PLAYERS.DAT read-only",
         [](Reset &t) { chmod(t.path("PLAYERS.DAT").c_str(), 0444); },
         {},
         5,
         "reset: FAILED: sagebrush-init exited 1",
         2},
        {"a restore cut short",
         [](Reset &t) { t.put(".sagebrush-restoring", "not a mark of ours\n"); },
         {},
         4,
         "restore: FAILED, no reset: ",
         0},
        {"--keep 0", [](Reset &) {}, {"--keep", "0"}, 2, "", 0},
        {"--keep 2000000", [](Reset &) {}, {"--keep", "2000000"}, 2, "", 0},
        {"--keep 0x3", [](Reset &) {}, {"--keep", "0x3"}, 2, "", 0},
        {"--keep= with nothing", [](Reset &) {}, {"--keep="}, 2, "", 0},
        {"--to= with nothing", [](Reset &) {}, {"--to="}, 2, "", 0},
        {"--to at the end", [](Reset &) {}, {"--to"}, 2, "", 0},
        {"an empty DIR", [](Reset &) {}, {""}, 2, "", 0},
        {"sagebrush-init that cannot run",
         [](Reset &t) { write_file(t.bin + "/sagebrush-init", "not a program", 0755); },
         {},
         2,
         "reset: FAILED: " + bin + "/sagebrush-init cannot run: Exec format error; nothing was reset",
         1},
        {"two directories", [](Reset &) {}, {".", "."}, 2, "", 0},
        {"an unknown option", [](Reset &) {}, {"--force"}, 2, "", 0},
        {"no such directory", [](Reset &) {}, {"nowhere"}, 2, "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        played_world();
        row.make(*this);
        const DirState before = dir_state(dir);
        ProcResult r = reset(row.args);
        EXPECT_EQ(r.exit_code, row.code) << r.out << r.err;
        EXPECT_NE(r.out.find(row.said), std::string::npos) << r.out;
        for (const std::string &line : text_lines(r.out, LineEnds::Lf))
            EXPECT_TRUE(std::regex_match(line, kDated)) << line;
        if (row.touched == 2) {
            EXPECT_NE(r.out.find("Init Failed!! Incomplete: PLAYERS.DAT"), std::string::npos) << r.out;
            std::vector<std::string> snaps = snapshots_in(path("snapshots"));
            ASSERT_EQ(snaps.size(), 1u);
            EXPECT_NE(r.out.find("the world before it is in " + dir + "/snapshots/" + snaps[0]),
                      std::string::npos)
                << r.out;
            // What sagebrush-init printed before its question is kept, too.
            EXPECT_NE(r.out.find("Z   Sagebrush ][ v5.00"), std::string::npos) << r.out;
        } else if (row.touched == 1) {
            EXPECT_EQ(snapshots_in(path("snapshots")).size(), 1u);
            DirState after = dir_state(dir);
            std::erase_if(after, [](const auto &e) { return e.first.starts_with("snapshots"); });
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(dir_state(dir), before);
        }
        if (row.said.empty()) {
            EXPECT_NE(r.err.find("usage: sagebrush-reset"), std::string::npos) << r.err;
        }
    }
}

// The snapshot is read back and compared with the world before the reset: a world
// that changed after it, or an archive gone, stops the reset with nothing reset.
TEST_F(Reset, ProvesItsSnapshotBeforeItResets)
{
    struct Row {
        std::string name;
        bool change; // else the archive is removed
        std::string said;
    };
    const std::vector<Row> rows = {
        {"the world changed", true,
         "snapshot: FAILED, no reset: the snapshot does not hold the world as it stands"},
        {"the archive gone", false, "snapshot: FAILED, no reset: the snapshot cannot be read back"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        played_world();
        ProcOptions o;
        o.dir = dir;
        o.program = bin + "/sagebrush-reset";
        o.preload = SB_SNAPSHOTSHIM;
        o.env = {row.change ? "SB_SHIM_APPEND=" + path("PLAYERS.DAT") : std::string("SB_SHIM_UNLINK=1")};
        o.stderr_apart = true;
        o.timeout_ms = 20000;
        const std::string players = file("PLAYERS.DAT");
        ProcResult r = run_pipe(o, "");
        EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
        EXPECT_NE(r.out.find(row.said), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Z reset: "), std::string::npos) << r.out;
        EXPECT_TRUE(file("PLAYERS.DAT").starts_with(players)) << "the players were reset";
        EXPECT_EQ(file("PLAYERS.DAT").size(), players.size() + (row.change ? 1 : 0));
    }
}

// The directory given is the one worked on: a CDPATH in the environment changes
// nothing, and every step (the init's too) works on ./game.
TEST_F(Reset, WorksOnTheOneDirectoryGiven)
{
    played_world();
    const std::string players = file("PLAYERS.DAT");
    const std::string here = make_temp_dir();
    ASSERT_EQ(rename(dir.c_str(), (here + "/game").c_str()), 0);
    ASSERT_EQ(mkdir((here + "/other").c_str(), 0755), 0);
    fresh(); // a second world, for other/game
    played_world();
    ASSERT_EQ(rename(dir.c_str(), (here + "/other/game").c_str()), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const DirState other = dir_state(here + "/other/game");

    ProcOptions o;
    o.dir = here;
    o.program = bin + "/sagebrush-reset";
    o.args = {"game"};
    o.env = {"CDPATH=" + here + "/other"};
    o.stderr_apart = true;
    o.timeout_ms = 20000;
    ProcResult r = run_pipe(o, "");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("start: reset of " + here + "/game\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(here + "/game/PLAYERS.DAT"), "");
    std::vector<std::string> snaps = snapshots_in(here + "/game/snapshots");
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(members_of(here + "/game/snapshots/" + snaps[0]).at("PLAYERS.DAT"), players);
    EXPECT_EQ(dir_state(here + "/other/game"), other);
    rm_tree(here);
}

// A directory's name with an ESC and a newline in it: the log stays one dated line
// per line, with no raw control byte.
TEST_F(Reset, EscapesNamesInItsLog)
{
    played_world();
    const std::string odd = "game\\x1b[2J\\x0anext";
    const std::string odd_raw = "game\033[2J\nnext";
    std::string top = make_temp_dir();
    ASSERT_EQ(rename(dir.c_str(), (top + "/" + odd_raw).c_str()), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ProcResult r = reset({odd_raw}, top);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    for (const std::string &line : text_lines(r.out, LineEnds::Lf))
        EXPECT_TRUE(std::regex_match(line, kDated)) << line;
    EXPECT_NE(r.out.find("start: reset of " + top + "/" + odd), std::string::npos) << r.out;
    // An option's word is escaped in its message as well.
    r = reset({"--keep", "\x1b[2J"}, top);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    rm_tree(top);
}

// --json: one document for the whole reset, on success and on failure, and the reset
// is the world tool's command too.
TEST_F(Reset, TellsTheWholeResetInOneJsonDocument)
{
    played_world();
    ProcResult r = run_world(dir, {"reset", "--json", "--keep", "3"}, {.program = bin + "/sagebrush-world"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["command"], "reset");
    EXPECT_EQ(j["exit"], 0);
    EXPECT_EQ(j["dir"], dir);
    std::vector<std::string> snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(j["archive"], dir + "/snapshots/" + snaps[0]);
    std::vector<std::string> names;
    for (const json &st : j["steps"]) {
        names.push_back(st["step"]);
        EXPECT_EQ(st["ok"], true) << st;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"start", "lint", "snapshot", "reset", "check"}));

    // What --keep removed, in the document and under the snapshot's line.
    r = reset({"--json", "--keep", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    j = json::parse(r.out);
    EXPECT_EQ(j["removed"], json::array({dir + "/snapshots/" + snaps[0]}));
    EXPECT_EQ(j["steps"][2]["messages"], json::array({"removed " + dir + "/snapshots/" + snaps[0]}));
    EXPECT_NE(j["steps"][2]["text"].get<std::string>().find("(kept the newest 1, removed 1)"),
              std::string::npos);

    // A failed step is the last, with its messages.
    unlink(path("MAP.LST").c_str());
    r = reset({"--json"});
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    j = json::parse(r.out);
    EXPECT_EQ(j["exit"], 3);
    EXPECT_EQ(j["archive"], nullptr);
    ASSERT_EQ(j["steps"].size(), 2u);
    EXPECT_EQ(j["steps"][1]["ok"], false);
    EXPECT_EQ(j["steps"][1]["messages"], json::array({"MAP.LST: no such file"}));

    // A wrong argument: a document too.
    r = reset({"--json", "--keep", "x"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(json::parse(r.out)["exit"], 2) << r.out;
}

// sagebrush-init is the one beside the file that runs, whatever name or link started
// it; else the first on the PATH, a relative entry taken from the working directory.
TEST_F(Reset, FindsSagebrushInitBesideTheFileThatRuns)
{
    const std::string elsewhere = make_temp_dir();
    ASSERT_EQ(symlink((bin + "/sagebrush-world").c_str(), (elsewhere + "/sagebrush-reset").c_str()), 0);
    ProcOptions o;
    o.dir = dir;
    o.stderr_apart = true;
    o.timeout_ms = 20000;
    o.env = {"PATH=/nonexistent"};

    played_world();
    o.program = elsewhere + "/sagebrush-reset";
    ProcResult r = run_pipe(o, "");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(file("PLAYERS.DAT"), "");

    // None beside it: the PATH, then nothing.
    ASSERT_EQ(rename((bin + "/sagebrush-init").c_str(), (elsewhere + "/sagebrush-init").c_str()), 0);
    fresh();
    played_world();
    o.dir = dir;
    const DirState before = dir_state(dir);
    r = run_pipe(o, "");
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("sagebrush-init not found"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir_state(dir), before);

    o.dir = elsewhere;
    o.args = {dir};
    o.env = {"PATH=/nonexistent:."};
    r = run_pipe(o, "");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(file("PLAYERS.DAT"), "");
    rm_tree(elsewhere);
}

// A log that cannot be written is a failure: the reset stops before it resets, and a
// JSON document lost at the end turns a done reset's 0 into 2.
TEST_F(Reset, StopsWhenItsLogCannotBeWritten)
{
    played_world();
    const DirState before = dir_state(dir);
    ProcResult r =
        run_world(dir, {"-c", "exec \"$0\" >/dev/full", bin + "/sagebrush-reset"}, {.program = "/bin/sh"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("sagebrush-reset: the log cannot be written: nothing reset"), std::string::npos)
        << r.err;
    EXPECT_EQ(dir_state(dir), before);

    r = run_world(dir, {"-c", "exec \"$0\" --json >/dev/full", bin + "/sagebrush-reset"},
                  {.program = "/bin/sh"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("the log cannot be written: the world was reset"), std::string::npos) << r.err;
}

} // namespace
