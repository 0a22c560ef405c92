// sagebrush-world lint over town lists of every kind of fault, named or on standard
// input, and the advice it gives: each finding where it lies, the conversion it tells
// safe to run twice, and what fails the exit code.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

// Each test puts a town list in the fixture's directory, runs the program on it, and compares exit
// code, text output and JSON with what is expected. The first test is a table of one list per
// fault, and the later ones take up a final Ctrl-Z, the value table, file names, the conversion
// advice and the exit threshold. The class adds nothing to WorldDir; it only gives these tests
// their suite name.
class Lint : public WorldDir
{
};

struct LintCase {
    const char *name;
    std::string list;
    int exit_code;
    // When this is empty the findings must be empty too, so the three fields below go unchecked. A
    // list that exits 0 but still draws a note needs its code here.
    const char *code; // a finding expected ("" for none at all)
    long line;        // its line, or -1 for none
    // LONG_MIN marks "none" because 0 and -1 are both stored values that some cases expect.
    long value;       // its stored value, or LONG_MIN for none
    const char *says; // a piece of its message
};

TEST_F(Lint, LintFindings)
{
    // The digits are characters 256 and 257, past the last one that counts, so the stored value is
    // 0. The case with 254 x's and a 7 is the other side of the limit: its digit is the 255th and
    // draws no finding.
    std::string long_line = std::string(255, 'x') + "12";
    std::string ctrl_z = demo_lines(11) + "\x1a" + demo_map_lst().substr(demo_lines(11).size());
    // Stored values are the low 16 bits, signed: 40000 - 65536 = -25536, 70000 - 65536 = 4464, and
    // 2147483647 ends in sixteen one bits, giving -1. One more than that is a different finding
    // and stores 0. In the short list, 62 lines fill ten towns and two elements of town 11, hence
    // zeros from element 3 on.
    const std::vector<LintCase> cases = {
        {"demo", demo_map_lst(), 0, "", -1, LONG_MIN, ""},
        {"LF only", demo_lf_only(), 1, "lf-line-ends", -1, LONG_MIN, "sees 1 line"},
        {"LF only: towns", demo_lf_only(), 1, "lf-line-ends", -1, LONG_MIN, "towns 2 to 100 get six zeros"},
        {"LF only: conversion", demo_lf_only(), 1, "lf-line-ends", -1, LONG_MIN, "sed -i"},
        {"one stray LF", demo_with(20, "12\n34"), 1, "lf-line-ends", -1, LONG_MIN, "1 line end is LF alone"},
        {"short", demo_lines(62), 1, "short", -1, LONG_MIN,
         "62 lines, fewer than 600: town 11 gets 0 for elements 3 to 6, and towns 12 to 100 get six zeros"},
        {"599 lines", demo_lines(599), 1, "short", -1, LONG_MIN,
         "599 lines, fewer than 600: town 100 gets 0 for element 6"},
        {"LF only: line 1 as read", demo_lf_only(), 1, "dropped", 1, 0,
         "\"75\\nsouth trail to 2\\neast\"... is read as"},
        {"empty", "", 1, "short", -1, LONG_MIN, "towns 1 to 100 get six zeros"},
        {"Ctrl-Z", ctrl_z, 1, "ctrl-z", 12, LONG_MIN, "never read"},
        {"long line", demo_with(9, long_line), 1, "long-line", 9, 0, "after the 255th"},
        {"a digit as the 256th character", demo_with(9, std::string(255, 'x') + "1"), 1, "long-line", 9, 0,
         "256 characters long"},
        {"digits up to the 255th count", demo_with(9, std::string(254, 'x') + "7"), 0, "", -1, LONG_MIN, ""},
        {"40000", demo_with(3, "40000"), 1, "wraps", 3, -25536, "above 32,767"},
        {"70000", demo_with(4, "70000"), 1, "wraps", 4, 4464, "stored as 4464"},
        {"32767 stays", demo_with(4, "32767"), 0, "", -1, LONG_MIN, ""},
        {"2147483648", demo_with(5, "2147483648"), 1, "too-large", 5, 0, "2,147,483,647"},
        {"2147483647", demo_with(5, "2147483647"), 1, "wraps", 5, -1, "stored as -1"},
        {"a sign", demo_with(6, "trail -5"), 1, "dropped", 6, 5, "\"-5\" is read as 5"},
        {"a decimal point", demo_with(7, "1.5"), 1, "dropped", 7, 15, "\"1.5\" is read as 15"},
        {"a thousands comma", demo_with(8, "1,234"), 1, "dropped", 8, 1234, "\"1,234\" is read as 1234"},
        {"letters between digits", demo_with(8, "x1y2"), 1, "dropped", 8, 12, "\"1y2\" is read as 12"},
        {"leading zeros are fine", demo_with(8, "007"), 0, "", -1, LONG_MIN, ""},
        {"lines after 600", demo_map_lst() + "1\r\n2\r\n", 0, "after-600", 601, LONG_MIN, "2 lines"},
        {"one line after 600", demo_map_lst() + "1\r\n", 0, "after-600", 601, LONG_MIN,
         "the 1 line from here on is never read"},
        {"LF alone after 600", demo_map_lst() + "1\n2\n3\n", 0, "after-600", 601, LONG_MIN, "1 line"},
        {"converted twice", demo_with(10, "7\r"), 1, "cr-cr-lf", -1, LONG_MIN,
         "1 line end in the 600 lines read is CR CR LF"},
        {"CR CR LF after line 600 is never read", demo_with(600, "7\r"), 0, "after-600", 601, LONG_MIN, ""},
        {"no digit", demo_with(10, "none here"), 0, "no-digit", 10, 0, "no digit"},
        {"an empty line is no list converted twice", demo_with(10, ""), 0, "no-digit", 10, 0, "no digit"},
    };
    for (const LintCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_map_lst(c.list);
        ProcResult text = world({"lint"});
        EXPECT_EQ(text.exit_code, c.exit_code) << text.out << text.err;
        // The same list is linted again for JSON; the exit code is checked on the text run alone.
        json j = parse(world({"lint", "--json"}));
        if (!*c.code) {
            EXPECT_TRUE(j["findings"].empty()) << j.dump(1);
            continue;
        }
        // Other codes may be present as well: the LF-only list gives both lf-line-ends and
        // dropped. The count is asserted because found[0] is read next, and a failure here ends
        // the whole test, not just this case.
        std::vector<json> found = with_code(j, c.code);
        ASSERT_EQ(found.size(), 1u) << j.dump(1);
        const json &f = found[0];
        if (c.line >= 0) {
            EXPECT_EQ(f["line"], c.line);
            if (c.line <= 600) {
                EXPECT_EQ(f["town"], (c.line - 1) / 6 + 1);
                EXPECT_EQ(f["element"], (c.line - 1) % 6 + 1);
            }
        } else {
            // A finding about the whole list must leave the key out, not carry a placeholder
            // number.
            EXPECT_FALSE(f.contains("line"));
        }
        if (c.value != LONG_MIN) {
            EXPECT_EQ(f["value"], c.value);
        }
        EXPECT_NE(f["message"].get<std::string>().find(c.says), std::string::npos) << f.dump();
        // The text form names the file and, where there is one, the line.
        std::string where = "MAP.LST" + (c.line >= 0 ? ":" + std::to_string(c.line) : std::string()) + ": ";
        EXPECT_NE(text.out.find(where), std::string::npos) << text.out;
    }
}

// A Ctrl-Z as the last byte is an end-of-file mark: nothing after it is lost.
TEST_F(Lint, LintTakesAFinalCtrlZAsTheEnd)
{
    write_map_lst(demo_map_lst() + "\x1a");
    ProcResult r = world({"lint"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Cut to two towns, the list must give "short" and nothing else, so the closing mark draws no
    // ctrl-z finding of its own.
    write_map_lst(demo_lines(12) + "\x1a");
    json j = parse(world({"lint", "--json"}));
    ASSERT_EQ(j["findings"].size(), 1u) << j.dump(1);
    EXPECT_EQ(j["findings"][0]["code"], "short");
}

TEST_F(Lint, LintValuesTable)
{
    put("map.lst", demo_with(2, "40000"));
    ProcResult r = world({"lint", "--values"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("   1       75 -25536      0     90   2631      7\n"), std::string::npos) << r.out;
    // A file named on the command line.
    put("other.lst", demo_lines(6));
    json j = parse(world({"lint", "other.lst", "--json", "--values"}));
    EXPECT_EQ(j["file"], "other.lst");
    EXPECT_EQ(j["lines"], 6);
    EXPECT_EQ(j["values"][0], json({75, 2, 0, 90, 2631, 7}));
    // The array counts from 0, so this is town 2, for which the six-line file has nothing.
    EXPECT_EQ(j["values"][1], json({0, 0, 0, 0, 0, 0}));
}

// The tool opens exactly the file it is given: no device names, no backslash paths.
TEST_F(Lint, LintOpensExactlyTheFileNamed)
{
    for (const char *name : {"nul.lst", "NUL", "a\\b.lst", "con"}) {
        SCOPED_TRACE(name);
        put(name, demo_map_lst());
        ProcResult r = world({"lint", name});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(name) + ": 600 lines, 0 errors, 0 warnings, 0 notes\n");
    }
    // This name was not created above, so it must fail as a missing file and not open as a device.
    // Exit code 2 keeps that apart from the 1 that findings give.
    ProcResult r = world({"lint", "Nul.Txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "sagebrush-world: Nul.Txt: no such file\n");
    // Standard input, by name.
    ProcOptions o;
    o.dir = dir;
    o.program = SB_WORLD;
    o.args = {"lint", "-"};
    r = run_pipe(o, demo_lf_only());
    EXPECT_EQ(r.exit_code, 1);
    // With standard input there is no file to edit in place, so the advice drops both -i and the
    // file name.
    EXPECT_NE(r.out.find("convert with: sed 's/\\r*$/\\r/'\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-: 1 line,"), std::string::npos) << r.out;
}

// The conversion the tool advises is safe to run twice; the one it replaces is found.
TEST_F(Lint, ConversionAdviceIsSafeAndAListConvertedTwiceIsFound)
{
    // The space in the name makes the advised command need quotes when lint runs from the parent
    // directory.
    const std::string sub = dir + "/my game";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    write_file(sub + "/map.lst", demo_lf_only());
    // The command lint gives, pasted into a shell where lint was run, twice.
    for (const std::string &where : {sub, dir}) {
        SCOPED_TRACE(where);
        // The round before left the list converted, so each round starts again from LF alone.
        write_file(sub + "/map.lst", demo_lf_only());
        std::vector<std::string> args = {"lint"};
        if (where == dir)
            args.push_back("my game/map.lst");
        json j = parse(run_world(where, {"lint", "--json", args.size() > 1 ? args[1] : "map.lst"}));
        ProcResult text = run_world(where, args);
        std::string msg = with_code(j, "lf-line-ends").at(0)["message"];
        // The prefix is 14 characters long, and everything after it is taken as the command, so
        // the message must end with it.
        std::string cmd = msg.substr(msg.find("convert with: ") + 14);
        EXPECT_EQ(cmd,
                  where == dir ? "sed -i 's/\\r*$/\\r/' 'my game/map.lst'" : "sed -i 's/\\r*$/\\r/' map.lst");
        EXPECT_NE(text.out.find(where == dir ? "my game/map.lst: error:" : "map.lst: error:"),
                  std::string::npos);
        // The pattern takes in any CRs already before the line end and puts back one, so the
        // second run changes nothing.
        std::string sh = "cd '" + where + "' && " + cmd + " && " + cmd;
        ASSERT_EQ(system(sh.c_str()), 0) << sh;
        EXPECT_EQ(read_file(sub + "/map.lst"), demo_map_lst());
        EXPECT_EQ(run_world(where, args).exit_code, 0);
    }
    // The old advice, run twice.
    write_file(sub + "/map.lst", demo_lf_only());
    // This pattern only appends, so the second run leaves CR CR LF.
    std::string sh = "cd '" + sub + "' && sed -i 's/$/\\r/' map.lst && sed -i 's/$/\\r/' map.lst";
    ASSERT_EQ(system(sh.c_str()), 0);
    ProcResult r = run_world(sub, {"lint"});
    EXPECT_EQ(r.exit_code, 1);
    // Each CR CR LF counts as two line ends to the reader, the second closing an empty line, so
    // the 600 lines read cover only 300 lines of the file.
    EXPECT_NE(r.out.find("map.lst: error: 300 line ends in the 600 lines read are CR CR LF, as in a list "
                         "converted to CR LF "
                         "twice"),
              std::string::npos)
        << r.out;
    // A directory named on the command line names its files.
    r = run_world(dir, {"check", "my game"});
    EXPECT_NE(r.out.find("my game/MAP.DAT: error: no such file"), std::string::npos) << r.out;
}

TEST_F(Lint, WhatFailsTheExitCodeIsAnOption)
{
    write_map_lst(demo_with(8, "1,234"));
    // The dropped comma is a warning: it fails by default and at "warning" or "note", but not at
    // "error". The option may stand before or after the command, with a space or an equals sign.
    const struct {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{"lint"}, 1},
        {{"lint", "--fail-on", "error"}, 0},
        {{"--fail-on=error", "lint"}, 0},
        {{"lint", "--fail-on", "warning"}, 1},
        {{"lint", "--fail-on", "note"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(world(c.args).exit_code, c.exit_code);
    }
    // A line after 600 is only a note, so it passes by default and fails only when notes are asked
    // to count.
    write_map_lst(demo_map_lst() + "12\r\n");
    EXPECT_EQ(world({"lint"}).exit_code, 0);
    EXPECT_EQ(world({"lint", "--fail-on", "note"}).exit_code, 1);
}

} // namespace
