// The post numbering that check expects of MAP.DAT, in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/records.h"
#include "tests/support/wholelist.h"
#include "world/termtext.h"
#include "world/world.h"

namespace
{

// ---- post numbering --------------------------------------------------------------------

TownRec good_town()
{
    TownRec t{};
    pstr_set(t.NameA, "Unknown");
    pstr_set(t.NameB, "Dusty The Kid");
    return t;
}

std::string records_of(const std::vector<TownRec> &towns)
{
    std::string s(sizeof(TownRec), '\0'); // record 0, never a town
    for (const TownRec &t : towns)
        s.append(reinterpret_cast<const char *>(&t), sizeof t);
    return s;
}

std::string posts_of(long n)
{
    std::string s(sizeof(PostRec), '\0');
    for (long i = 0; i < n; i++) {
        PostRec p{};
        pstr_set(p.PostName, "Unknown");
        p.PostValues[0] = p.PostValues[1] = p.PostValues[2] = 100;
        s.append(reinterpret_cast<const char *>(&p), sizeof p);
    }
    return n == 0 ? "" : s;
}

HostFile read_as(const std::string &name, const std::string &bytes)
{
    HostFile f;
    f.state = FILE_READ;
    f.path = name;
    f.bytes = bytes;
    f.size = bytes.size();
    return f;
}

// Post towns, as town number -> (HasPost, PostNo); every other town has none. Each case
// gives the towns whose PostNo is told wrong, and P, the posts that POST.DAT must then
// hold (given POST.DAT of P posts, check finds its size right).
TEST(PostNumbers, OneWrongByteIsOneFindingAndPFollowsTheFile)
{
    struct Case {
        std::string name;
        std::map<int, std::pair<int, int>> posts;
        std::vector<int> told;
        long p;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}, 0},
        {"1 to 3 in town order", {{3, {1, 1}}, {7, {1, 2}}, {100, {1, 3}}}, {}, 3},
        {"a number changed", {{3, {1, 1}}, {7, {1, 5}}, {20, {1, 3}}}, {7}, 3},
        {"the last number changed", {{3, {1, 1}}, {7, {1, 9}}}, {7}, 2},
        {"the first number changed", {{3, {1, 0}}, {7, {1, 2}}, {20, {1, 3}}}, {3}, 3},
        // Town 3's flag was lost: the numbers after it go on from the file's.
        {"a post flag lost", {{3, {0, 1}}, {7, {1, 2}}, {20, {1, 3}}}, {7}, 3},
        {"two flags lost", {{3, {0, 1}}, {7, {0, 2}}, {20, {1, 3}}, {30, {1, 4}}}, {20}, 4},
        // A flag of neither 0 nor 1 (told as has-post) may have been a post town.
        {"a flag of 2 before", {{3, {2, 1}}, {7, {1, 2}}, {20, {1, 3}}}, {}, 3},
        {"a flag of 2, numbers not gone on", {{3, {2, 0}}, {7, {1, 1}}, {20, {1, 2}}}, {}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TownRec> towns(TOWN_COUNT, good_town());
        for (const auto &[no, post] : c.posts) {
            towns[no - 1].HasPost = static_cast<uint8_t>(post.first);
            towns[no - 1].PostNo = static_cast<int16_t>(post.second);
            towns[no - 1].PostKind = 1;
        }
        GameFiles g;
        g.file[GF_DUSTY_DAT] = read_as("DUSTY.DAT", "50000\r\n");
        g.file[GF_PLAYERS_DAT] = read_as("PLAYERS.DAT", "");
        g.file[GF_MAP_DAT] = read_as("MAP.DAT", records_of(towns));
        g.file[GF_POST_DAT] = read_as("POST.DAT", posts_of(c.p));
        g.file[GF_MAP_LST].state = FILE_MISSING;
        std::vector<int> told;
        for (const Finding &f : check_world(g)) {
            if (f.code == F_POST_NO)
                told.push_back(f.town);
            else
                EXPECT_TRUE(f.code == F_HAS_POST || f.code == F_NO_LIST || f.code == F_PLAYERS_SIZE)
                    << finding_kind(f.code).name << " " << f.file << " " << f.message << " " << f.found << " "
                    << f.expected;
        }
        EXPECT_EQ(told, c.told);
    }
}

} // namespace
