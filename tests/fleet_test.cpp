// Many worlds in one run of the real sagebrush-world: check, show and lint over several
// game directories or town lists, each told in a line of its own and then a total, the
// exit code the worst of them; one operand told as a run with none is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

class Fleet : public WorldDir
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
