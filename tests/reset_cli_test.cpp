// The reset's command line by both its names, sagebrush-reset and sagebrush-world
// reset: its own words for each wrong command line, told with the usage line that the
// tool's usage shows for reset, its help and version, and the options of the tool
// given before the command. No run here can reset anything: the directory is empty
// and no sagebrush-init is on the PATH.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/gamedir.h"
#include "tests/support/proc.h"

namespace
{

using nlohmann::json;
using Args = std::vector<std::string>;

std::string joined(const Args &args)
{
    return ::testing::PrintToString(args);
}

class ResetCli : public GameDir
{
protected:
    // The link beside the tool, as the build makes it and the package installs it.
    static std::string link()
    {
        const std::string world = SB_WORLD;
        return world.substr(0, world.rfind('/') + 1) + "sagebrush-reset";
    }
    ProcResult run(const std::string &program, const Args &args) const
    {
        ProcOptions o;
        o.dir = dir;
        o.program = program;
        o.args = args;
        o.env = {"PATH=" + dir};
        o.stderr_apart = true;
        o.timeout_ms = 30000;
        return run_pipe(o, "");
    }
    // The reset by one of its names: by_link, or the tool with reset first.
    ProcResult reset(bool by_link, const Args &args) const
    {
        Args all = by_link ? Args{} : Args{"reset"};
        all.insert(all.end(), args.begin(), args.end());
        return run(by_link ? link() : SB_WORLD, all);
    }
    // What follows "sagebrush-world reset" in the tool's own usage.
    std::string synopsis() const
    {
        const std::string err = run(SB_WORLD, {}).err, line = "sagebrush-world reset ";
        const size_t at = err.find(line);
        EXPECT_NE(at, std::string::npos) << err;
        return at == std::string::npos ? ""
                                       : err.substr(at + line.size(), err.find('\n', at) - at - line.size());
    }
};

TEST_F(ResetCli, EachWrongCommandLineIsToldInTheResetsWordsWithItsUsage)
{
    const struct {
        Args args;
        std::string message; // after "PROGRAM: "
    } cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"-"}, "unknown option: -"},
        {{"--json=1"}, "unknown option: --json=1"},
        {{"--fail-on", "note"}, "unknown option: --fail-on"},
        {{"--bogus", "--help"}, "unknown option: --bogus"}, // the first fault, left to right
        {{"a", "b"}, "one directory only"},
        {{"--", "a", "b"}, "one directory only"},
        {{""}, "an empty directory name (is a variable unset?)"},
        {{"--to"}, "--to needs a folder"},
        {{"--to="}, "--to needs a folder"},
        {{"--to", "a", "--to=b"}, "--to is given more than once"},
        {{"--keep"}, "--keep needs a number"},
        {{"--keep-days="}, "--keep-days needs a number"},
        {{"--keep", "0"}, "--keep wants a whole number from 1 to 1000000: '0'"},
        {{"--keep-days", "0x3"}, "--keep-days wants a whole number from 1 to 1000000: '0x3'"},
        {{"--keep", "1000001"}, "--keep wants a whole number from 1 to 1000000: '1000001'"},
        {{"--keep", "--dry-run"}, "--keep wants a whole number from 1 to 1000000: '--dry-run'"},
        {{"--keep=1", "--keep", "2"}, "--keep is given more than once"},
        {{"--keep-days", "1", "--keep", "1", "--keep-days", "1"}, "--keep-days is given more than once"},
        // Read whole, then refused by the reset itself: the same usage under it.
        {{"nowhere"}, "nowhere: no such directory"},
        {{"--dry-run", "--keep", "010", "--", "-d"}, "-d: no such directory"},
    };
    const std::string tail = " " + synopsis() + "\n";
    for (bool by_link : {true, false}) {
        const std::string prog = by_link ? "sagebrush-reset" : "sagebrush-world";
        const std::string usage = "usage: " + prog + (by_link ? "" : " reset") + tail;
        for (const auto &c : cases) {
            SCOPED_TRACE(prog + " " + joined(c.args));
            ProcResult r = reset(by_link, c.args);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, prog + ": " + c.message + "\n" + usage);
            Args with_json = c.args;
            with_json.insert(with_json.begin(), "--json");
            r = reset(by_link, with_json);
            EXPECT_EQ(r.exit_code, 2);
            json j = json::parse(r.out, nullptr, false);
            ASSERT_FALSE(j.is_discarded()) << r.out;
            EXPECT_EQ(j, json({{"command", "reset"}, {"usage", c.message}, {"errors", 1}, {"exit", 2}}));
        }
    }
}

TEST_F(ResetCli, HelpAndVersionByEitherName)
{
    const std::string version = run(SB_WORLD, {"--version"}).out; // "sagebrush-world N\n"
    ASSERT_EQ(version.rfind("sagebrush-world ", 0), 0u) << version;
    const std::string tail = " " + synopsis() + "\n";
    for (bool by_link : {true, false}) {
        const std::string prog = by_link ? "sagebrush-reset" : "sagebrush-world";
        for (const Args &args : {Args{"--help"}, Args{"-h"}, Args{".", "--help", "--bogus"}}) {
            SCOPED_TRACE(prog + " " + joined(args));
            ProcResult r = reset(by_link, args);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.err, "");
            const std::string usage = "usage: " + prog + (by_link ? "" : " reset") + tail;
            ASSERT_EQ(r.out.rfind(usage + "Lints the town list, snapshots the world", 0), 0u) << r.out;
            EXPECT_TRUE(r.out.ends_with("6 check. See sagebrush-reset(1).\n")) << r.out;
        }
        ProcResult r = reset(by_link, {"--version"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, prog + version.substr(version.find(' ')));
    }
}

// A --json read as an option's value still asks for the document, as it always has:
// whatever the words, a script that gave --json gets one.
TEST_F(ResetCli, AJsonTakenAsAValueStillAsksForTheDocument)
{
    for (bool by_link : {true, false}) {
        SCOPED_TRACE(by_link);
        ProcResult r = reset(by_link, {"--to", "--json", "nowhere"});
        EXPECT_EQ(r.exit_code, 2);
        json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
        EXPECT_EQ(j["usage"], "nowhere: no such directory");
        // After "--" it is the directory's name, and asks for nothing.
        r = reset(by_link, {"--", "--json"});
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(": --json: no such directory\n"), std::string::npos) << r.err;
    }
}

// The tool's own options may stand before the command; reset is still found, and
// reads them in its own words.
TEST_F(ResetCli, TheToolsOptionsBeforeTheCommand)
{
    const std::string usage = "usage: sagebrush-world reset " + synopsis() + "\n";
    ProcResult r = run(SB_WORLD, {"--help", "reset"});
    EXPECT_EQ(r.out.rfind(usage + "Lints the town list", 0), 0u) << r.out;
    r = run(SB_WORLD, {"--fail-on", "note", "reset"});
    EXPECT_EQ(r.err, "sagebrush-world: unknown option: --fail-on\n" + usage);
    r = run(SB_WORLD, {"--json", "reset", "a", "b"});
    EXPECT_EQ(json::parse(r.out, nullptr, false)["usage"], "one directory only") << r.out;
    r = run(SB_WORLD, {"--", "reset", "nowhere"});
    EXPECT_EQ(r.err, "sagebrush-world: nowhere: no such directory\n" + usage);
    // Not the command: the value of --fail-on, or a word after another command.
    r = run(SB_WORLD, {"--fail-on", "reset"});
    EXPECT_EQ(
        r.err.substr(0, r.err.find('\n')),
        "sagebrush-world: a command is needed: lint, show, check, snapshot, snapshots, restore, diff or "
        "reset");
    r = run(SB_WORLD, {"lint", "reset"});
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "sagebrush-world: reset: no such file") << r.err;
}

} // namespace
