// The real sagebrush-world's command line and the ends of its runs: what a wrong
// command line is told, each command's help, numbers in decimal, colour on a terminal
// alone, no byte of a file raw on the terminal, output that cannot be written (the real
// /dev/full), memory that runs out (a real address-space limit) and its peak, JSON on
// every path and with no raw control character, and the archive libraries loaded by the
// commands that need them alone, over worlds the real sagebrush-init made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/proc.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

class Cli : public WorldDir
{
public:
    // Runs under an address-space limit, or loading libraries of the test's own, may be
    // slow to fail: a minute each.
    ProcResult world(const Args &args, WorldRun how = {}) const
    {
        how.timeout_ms = 60000;
        return WorldDir::world(args, how);
    }
};

std::string first_line(const std::string &s)
{
    return s.substr(0, s.find('\n'));
}

// ---- a wrong command line ---------------------------------------------------------------

TEST_F(Cli, EachWrongCommandLineSaysWhatIsWrong)
{
    const struct {
        Args args;
        std::string message; // the first line, after "sagebrush-world: "
    } cases[] = {
        {{}, "a command is needed: lint, show, check, snapshot, snapshots, restore, diff or reset"},
        {{"--"}, "a command is needed: lint, show, check, snapshot, snapshots, restore, diff or reset"},
        {{"bogus"}, "unknown command: bogus"},
        {{"--", "--nope"}, "unknown command: --nope"},
        {{"--nope", "check"}, "unknown option: --nope"},
        {{"restore"}, "restore needs ARCHIVE, the snapshot to put back"},
        {{"diff"}, "diff needs A and B, the two worlds to compare (each a game directory or a snapshot)"},
        {{"diff", "a"},
         "diff needs A and B, the two worlds to compare (each a game directory or a snapshot)"},
        {{"diff", "a", "b", "c"}, "diff compares two worlds, A and B: 'c' is one too many"},
        {{"lint", "-", "a", "-"}, "lint reads standard input once: '-' is given twice"},
        {{"restore", "x", "d", "e"}, "restore takes one ARCHIVE and one DIR at most: 'e' is one too many"},
        {{"check", "--values"}, "check has no option --values"},
        {{"snapshot", "--fail-on", "error"},
         "--fail-on is for lint, show and check, the commands that tell findings: snapshot tells none"},
        {{"--fail-on", "note", "restore", "x"},
         "--fail-on is for lint, show and check, the commands that tell findings: restore tells none"},
        {{"diff", "a", "b", "--fail-on=error"},
         "--fail-on is for lint, show and check, the commands that tell findings: diff tells none"},
        {{"--fail-on"}, "--fail-on needs a value"},
        {{"--fail-on", "--values", "check"}, "--fail-on needs a value"},
        {{"check", "--fail-on", "x"}, "--fail-on: 'x' is not a level: give error, warning or note"},
        {{"--fail-on", "note", "check", "--fail-on", "error"}, "--fail-on is given more than once"},
        {{"show", "--town"}, "--town needs a value"},
        {{"show", "--town="}, "--town needs a value"},
        {{"show", "--town", "1", "--town", "2"}, "--town is given more than once"},
        {{"show", "--town", "0x3"},
         "--town: '0x3' is not a town: give a number from 1 to 100, in decimal digits"},
        {{"show", "--town", "0"},
         "--town: '0' is not a town: give a number from 1 to 100, in decimal digits"},
        {{"show", "--town", "101"},
         "--town: '101' is not a town: give a number from 1 to 100, in decimal digits"},
        {{"show", "--town", "+5"},
         "--town: '+5' is not a town: give a number from 1 to 100, in decimal digits"},
        {{"show", "--town", " 5"},
         "--town: ' 5' is not a town: give a number from 1 to 100, in decimal digits"},
        {{"snapshot", "--keep", "0x3"},
         "--keep: '0x3' is not a count: give a number from 1 to 1000000, in decimal digits"},
        {{"snapshot", "--keep", "1000001"},
         "--keep: '1000001' is not a count: give a number from 1 to 1000000, in decimal digits"},
        {{"snapshot", "--keep", "99999999999999999999999"},
         "--keep: '99999999999999999999999' is not a count: give a number from 1 to 1000000, in decimal "
         "digits"},
        {{"snapshot", "--keep", "-1"},
         "--keep: '-1' is not a count: give a number from 1 to 1000000, in decimal digits"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(joined(c.args));
        ProcResult r = world(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(first_line(r.err), "sagebrush-world: " + c.message) << r.err;
        EXPECT_NE(r.err.find("\nusage: sagebrush-world lint"), std::string::npos) << r.err;
        // The same with --json, after the command (or first): the same words in a document.
        Args with_json = c.args;
        bool tool_first = with_json.empty() || with_json[0][0] == '-';
        with_json.insert(with_json.begin() + (tool_first ? 0 : 1), "--json");
        r = world(with_json);
        EXPECT_EQ(r.exit_code, 2);
        json j = parse(r);
        EXPECT_EQ(j["usage"], c.message) << r.out;
        EXPECT_EQ(j["errors"], 1);
    }
}

TEST_F(Cli, UsageListsEveryCommandOnce)
{
    ProcResult r = world({});
    for (const char *c : {"lint", "show", "check", "snapshot", "snapshots", "restore", "diff", "reset"}) {
        std::string line = std::string("sagebrush-world ") + c + " ";
        size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << c << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << c << r.err;
    }
    EXPECT_NE(r.err.find("sagebrush-world reset [DIR] [--to SNAPDIR] [--keep N] [--keep-days D] [--dry-run] "
                         "[--json]"),
              std::string::npos);
}

// "--" ends the options, before the command as after it: the command is the first word
// after it, and what follows are its operands.
TEST_F(Cli, DoubleDashEndsTheOptions)
{
    write_map_lst();
    ProcResult r = world({"--", "lint"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("MAP.LST: 600 lines"), std::string::npos) << r.out;
    put("--json", demo_map_lst());
    r = world({"--", "lint", "--json"}); // the file named --json
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("--json: 600 lines"), std::string::npos) << r.out;
    r = world({"--json", "--", "lint", "--json"});
    EXPECT_EQ(parse(r)["file"], "--json");
    r = world({"lint", "--", "-x"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(first_line(r.err), "sagebrush-world: -x: no such file") << r.err;
}

// The options of the whole tool are taken before the command and after it alike.
TEST_F(Cli, ToolOptionsGoBeforeOrAfterTheCommand)
{
    write_map_lst();
    for (const Args &args :
         {Args{"--json", "lint"}, Args{"lint", "--json"}, Args{"--fail-on", "error", "--json", "lint"},
          Args{"--json", "lint", "--fail-on=error"}}) {
        SCOPED_TRACE(joined(args));
        ProcResult r = world(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(parse(r)["command"], "lint");
    }
}

// Each command's --help lists every option it takes, the tool's own among them, and no
// other.
TEST_F(Cli, EachCommandsHelpListsItsOptions)
{
    const struct {
        const char *command;
        std::vector<std::string> has, lacks;
    } cases[] = {
        {"lint", {"FILE", "--values", "--json", "--fail-on"}, {"--town", "--keep", "--to"}},
        {"show", {"DIR", "--town", "--json", "--fail-on"}, {"--values", "--keep", "--to"}},
        {"check", {"DIR", "--json", "--fail-on"}, {"--values", "--town", "--keep", "--to"}},
        {"snapshot", {"DIR", "--to", "--keep", "--json"}, {"--fail-on", "--town", "--values"}},
        {"restore", {"ARCHIVE", "DIR", "--to", "--json"}, {"--fail-on", "--keep", "--town"}},
        {"diff", {"A", "B", "--json"}, {"--fail-on", "--keep", "--to", "DIR"}},
    };
    for (const auto &c : cases) {
        for (const Args &args : {Args{c.command, "--help"}, Args{"--help", c.command}}) {
            SCOPED_TRACE(joined(args));
            ProcResult r = world(args);
            EXPECT_EQ(r.exit_code, 0);
            std::string options = r.out.substr(0, r.out.find("Exit codes"));
            EXPECT_NE(options.find(std::string("sagebrush-world ") + c.command), std::string::npos) << r.out;
            for (const std::string &o : c.has)
                EXPECT_NE(options.find("  " + o + " "), std::string::npos) << o << "\n" << options;
            for (const std::string &o : c.lacks)
                EXPECT_EQ(options.find("  " + o + " "), std::string::npos) << o << "\n" << options;
        }
    }
}

TEST_F(Cli, WrongArgumentsExitTwoWithTheUsage)
{
    // Each with a piece of the one line that says what is wrong.
    const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
        {{}, "a command is needed"},    {{"bogus"}, "unknown command: bogus"},
        {{"--nope"}, "--nope"},         {{"lint", "a", "-", "-"}, "-"},
        {{"show", "--town", "0"}, "0"}, {{"show", "--town", "101"}, "101"},
        {{"show", "--town", "x"}, "x"}, {{"check", "--values"}, "--values"},
    };
    for (const auto &[args, piece] : wrong) {
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        SCOPED_TRACE(joined + "/ " + piece);
        ProcResult r = world(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("sagebrush-world: ")) << r.err;
        size_t first_end = r.err.find('\n');
        EXPECT_NE(r.err.substr(0, first_end).find(piece), std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(first_end + 1, 22), "usage: sagebrush-world") << r.err;
    }
}

TEST_F(Cli, HelpAndVersion)
{
    ProcResult r = world({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "sagebrush-world 1.0.0\n");
    r = world({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char *piece : {"lint", "show", "check", "--json", "\"findings\"", "Exit codes"})
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    EXPECT_EQ(world({"show", "--help"}).exit_code, 0);
}

// ---- numbers ----------------------------------------------------------------------------

TEST_F(Cli, NumbersAreDecimalLeadingZerosAllowed)
{
    make_world();
    for (const auto &[given, town] : std::vector<std::pair<std::string, int>>{
             {"010", 10}, {"09", 9}, {"0100", 100}, {"1", 1}, {"000000000000000000000000007", 7}}) {
        SCOPED_TRACE(given);
        ProcResult r = world({"show", "--json", "--town", given});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        json j = parse(r);
        ASSERT_EQ(j["towns"].size(), 1u);
        EXPECT_EQ(j["towns"][0]["town"], town);
    }
    ProcResult text = world({"show", "--town=010"});
    EXPECT_NE(text.out.find("\n  10 "), std::string::npos) << text.out;
    for (int i = 0; i < 11; i++) {
        put("PLAYERS.DAT", std::to_string(i)); // each no copy of the newest
        snapshot();
    }
    ASSERT_EQ(snapshots_in(path("snapshots")).size(), 11u);
    ProcResult r = world({"snapshot", "--keep", "010"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshots_in(path("snapshots")).size(), 10u);
}

// ---- the terminal -----------------------------------------------------------------------

TEST_F(Cli, ColourOnlyOnATerminalAndNeverWithNoColor)
{
    write_map_lst(demo_lf_only());
    const std::string esc = "\x1b[";
    ProcResult tty = run_world(dir, {"lint"}, {.tty = true});
    EXPECT_EQ(tty.exit_code, 1);
    EXPECT_NE(tty.out.find(esc), std::string::npos) << tty.out;
    // Each severity in its own colour: an error red, a warning yellow.
    EXPECT_NE(tty.out.find("\x1b[1;31merror\x1b[0m: "), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("\x1b[1;33mwarning\x1b[0m: "), std::string::npos) << tty.out;
    ProcResult empty = run_world(dir, {"lint"}, {.tty = true, .env = {"NO_COLOR="}});
    EXPECT_NE(empty.out.find(esc), std::string::npos) << empty.out;
    ProcResult no_color = run_world(dir, {"lint"}, {.tty = true, .env = {"NO_COLOR=1"}});
    EXPECT_NE(no_color.out.find("error"), std::string::npos);
    EXPECT_EQ(no_color.out.find(esc), std::string::npos) << no_color.out;
    ProcResult piped = world({"lint"});
    EXPECT_EQ(piped.out.find(esc), std::string::npos);
    ProcResult json_tty = run_world(dir, {"lint", "--json"}, {.tty = true});
    EXPECT_EQ(json_tty.out.find(esc), std::string::npos);
}

const std::string kClear = "\x1b[2J";          // clears the screen
const std::string kTitle = "\x1b]0;pwned\x07"; // sets the window's title

TEST_F(Cli, NoByteOfAFileReachesTheTerminalRaw)
{
    make_world(demo_map_lst(), kMidnight);
    // Names are seven bytes long, so the length bytes stay right.
    poke_text(path("MAP.DAT"), 3 * 85 + 13, "U" + kClear + "wn");
    poke_text(path("POST.DAT"), 3 * 45 + 1,
              "\x9b"
              "2Jxxx\xff");
    std::string sub = "g" + kTitle;
    ASSERT_EQ(mkdir(path(sub).c_str(), 0755), 0);
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"check"}, {"show"}, {"show", "--town", "3"}, {"check", sub}}) {
        SCOPED_TRACE(args.back());
        ProcResult r = run_world(dir, args, {.tty = true});
        EXPECT_EQ(r.out.find(kClear), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\x1b]"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
        EXPECT_EQ(r.out.find('\x9b'), std::string::npos);
    }
    ProcResult r = run_world(dir, {"check"}, {.tty = true});
    EXPECT_NE(r.out.find("\"U\\x1b[2Jwn\""), std::string::npos) << r.out;
    r = run_world(dir, {"show", "--town", "3"}, {.tty = true});
    EXPECT_NE(r.out.find("NameA \"U\\x1b[2Jwn\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PostName \"\\x9b2Jxxx\\xff\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\x9b2Jxxx\\xff"), std::string::npos) << r.out;
    r = run_world(dir, {"check", sub}, {.tty = true});
    EXPECT_NE(r.out.find("g\\x1b]0;pwned\\x07/MAP.DAT"), std::string::npos) << r.out;
    // Text that is UTF-8 and no control stays as it is, of two, three or four bytes.
    const std::string utf8 = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb5";
    ASSERT_EQ(mkdir(path(utf8).c_str(), 0755), 0);
    r = run_world(dir, {"check", utf8}, {.tty = true, .env = {"NO_COLOR=1"}});
    EXPECT_NE(r.out.find(utf8 + "/MAP.DAT: error: no such file"), std::string::npos) << r.out;
    json j = parse(world({"check", "--json", utf8}));
    EXPECT_EQ(j["dir"], utf8);
    EXPECT_FALSE(j.contains("dir_bytes"));
}

// ---- output that cannot be written ------------------------------------------------------

TEST_F(Cli, OutputThatCannotBeWrittenFails)
{
    make_world();
    const std::string archive = snapshot();
    const struct {
        Args args;
        int exit_code; // with an output that takes it
    } cases[] = {
        {{"lint"}, 0},
        {{"lint", "--json", "--values"}, 0},
        {{"show"}, 0}, // more than a buffer: the write fails in the middle of the run
        {{"show", "--json"}, 0},
        {{"show", "--town", "3"}, 0},
        {{"check"}, 0},
        {{"--json", "check"}, 0},
        {{"check", "--json", "nowhere"}, 2},
        {{"diff", archive, "."}, 0},
        {{"diff", "--json", archive, "."}, 0},
        {{"diff", "--json", ".", "nowhere"}, 2},
        {{"restore", archive}, 0},
        {{"restore", "--json", archive}, 0},
        {{"snapshot"}, 0},
        {{"snapshot", "--json"}, 0},
        {{"--help"}, 0},
        {{"check", "--help"}, 0},
        {{"--version"}, 0},
        {{"check", "--version"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(joined(c.args));
        ProcResult fine = world(c.args);
        ASSERT_EQ(fine.exit_code, c.exit_code) << fine.err;
        ASSERT_FALSE(fine.out.empty());
        size_t before = snapshots_in(path("snapshots")).size();
        if (c.args[0] == "snapshot")
            put("PLAYERS.DAT", file("PLAYERS.DAT") + "p"); // no copy of the newest
        ProcResult full = world(c.args, {.shell = "exec >/dev/full"});
        EXPECT_EQ(full.exit_code, 2);
        // The reason is told when the last write is the one refused (short outputs);
        // a longer one was refused in the middle of the run, and only that is known.
        const std::string told = "sagebrush-world: standard output could not be written";
        EXPECT_TRUE(full.err.starts_with(told) || full.err.find("\n" + told) != std::string::npos)
            << full.err;
        // Only what was done is added: no empty line for a command that has nothing to add.
        EXPECT_EQ(full.err.find("sagebrush-world: \n"), std::string::npos) << full.err;
        if (fine.out.size() < 4096) {
            EXPECT_NE(full.err.find(told + ": No space left on device\n"), std::string::npos) << full.err;
        }
        // The work was done all the same, and told.
        if (c.args[0] == "snapshot") {
            EXPECT_EQ(snapshots_in(path("snapshots")).size(), before + 1);
            EXPECT_NE(full.err.find("the snapshot was written, but its name could not be told"),
                      std::string::npos)
                << full.err;
        }
        if (c.args[0] == "restore") {
            EXPECT_NE(full.err.find("the restore was done, but what it restored could not be told"),
                      std::string::npos)
                << full.err;
        }
    }
    // diff's "different" is no longer its answer when the answer is lost.
    put("DUSTY.DAT", "1\r\n");
    ASSERT_EQ(world({"diff", archive, "."}).exit_code, 1);
    EXPECT_EQ(world({"diff", archive, "."}, {.shell = "exec >/dev/full"}).exit_code, 2);
}

// ---- memory -----------------------------------------------------------------------------

// A restore of a world of 16 MiB under address-space limits from about what it needs
// down to what the program needs to load: each run either restores or says it ran out
// of memory, in its document too.
TEST_F(Cli, OutOfMemoryIsToldInTheDocument)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
    make_world();
    put("PLAYERS.DAT", std::string(16u << 20, 'p'));
    const std::string archive = snapshot();
    // The restore streams its files, so what it needs is about what it maps: the least
    // limit under which it runs, found by halving, then the limits just below it, where
    // an allocation is refused (or a library cannot be mapped).
    auto under = [&](int kib) {
        return world({"--json", "restore", archive}, {.shell = "ulimit -v " + std::to_string(kib)});
    };
    int runs = 200000, fails = 0;
    ASSERT_EQ(under(runs).exit_code, 0);
    while (runs - fails > 64) {
        const int mid = (runs + fails) / 2;
        (under(mid).exit_code == 0 ? runs : fails) = mid;
    }
    int out_of_memory = 0;
    for (int kib = runs - 8; kib > 0 && kib > runs - 2048; kib -= 8) {
        SCOPED_TRACE(kib);
        ProcResult r = under(kib);
        if (r.exit_code == 127) // too little even to load the program: less will not do
            break;
        json j = parse(r);
        EXPECT_EQ(j["command"], "restore") << r.out;
        if (r.exit_code == 0) {
            EXPECT_EQ(j["restored"].size(), 5u);
            continue;
        }
        EXPECT_EQ(r.exit_code, 2) << r.err;
        if (j.value("error", "") == "out of memory") {
            out_of_memory++;
            EXPECT_EQ(r.err, "sagebrush-world: out of memory\n");
            EXPECT_EQ(j.size(), 2u) << r.out;
            break;
        }
    }
    EXPECT_GT(out_of_memory, 0) << "no limit made the restore run out of memory";
}

// The peak resident memory of one run of the tool, in KiB. The figure is at least
// the test's own peak when it starts the child, which stays a few MiB.
long peak_kib(const std::string &dir, const std::vector<std::string> &args)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char *> argv = {const_cast<char *>(SB_WORLD)};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, SB_WORLD, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    return WIFEXITED(status) ? ru.ru_maxrss : -1;
}

// Every command on such files, and on a town list of 20 MB, stays well under 16 MiB.
TEST_F(Cli, PeakMemoryStaysUnder16MiB)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own memory hides the tool's";
#endif
    make_world(demo_map_lst(), kMidnight);
    ASSERT_EQ(truncate(path("MAP.DAT").c_str(), 2LL << 30), 0);
    // The town list is read as a stream. It is written in pieces, so that the test's
    // own memory, which a child's peak figure starts from, stays small.
    {
        std::string demo = demo_map_lst();
        FILE *f = fopen(path("BIG.LST").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (size_t n = 0; n < (20u << 20); n += demo.size())
            fwrite(demo.data(), 1, demo.size(), f);
        fclose(f);
    }
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"show"}, {"check"}, {"show", "--json"}, {"check", "--json"}, {"lint", "BIG.LST"}}) {
        SCOPED_TRACE(args[0]);
        long kib = peak_kib(dir, args);
        EXPECT_GT(kib, 0);
        EXPECT_LT(kib, 16 * 1024);
    }
    unlink(path("MAP.DAT").c_str());
    ASSERT_EQ(symlink("/dev/zero", path("MAP.DAT").c_str()), 0);
    EXPECT_LT(peak_kib(dir, {"check"}), 16 * 1024);
}

// ---- JSON on every path, with no raw control --------------------------------------------

// Every failing path of every command still prints one JSON document.
TEST_F(Cli, JsonOnEveryExitCode)
{
    const struct {
        const char *name;
        std::function<void(WorldDir &)> setup;
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {"no directory", [](WorldDir &) {}, {"check", "--json", "nowhere"}, 2},
        {"show: no directory", [](WorldDir &) {}, {"show", "--json", "nowhere"}, 2},
        {"show: no MAP.DAT", [](WorldDir &) {}, {"show", "--json"}, 2},
        {"lint: no list", [](WorldDir &) {}, {"lint", "--json"}, 2},
        {"check: MAP.DAT a directory",
         [](WorldDir &w) {
             w.make_world(demo_map_lst(), kMidnight);
             unlink(w.path("MAP.DAT").c_str());
             mkdir(w.path("MAP.DAT").c_str(), 0755);
         },
         {"check", "--json"},
         2},
        {"show: POST.DAT a directory",
         [](WorldDir &w) {
             w.make_world(demo_map_lst(), kMidnight);
             unlink(w.path("POST.DAT").c_str());
             mkdir(w.path("POST.DAT").c_str(), 0755);
         },
         {"show", "--json"},
         2},
        {"show --town 5 of a short MAP.DAT",
         [](WorldDir &w) {
             w.make_world(demo_map_lst(), kMidnight);
             ASSERT_EQ(truncate(w.path("MAP.DAT").c_str(), 4 * 85), 0);
         },
         {"show", "--json", "--town", "5"},
         1},
        {"a wrong argument", [](WorldDir &) {}, {"show", "--json", "--town", "x"}, 2},
        {"an unknown command", [](WorldDir &) {}, {"--json", "bogus"}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.setup(*this);
        ProcResult r = world(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        json j = parse(r);
        EXPECT_GE(j["errors"].get<int>(), 1) << j.dump(1);
    }
}

TEST_F(Cli, JsonRecoversNamesThatAreNotUtf8)
{
    make_world(demo_map_lst(), kNoPosts);
    const std::string sub = "\xffw\x80rld"; // not UTF-8 from its first byte
    ASSERT_EQ(mkdir(path(sub).c_str(), 0755), 0);
    for (const char *name : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"})
        ASSERT_EQ(rename(path(name).c_str(), (path(sub) + "/" + name).c_str()), 0);
    poke_text(path(sub) + "/MAP.DAT", 85 + 13, "Unkn\xe9wn");
    json j = parse(world({"check", "--json", sub}));
    EXPECT_EQ(j["dir"], "\\xffw\\x80rld");
    std::string back;
    for (const auto &b : j["dir_bytes"])
        back += char(b.get<int>());
    EXPECT_EQ(back, sub);
    ASSERT_FALSE(j["findings"].empty());
    json players = with_code(j, "players-size").at(0);
    EXPECT_EQ(players["file_bytes"].size(), sub.size() + std::string("/PLAYERS.DAT").size())
        << players.dump();
    json show = parse(world({"show", "--json", "--town", "1", sub}));
    EXPECT_EQ(show["towns"][0]["NameA"], "Unkn\\xe9wn");
    EXPECT_EQ(show["towns"][0]["NameA_bytes"][4], 0xe9);
}

// No byte below 0x20 but the line ends of the dump, no DEL and no C1 control.
void expect_no_raw_control(const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) {
        auto c = static_cast<uint8_t>(text[i]);
        auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f))
            << "byte " << i << " of\n"
            << text;
    }
}

std::string bytes_of(const json &a)
{
    std::string s;
    for (const auto &b : a)
        s += static_cast<char>(b.get<int>());
    return s;
}
TEST_F(Cli, JsonCarriesNoRawControlCharacter)
{
    make_world();
    // A folder whose name holds ESC, DEL and two C1 controls (U+0085, U+009B), all UTF-8.
    const std::string sub = "w\x1b\x7f\xc2\x85\xc2\x9bx";
    ASSERT_EQ(mkdir(path(sub).c_str(), 0755), 0);
    for (const char *name : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"})
        ASSERT_EQ(rename(path(name).c_str(), (path(sub) + "/" + name).c_str()), 0);
    ProcResult made = world({"snapshot", "--json", sub});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    expect_no_raw_control(made.out);
    EXPECT_EQ(parse(made)["dir"], sub);
    const std::string archive = parse(made)["archive"].get<std::string>();
    // Town 1's NameA, 7 bytes after its length byte: DEL and C1 in UTF-8, then a byte
    // that is not UTF-8.
    std::string map = read_file(path(sub) + "/MAP.DAT");
    map.replace(85 + 13, 7, "a\x7f\xc2\x85z\xffq");
    write_file(path(sub) + "/MAP.DAT", map);
    put(sub + ".LST", demo_map_lst());

    for (const Args &args :
         {Args{"check", "--json", sub}, Args{"show", "--json", sub}, Args{"lint", "--json", sub + ".LST"},
          Args{"diff", "--json", archive, sub}, Args{"restore", "--json", "nowhere", sub},
          Args{"show", "--json", "--town", sub}}) {
        SCOPED_TRACE(args[0]);
        ProcResult r = world(args);
        expect_no_raw_control(r.out);
        json j = parse(r);
        if (args[0] == "check" || (args[0] == "show" && args.size() == 3)) {
            EXPECT_EQ(j["dir"], sub);
        }
        if (args[0] == "lint") {
            EXPECT_EQ(j["file"], sub + ".LST");
        }
        if (args[0] == "restore") {
            EXPECT_TRUE(j.contains("error")) << r.out;
        }
        if (args[0] == "show" && args.size() == 4) {
            EXPECT_EQ(j["usage"],
                      "--town: '" + sub + "' is not a town: give a number from 1 to 100, in decimal digits");
        }
        if (args[0] == "show" && args.size() == 3) {
            EXPECT_EQ(j["towns"][0]["NameA"], "a\x7f\xc2\x85z\\xffq");
            EXPECT_EQ(bytes_of(j["towns"][0]["NameA_bytes"]), "a\x7f\xc2\x85z\xffq");
        }
        if (args[0] == "diff") {
            EXPECT_EQ(j["b"], sub);
            const json &differences = j["files"][1]["differences"];
            ASSERT_EQ(differences.size(), 1u) << r.out;
            EXPECT_EQ(differences[0]["field"], "NameA");
            EXPECT_EQ(differences[0]["b"], "a\x7f\xc2\x85z\\xffq");
            EXPECT_EQ(bytes_of(differences[0]["b_bytes"]), "a\x7f\xc2\x85z\xffq") << r.out;
            EXPECT_FALSE(differences[0].contains("a_bytes")); // the old name is UTF-8
        }
    }
}

// ---- the archive libraries, loaded by the commands that use them -----------------------

const Args kReaders[] = {{"lint"}, {"show"}, {"check"}, {"check", "--json"}};

TEST_F(Cli, OnlyTheCommandsOfArchivesLoadTheArchiveLibraries)
{
    make_world();
    // The loader tells each library it maps on standard error.
    for (const Args &args : kReaders) {
        ProcResult r = world(args, {.shell = "export LD_DEBUG=libs"});
        EXPECT_EQ(r.exit_code, 0) << joined(args) << r.err;
        for (const char *lib : {"libarchive", "libz.so", "libnettle", "libxml2", "liblzma"})
            EXPECT_EQ(r.err.find(lib), std::string::npos) << joined(args) << " loads " << lib;
    }
    // A snapshot writes its tar through libarchive and its gzip stream through zlib:
    // both. So does the next, of the same world, which reads the newest to know it
    // holds the world.
    for (const char *said : {".tar.gz", "not written again"}) {
        ProcResult r = world({"snapshot"}, {.shell = "export LD_DEBUG=libs"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("libarchive.so.13"), std::string::npos) << said;
        EXPECT_NE(r.err.find("libz.so.1"), std::string::npos) << said;
    }
}

TEST_F(Cli, ABrokenArchiveLibraryIsToldAndTheOtherCommandsRun)
{
    make_world();
    const std::string archive = snapshot();
    // A file that is no library, and a real library that is not libarchive.
    std::string other;
    for (const char *p : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                          "/lib64/libm.so.6", "/usr/lib64/libm.so.6"})
        if (other.empty() && !read_file(p).empty())
            other = read_file(p);
    const struct {
        const char *name;
        std::string bytes;
        const char *told;
    } libs[] = {
        {"an empty file", "", "cannot load libarchive.so.13"},
        {"another library", other, "it has no archive_"},
    };
    for (const auto &lib : libs) {
        SCOPED_TRACE(lib.name);
        if (lib.bytes.empty() && lib.name != libs[0].name)
            continue; // no other library found to stand in
        ASSERT_EQ(mkdir(path("libs").c_str(), 0755) == 0 || errno == EEXIST, true);
        put("libs/libarchive.so.13", lib.bytes);
        const std::string shell = "export LD_LIBRARY_PATH=" + path("libs");
        const std::string before = file("MAP.DAT") + file("POST.DAT");
        for (const Args &args : {Args{"snapshot"}, Args{"restore", archive}, Args{"diff", archive, "."},
                                 Args{"diff", "--json", archive, "."}}) {
            ProcResult r = world(args, {.shell = shell});
            EXPECT_EQ(r.exit_code, 2) << joined(args) << r.out << r.err;
            EXPECT_NE(r.err.find(lib.told), std::string::npos) << joined(args) << r.err;
        }
        EXPECT_EQ(snapshots_in(path("snapshots")).size(), 1u);
        EXPECT_EQ(file("MAP.DAT") + file("POST.DAT"), before);
        for (const Args &args : kReaders)
            EXPECT_EQ(world(args, {.shell = shell}).exit_code, 0) << joined(args);
    }
}

} // namespace
