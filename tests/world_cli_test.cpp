// The real sagebrush-world's command line and the ends of its runs: what a wrong
// command line is told, numbers in decimal, each command's help, output that cannot be
// written (the real /dev/full), memory that runs out (a real address-space limit), and
// JSON that carries no raw control character, over worlds the real sagebrush-init made.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"
#include "tests/support/gamerules.h"
#include "tests/support/proc.h"

namespace
{

using nlohmann::json;

using Args = std::vector<std::string>;

std::string joined(const Args &args)
{
    std::string s;
    for (const std::string &a : args)
        s += a + " ";
    return s;
}

// The tool in dir behind pipes, standard error apart; `shell` runs before it, in the
// shell that then becomes the tool ("exec >/dev/full", "ulimit -v N").
ProcResult run_world(const std::string &dir, const Args &args, const std::string &shell = "")
{
    ProcOptions o;
    o.dir = dir;
    o.timeout_ms = 60000;
    o.stderr_apart = true;
    if (shell.empty()) {
        o.program = SB_WORLD;
        o.args = args;
    } else {
        o.program = "/bin/sh";
        o.args = {"-c", shell + " && exec \"$0\" \"$@\"", SB_WORLD};
        o.args.insert(o.args.end(), args.begin(), args.end());
    }
    return run_pipe(o, "");
}

json parse(const ProcResult &r)
{
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
    return j;
}

std::string first_line(const std::string &s)
{
    return s.substr(0, s.find('\n'));
}

// The snapshots in dir/snapshots, by name.
std::vector<std::string> snapshots_in(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir((dir + "/snapshots").c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name).ends_with(".tar.gz"))
            names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

class Cli : public GameDir
{
public:
    // The real init program over the demo list, its clock pinned.
    void make_world()
    {
        write_map_lst();
        ProcResult r = run_pipe(run_options("12:34:56.78"), "y");
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    ProcResult world(const Args &args, const std::string &shell = "") const
    {
        return run_world(dir, args, shell);
    }
    // A snapshot of the world as it is now: its path from dir.
    std::string snapshot()
    {
        ProcResult r = world({"snapshot", "--json"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return parse(r)["archive"].get<std::string>();
    }
};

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
    ASSERT_EQ(snapshots_in(dir).size(), 11u);
    ProcResult r = world({"snapshot", "--keep", "010"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshots_in(dir).size(), 10u);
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
        size_t before = snapshots_in(dir).size();
        if (c.args[0] == "snapshot")
            put("PLAYERS.DAT", file("PLAYERS.DAT") + "p"); // no copy of the newest
        ProcResult full = world(c.args, "exec >/dev/full");
        EXPECT_EQ(full.exit_code, 2);
        // The reason is told when the last write is the one refused (short outputs);
        // a longer one was refused in the middle of the run, and only that is known.
        const std::string told = "sagebrush-world: standard output could not be written";
        EXPECT_TRUE(full.err.starts_with(told) || full.err.find("\n" + told) != std::string::npos)
            << full.err;
        if (fine.out.size() < 4096) {
            EXPECT_NE(full.err.find(told + ": No space left on device\n"), std::string::npos) << full.err;
        }
        // The work was done all the same, and told.
        if (c.args[0] == "snapshot") {
            EXPECT_EQ(snapshots_in(dir).size(), before + 1);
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
    EXPECT_EQ(world({"diff", archive, "."}, "exec >/dev/full").exit_code, 2);
}

// ---- memory that runs out ---------------------------------------------------------------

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
        return world({"--json", "restore", archive}, "ulimit -v " + std::to_string(kib));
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

// ---- JSON carries no raw control --------------------------------------------------------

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

} // namespace

// ---- the archive libraries, loaded by the commands that use them -----------------------

namespace
{

const Args kReaders[] = {{"lint"}, {"show"}, {"check"}, {"check", "--json"}};

TEST_F(Cli, OnlyTheCommandsOfArchivesLoadTheArchiveLibraries)
{
    make_world();
    // The loader tells each library it maps on standard error.
    for (const Args &args : kReaders) {
        ProcResult r = world(args, "export LD_DEBUG=libs");
        EXPECT_EQ(r.exit_code, 0) << joined(args) << r.err;
        for (const char *lib : {"libarchive", "libz.so", "libxml2", "liblzma"})
            EXPECT_EQ(r.err.find(lib), std::string::npos) << joined(args) << " loads " << lib;
    }
    // A snapshot only writes an archive: zlib alone. The next, of the same world, reads
    // the newest to know it holds the world: both.
    ProcResult r = world({"snapshot"}, "export LD_DEBUG=libs");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("libarchive.so.13"), std::string::npos);
    EXPECT_NE(r.err.find("libz.so.1"), std::string::npos);
    r = world({"snapshot"}, "export LD_DEBUG=libs");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("not written again"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("libarchive.so.13"), std::string::npos);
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
            ProcResult r = world(args, shell);
            EXPECT_EQ(r.exit_code, 2) << joined(args) << r.out << r.err;
            EXPECT_NE(r.err.find(lib.told), std::string::npos) << joined(args) << r.err;
        }
        EXPECT_EQ(snapshots_in(dir).size(), 1u);
        EXPECT_EQ(file("MAP.DAT") + file("POST.DAT"), before);
        for (const Args &args : kReaders)
            EXPECT_EQ(world(args, shell).exit_code, 0) << joined(args);
    }
}

} // namespace

// ---- many worlds in one run -------------------------------------------------------------

namespace
{

// Worlds of each verdict beside dir's own: w1 and w3 as the init left them, w2 with a
// MAP.DAT cut short, "none" no directory; lists the same, and "none" no file.
class Fleet : public Cli
{
public:
    void make_fleet()
    {
        make_world();
        for (const char *w : {"w1", "w2", "w3"}) {
            ASSERT_EQ(mkdir(path(w).c_str(), 0755), 0);
            for (const char *f : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"})
                put(std::string(w) + "/" + f, file(f));
        }
        put("w2/MAP.DAT", file("MAP.DAT").substr(0, 100));
        const std::string list = file("MAP.LST"); // one line short
        put("w2/MAP.LST", list.substr(0, list.rfind('\n', list.size() - 2) + 1));
    }
};

TEST_F(Fleet, EachWorldALineThenATotalExitTheWorst)
{
    make_fleet();
    const struct {
        Args args;
        int exit_code;
        std::vector<std::string> lines;
    } cases[] = {
        {{"check", "w1", "w3"},
         0,
         {"check w1: passed, 0 errors, 0 warnings, 1 note", "check w3: passed, 0 errors, 0 warnings, 1 note",
          "check: 2 worlds, 2 passed, 0 FAILED, 0 unreadable; 0 errors, 0 warnings, 2 notes"}},
        {{"check", "w1", "w2", "w3"},
         1,
         {"check w1: passed, 0 errors, 0 warnings, 1 note", "check w2: FAILED, 1 error, 0 warnings, 2 notes",
          "check w3: passed, 0 errors, 0 warnings, 1 note",
          "check: 3 worlds, 2 passed, 1 FAILED, 0 unreadable; 1 error, 0 warnings, 4 notes"}},
        {{"check", "none", "w2", "w1"},
         2,
         {"check none: UNREADABLE, 1 error, 0 warnings, 0 notes",
          "check w2: FAILED, 1 error, 0 warnings, 2 notes", "check w1: passed, 0 errors, 0 warnings, 1 note",
          "check: 3 worlds, 1 passed, 1 FAILED, 1 unreadable; 2 errors, 0 warnings, 3 notes"}},
        {{"lint", "w1/MAP.LST", "w2/MAP.LST"},
         1,
         {"lint w1/MAP.LST: passed, 600 lines, 0 errors, 0 warnings, 0 notes",
          "lint w2/MAP.LST: FAILED, 599 lines, 0 errors, 1 warning, 0 notes",
          "lint: 2 files, 1 passed, 1 FAILED, 0 unreadable; 0 errors, 1 warning, 0 notes"}},
        {{"lint", "--fail-on", "error", "w2/MAP.LST", "none"},
         2,
         {"lint w2/MAP.LST: passed, 599 lines, 0 errors, 1 warning, 0 notes",
          "lint none: UNREADABLE, 1 error, 0 warnings, 0 notes",
          "lint: 2 files, 1 passed, 0 FAILED, 1 unreadable; 1 error, 1 warning, 0 notes"}},
        {{"show", "w1", "w2"},
         1,
         {"show w1: passed, 100 towns, 0 posts, 100 tosses of 1, 0 errors, 0 warnings, 0 notes",
          "show w2: FAILED, 0 towns, 0 posts, 0 tosses of 1, 1 error, 0 warnings, 0 notes",
          "show: 2 worlds, 1 passed, 1 FAILED, 0 unreadable; 1 error, 0 warnings, 0 notes"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(joined(c.args));
        ProcResult r = world(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        std::string want;
        for (const std::string &l : c.lines)
            want += l + "\n";
        EXPECT_EQ(r.out, want);
        // A world that cannot be read is told on standard error too, as it is alone.
        EXPECT_EQ(r.err.find("none: no such") != std::string::npos, c.exit_code == 2) << r.err;
        // The same run for a script: one document, an array of each operand's own.
        Args js = c.args;
        js.emplace_back("--json");
        ProcResult rj = world(js);
        EXPECT_EQ(rj.exit_code, c.exit_code);
        json j = parse(rj);
        const std::string key = c.args[0] == "lint" ? "files" : "worlds";
        ASSERT_TRUE(j[key].is_array()) << rj.out;
        ASSERT_EQ(j[key].size() + 1, c.lines.size());
        long errors = 0;
        for (size_t i = 0; i < j[key].size(); i++) {
            const json &one = j[key][i];
            EXPECT_EQ(one["command"], c.args[0]);
            errors += one["errors"].get<long>();
            const std::string name = one.contains("dir") ? one["dir"] : one["file"];
            EXPECT_EQ(c.lines[i].rfind(c.args[0] + " " + name + ":", 0), 0u) << c.lines[i];
        }
        EXPECT_EQ(j["total"][key], j[key].size());
        EXPECT_EQ(j["total"]["errors"], errors);
        EXPECT_EQ(j["command"], c.args[0]);
    }
}

TEST_F(Fleet, OneOperandIsToldAsAlone)
{
    make_fleet();
    // One operand named is told as a run with none is: its findings, its own last line
    // or its own document, and no total.
    const Args runs[] = {{"check", "w2"},        {"check", "--json", "w2"},
                         {"show", "w2"},         {"show", "--json", "w2"},
                         {"lint", "w2/MAP.LST"}, {"lint", "--json", "w2/MAP.LST"}};
    for (const Args &args : runs) {
        SCOPED_TRACE(joined(args));
        ProcResult r = world(args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.out.find("total"), std::string::npos);
        if (args[1] == "--json") {
            json j = parse(r);
            EXPECT_FALSE(j.contains("worlds") || j.contains("files")) << r.out;
            EXPECT_TRUE(j["findings"].is_array());
        }
    }
    EXPECT_EQ(world({"check", "w2"}).out.rfind("Checking ", 0), 0u);
    EXPECT_NE(world({"show", "w1"}).out.find("\n100 towns, 0 posts, 100 tosses of 1\n"), std::string::npos);
    EXPECT_NE(
        world({"lint", "w2/MAP.LST"}).out.find("\nw2/MAP.LST: 599 lines, 0 errors, 1 warning, 0 notes\n"),
        std::string::npos);
    // Many lists with their values: only in a document.
    ProcResult r = world({"lint", "--values", "w1/MAP.LST", "w3/MAP.LST"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--values is for one FILE, or for many with --json"), std::string::npos);
    json j = parse(world({"lint", "--values", "--json", "w1/MAP.LST", "w3/MAP.LST"}));
    EXPECT_EQ(j["files"][1]["values"].size(), 100u);
}

} // namespace
