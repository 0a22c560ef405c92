// The kinds of finding as scripts see them: which code each command gives a file it
// cannot read, and so which exit status, from the real tool; and the manual page's
// list and the schema's codes, both made by the build, against the table itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"
#include "tests/support/proc.h"
#include "tests/support/schema.h"
#include "tests/support/worldrun.h"
#include "world/findingcodes.h"

namespace
{

using nlohmann::json;

class Findings : public GameDir
{
public:
    ProcResult world(const std::vector<std::string> &args) const { return run_world(dir, args); }
};

// A file that is not there is "missing" to check, which goes on with the rest of the
// world, and "unreadable" to lint and show, which have nothing to tell without it;
// only "unreadable" makes the exit status 2, not even a restore cut short.
TEST_F(Findings, AFileNotReadIsMissingOrUnreadableAsTheCommandNeedsIt)
{
    struct Row {
        std::vector<std::string> args;
        const char *code, *file;
        int exit;
    };
    const Row rows[] = {
        {{"lint", "--json", "NONE.LST"}, "unreadable", "NONE.LST", 2},
        {{"lint", "--json", "game"}, "unreadable", "game", 2},
        {{"show", "--json", "game"}, "unreadable", "game/MAP.DAT", 2},
        {{"check", "--json", "game"}, "missing", "game/MAP.DAT", 1},
        {{"check", "--json", "game/MAP.LST"}, "unreadable", "game/MAP.LST", 2},
        {{"check", "--json", "none"}, "unreadable", "none", 2},
        {{"check", "--json", "cut"}, "cut-restore", "cut/.sagebrush-restoring", 1}, // an error, not trouble
    };
    ASSERT_EQ(mkdir(path("game").c_str(), 0755), 0);
    write_file(path("game/MAP.LST"), demo_map_lst());
    ASSERT_EQ(mkdir(path("cut").c_str(), 0755), 0);
    write_file(path("cut/.sagebrush-restoring"), "");
    for (const Row &row : rows) {
        ProcResult r = world(row.args);
        SCOPED_TRACE(row.args[0] + " " + row.args.back());
        EXPECT_EQ(r.exit_code, row.exit) << r.out << r.err;
        json j = json::parse(r.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r.out;
        bool told = false;
        for (const json &f : j["findings"])
            told |= f["code"] == row.code && f["file"] == row.file && f["severity"] == "error";
        EXPECT_TRUE(told) << j.dump(1);
    }
}

// Both are made from the table when the tool is built; a kind left out of either, or
// told with another severity, would mislead every script and reader.
TEST_F(Findings, TheManualPageAndTheSchemaListEveryKindOfTheTable)
{
    const std::string page = read_file(SB_MANPAGE);
    const json schema = json::parse(read_file(SB_SCHEMA));
    const json &finding = schema["$defs"]["finding"];
    std::vector<std::string> codes;
    for (const FindingKind &k : FINDING_KINDS) {
        SCOPED_TRACE(k.name);
        size_t at = page.find(".It Li " + std::string(k.name) + "\n");
        ASSERT_NE(at, std::string::npos);
        const std::string said = page.substr(at, page.find(".It", at + 1) - at);
        const char *severity = k.severity == SEV_ERROR     ? "error"
                               : k.severity == SEV_WARNING ? "warning"
                                                           : "note";
        EXPECT_NE(said.find(std::string(severity) + ", told by "), std::string::npos) << said;
        EXPECT_EQ(said.find("exit status is then 2") != std::string::npos, k.trouble) << said;
        EXPECT_NE(said.find(k.meaning), std::string::npos) << said;
        std::string commands = k.commands;
        for (size_t from = 0, to; from < commands.size(); from = to + 2) {
            to = std::min(commands.find(", ", from), commands.size());
            const std::string command = commands.substr(from, to - from);
            EXPECT_TRUE(said.find(" " + command + " ") != std::string::npos ||
                        said.find(" " + command + ";") != std::string::npos ||
                        said.find(" " + command + ".") != std::string::npos)
                << command << " in " << said;
        }
        codes.emplace_back(k.name);
        bool paired = false;
        for (const json &rule : finding["allOf"])
            for (const json &code : rule["then"]["properties"]["code"]["enum"])
                paired |= code == k.name && rule["if"]["properties"]["severity"]["const"] == severity;
        EXPECT_TRUE(paired) << finding["allOf"].dump(1);
    }
    EXPECT_EQ(finding["properties"]["code"]["enum"], json(codes));
}

} // namespace
