// The schema of the tool's JSON documents against documents of the real tool, over a
// world the real sagebrush-init made: each is taken as printed, and refused once a key
// it does not list is added at any level of it, or a finding's code or severity is
// not the table's. The suite's other runs have their documents checked as they go
// (tests/support/schema.h); this shows that the check can fail.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"
#include "tests/support/proc.h"
#include "tests/support/schema.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

class Schema : public GameDir
{
public:
    void SetUp() override
    {
        GameDir::SetUp();
        write_map_lst();
        ProcResult r = run_pipe(run_options("12:34:56.78"), "y");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        ASSERT_EQ(mkdir((dir + "/other").c_str(), 0755), 0);
        write_file(dir + "/other/MAP.LST", "1\n2\n");
    }
    json document(const std::vector<std::string> &args) const
    {
        ProcResult r = run_world(dir, args);
        json j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
        return j;
    }
};

// Each row: a run, and a place in its document (a JSON pointer) that holds an object.
struct Place {
    std::vector<std::string> args;
    const char *at;
};

TEST_F(Schema, TakesEachDocumentAndRefusesAKeyItDoesNotListAtAnyLevel)
{
    const Place places[] = {
        {{"lint", "--json", "--values", "other/MAP.LST"}, ""},
        {{"lint", "--json", "other/MAP.LST"}, "/findings/0"},
        {{"lint", "--json", "MAP.LST", "other/MAP.LST"}, "/total"},
        {{"lint", "--json", "MAP.LST", "other/MAP.LST"}, "/files/1"},
        {{"show", "--json", "."}, "/towns/0"},
        {{"show", "--json", "."}, "/summary"},
        {{"show", "--json", "other"}, "/findings/0"},
        {{"check", "--json", "."}, ""},
        {{"check", "--json", ".", "other"}, "/worlds/1/findings/0"},
        {{"diff", "--json", ".", "other"}, "/files/0"},
        {{"diff", "--json", ".", "other"}, "/files/0/a"},
        {{"snapshots", "--json", "."}, ""},
        {{"restore", "--json", "latest", "."}, ""},
        {{"check", "--json", "--fail-on", "never", "."}, ""},
    };
    std::vector<std::pair<std::string, std::string>> docs;
    for (const Place &p : places) {
        json j = document(p.args);
        std::string label;
        for (const std::string &a : p.args)
            label += " " + a;
        label += " at " + std::string(p.at) + "/";
        ASSERT_TRUE(j.contains(json::json_pointer(p.at))) << label << "\n" << j.dump(1);
        docs.emplace_back("as printed:" + label, j.dump());
        j[json::json_pointer(p.at)]["undocumented"] = 1;
        docs.emplace_back("one key more:" + label, j.dump());
    }
    std::string said = schema_complaints(docs);
    for (const auto &[label, doc] : docs) {
        bool refused = said.find(label + ":") != std::string::npos;
        EXPECT_EQ(refused, label.starts_with("one key more")) << label << "\n" << said;
    }
}

TEST_F(Schema, RefusesACodeOrASeverityThatIsNotTheTables)
{
    json j = document({"check", "--json", "other"});
    ASSERT_EQ(j["findings"][0]["code"], "missing") << j.dump(1);
    json unknown = j, other_severity = j, other_code = j;
    unknown["findings"][0]["code"] = "no-such-code";
    other_severity["findings"][0]["severity"] = "note";
    other_code["findings"][0]["code"] = "players-size"; // a note, where the finding is an error
    std::string said = schema_complaints({{"as printed", j.dump()},
                                          {"unknown", unknown.dump()},
                                          {"severity", other_severity.dump()},
                                          {"code", other_code.dump()}});
    EXPECT_EQ(said.find("as printed:"), std::string::npos) << said;
    for (const char *label : {"unknown:", "severity:", "code:"})
        EXPECT_NE(said.find(label), std::string::npos) << label << "\n" << said;
}

} // namespace
