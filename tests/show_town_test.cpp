// show of one town and the JSON form of the records, run as the tool is: the post
// shown is the one that town's own flag and number name, never one that a town
// without a post keeps from an earlier one, and every field is put by its name with
// the value its kind reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "data/gamefiles.h"
#include "data/records.h"
#include "tests/support/gamedir.h"

namespace
{

using nlohmann::json;

class ShowTown : public GameDir
{
protected:
    void SetUp() override
    {
        GameDir::SetUp();
        // Town 3 has post 1; town 4 has none, but keeps the post number and kind of the
        // town before it, as a run leaves them; town 5 has post 2.
        std::vector<TownRec> towns(TOWN_COUNT);
        for (size_t i = 0; i < towns.size(); i++) {
            towns[i] = TownRec{};
            pstr_set(towns[i].NameA, "Unknown");
            pstr_set(towns[i].NameB, "Dusty The Kid");
            towns[i].MapValues[0] = static_cast<int16_t>(i + 1);
        }
        towns[2].HasPost = 1;
        towns[2].PostNo = 1;
        towns[2].PostKind = 2;
        towns[3].PostNo = 1;
        towns[3].PostKind = 2;
        towns[3].MapValues[5] = -5;
        towns[3].Spare = 0xEF;
        towns[3].Toss = 1;
        towns[4].HasPost = 1;
        towns[4].PostNo = 2;
        towns[4].PostKind = 1;
        std::string map(sizeof(TownRec), '\0'), post(sizeof(PostRec), '\0');
        for (const TownRec &t : towns)
            map.append(reinterpret_cast<const char *>(&t), sizeof t);
        for (int p = 1; p <= 2; p++) {
            PostRec r{};
            pstr_set(r.PostName, "Unknown");
            r.PostValues[0] = 10 * p;
            r.PostValues[1] = -1;
            r.PostValues[2] = 0x10000;
            post.append(reinterpret_cast<const char *>(&r), sizeof r);
        }
        put("MAP.DAT", map);
        put("POST.DAT", post);
        put("DUSTY.DAT", "50000\r\n");
        put("PLAYERS.DAT", "");
    }

    ProcResult show(const std::vector<std::string> &args) const
    {
        ProcOptions o;
        o.dir = dir;
        o.program = SB_WORLD;
        o.args = args;
        o.timeout_ms = 20000;
        o.stderr_apart = true;
        return run_pipe(o, "");
    }
};

TEST_F(ShowTown, APostIsThatOfTheTownsOwnFlagNeverOneKeptFromAnEarlierTown)
{
    struct Case {
        const char *town;
        std::vector<int> posts; // shown, by number
        const char *text;       // a line the text form holds
    };
    const std::vector<Case> cases = {
        {"3", {1}, "\n   3       3      0      0      0      0      0     1    2    0\n"},
        {"3", {1}, "\n   1    3      10     -1  65536\n"},
        {"4", {}, "\ntown 4 has no post\n"},
        {"5", {2}, "\n   2    5      20     -1  65536\n"},
    };
    for (const Case &c : cases) {
        ProcResult r = show({"--json", "show", "--town", c.town});
        ASSERT_EQ(r.exit_code, 0) << c.town << r.err;
        json j = json::parse(r.out);
        std::vector<int> shown;
        for (const json &p : j["posts"])
            shown.push_back(p["post"].get<int>());
        EXPECT_EQ(shown, c.posts) << "town " << c.town;
        r = show({"show", "--town", c.town});
        EXPECT_NE(r.out.find(c.text), std::string::npos) << "town " << c.town << ":\n" << r.out;
    }
}

TEST_F(ShowTown, ATownPastTheWholeRecordsIsToldAndShowsNothing)
{
    put("MAP.DAT", file("MAP.DAT").substr(0, 51 * sizeof(TownRec)));
    ProcResult r = show({"show", "--town", "60"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("MAP.DAT: has no town 60\n"), std::string::npos) << r.err;
}

TEST_F(ShowTown, EveryFieldIsPutByItsNameWithTheValueItsKindReads)
{
    ProcResult r = show({"--json", "show", "--town", "4"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    json j = json::parse(r.out);
    ASSERT_EQ(j["towns"].size(), 1u);
    EXPECT_EQ(j["towns"][0], json::parse(R"({"town": 4, "MapValues": [4, 0, 0, 0, 0, -5], "NameA": "Unknown",
        "NameB": "Dusty The Kid", "HasPost": 0, "PostNo": 1, "Spare": 239, "Toss": 1, "PostKind": 2,
        "post": null})"));
    r = show({"--json", "show", "--town", "5"});
    j = json::parse(r.out);
    ASSERT_EQ(j["posts"].size(), 1u);
    EXPECT_EQ(j["posts"][0],
              json::parse(R"({"post": 2, "town": 5, "PostName": "Unknown", "PostValues": [20, -1, 65536]})"));
}

} // namespace
