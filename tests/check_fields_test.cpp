// check's rules for each record field, as the field table gives them, in process over
// real files: one
// wrong byte is one finding naming the field and its offset in the file, a field that
// holds only with its flag is checked after the flag, and no byte that the run never
// assigns is looked at.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/records.h"
#include "tests/support/files.h"
#include "world/world.h"

namespace
{

// A world as a run leaves it: posts in towns 1 and 5, MAP.LST not there.
struct Records {
    std::vector<TownRec> towns;
    std::vector<PostRec> posts;
};

Records good_world()
{
    Records r;
    r.towns.resize(TOWN_COUNT);
    for (TownRec &t : r.towns) {
        t = TownRec{};
        pstr_set(t.NameA, "Unknown");
        pstr_set(t.NameB, "Dusty The Kid");
    }
    for (int no : {1, 5}) {
        TownRec &t = r.towns[no - 1];
        t.HasPost = 1;
        t.PostNo = static_cast<int16_t>(r.posts.size() + 1);
        t.PostKind = static_cast<int16_t>(r.posts.size() + 1);
        PostRec p{};
        pstr_set(p.PostName, "Unknown");
        p.PostValues[0] = 1;
        p.PostValues[1] = 30000;
        p.PostValues[2] = 77;
        r.posts.push_back(p);
    }
    return r;
}

template <class Rec> std::string file_of(const std::vector<Rec> &recs)
{
    std::string s(sizeof(Rec), '\x5a'); // record 0, never written: anything
    for (const Rec &r : recs)
        s.append(reinterpret_cast<const char *>(&r), sizeof r);
    return s;
}

// The record files' findings, one line each: code, field, offset, found, expected; of
// the world written to a directory of its own and loaded as check loads it.
std::vector<std::string> record_findings(const Records &r)
{
    const std::string dir = make_temp_dir();
    EXPECT_FALSE(dir.empty());
    write_file(dir + "/DUSTY.DAT", "50000\r\n");
    write_file(dir + "/PLAYERS.DAT", "");
    write_file(dir + "/MAP.DAT", file_of(r.towns));
    write_file(dir + "/POST.DAT", file_of(r.posts));
    GameFiles g;
    load_game_dir(g, dir, true);
    rm_tree(dir);
    std::vector<std::string> out;
    for (const Finding &f : check_world(g)) {
        if (f.file != dir + "/MAP.DAT" && f.file != dir + "/POST.DAT")
            continue;
        std::string line = std::string(finding_kind(f.code).name) + " " + f.field + " " +
                           std::to_string(f.offset) + " " + f.found + " / " + f.expected;
        if (f.element >= 0)
            line += " #" + std::to_string(f.element);
        out.push_back(line);
    }
    return out;
}

TEST(CheckFields, EachWrongFieldIsOneFindingAtItsOffsetAndUnassignedBytesAreNeverLooked)
{
    struct Case {
        const char *name;
        std::function<void(Records &)> change;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"as a run leaves it", [](Records &) {}, {}},
        {"junk in every byte the run never assigns",
         [](Records &r) {
             for (TownRec &t : r.towns) {
                 std::memset(t.NameA.ch + 7, 0xAB, sizeof t.NameA.ch - 7);
                 std::memset(t.NameB.ch + 13, 0xCD, sizeof t.NameB.ch - 13);
                 t.Spare = 0xEF;
                 if (t.HasPost == 0)
                     t.PostNo = t.PostKind = -7;
             }
             for (PostRec &p : r.posts)
                 std::memset(p.PostName.ch + 7, 0x99, sizeof p.PostName.ch - 7);
         },
         {}},
        {"a letter of NameA",
         [](Records &r) { r.towns[1].NameA.ch[3] = 'X'; },
         {"name NameA 186 \"UnkXown\" / \"Unknown\""}},
        {"NameB's length byte past its room",
         [](Records &r) { r.towns[2].NameB.len = 40; },
         {"name NameB 300 length 40 / \"Dusty The Kid\""}},
        {"a post flag of 2: its post kind is not looked at",
         [](Records &r) {
             r.towns[3].HasPost = 2;
             r.towns[3].PostKind = 9;
         },
         {"has-post HasPost 418 2 / 0 or 1"}},
        {"a post kind and a toss wrong in one town: the kind with its flag, first",
         [](Records &r) {
             r.towns[4].PostKind = 3;
             r.towns[4].Toss = 2;
         },
         {"post-kind PostKind 508 3 / 1 or 2", "toss Toss 507 2 / 0 or 1"}},
        {"a toss of 1 and a post kind of 2 are right",
         [](Records &r) {
             r.towns[9].Toss = 1;
             r.towns[0].PostKind = 2;
         },
         {}},
        {"a post value past 16 bits",
         [](Records &r) { r.posts[1].PostValues[1] = 0x10064; },
         {"post-value PostValues[1] 127 65636 (upper 16 bits not 0) / 1 to 30000 #2"}},
        {"a post value of 0 and one of 30001",
         [](Records &r) {
             r.posts[0].PostValues[2] = 0;
             r.posts[1].PostValues[0] = 30001;
         },
         {"post-value PostValues[2] 86 0 / 1 to 30000 #3",
          "post-value PostValues[0] 123 30001 / 1 to 30000 #1"}},
        // Past P, a post record is the size's fault, not one of its fields.
        {"a record past the posts of MAP.DAT",
         [](Records &r) { r.posts.push_back(PostRec{}); },
         {"size size 135 180 bytes / 135 bytes (2 posts in MAP.DAT, and record 0)"}},
        {"a letter of PostName",
         [](Records &r) { r.posts[0].PostName.ch[0] = 'u'; },
         {"name PostName 46 \"unknown\" / \"Unknown\""}},
    };
    for (const Case &c : cases) {
        Records r = good_world();
        c.change(r);
        EXPECT_EQ(record_findings(r), c.told) << c.name;
    }
}

} // namespace
