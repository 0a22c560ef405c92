// sagebrush-world show over worlds that the real sagebrush-init made under a pinned
// clock: every field it tells equals the bytes the init wrote, read here from the files
// by offset, not through the tool's layouts; one town and its post; worlds cut short or
// grown past any size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

class Show : public WorldDir
{
};

std::string corpus(const std::string &name)
{
    return read_file(std::string(SB_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_maplst/" + name);
}

TEST_F(Show, AgreesWithWhatTheInitProgramWrote)
{
    std::string long_list = demo_map_lst();
    for (int i = 0; i < 40; i++)
        long_list += "extra line 12345\r\n";
    long_list = long_list.substr(0, 200) + std::string(300, 'x') + "99" + long_list.substr(200);
    // Whether lint finds fault with the list: all but the whole demo list are short of
    // 600 lines, or past them, or one line alone.
    const struct {
        std::string name, list;
        bool faulty;
    } lists[] = {
        {"demo", demo_map_lst(), false},
        {"corpus demo", corpus("demo"), true},
        {"corpus lf-only", corpus("lf-only"), true},
        {"corpus short-max-ctrlz", corpus("short-max-ctrlz"), true},
        {"corpus values", corpus("values"), true},
        {"LF only", demo_lf_only(), true},
        {"short", demo_lines(100), true},
        {"long", long_list, true},
    };
    for (const auto &[name, list, faulty] : lists) {
        for (const char *clock : {kMidnight, kNoPosts}) {
            SCOPED_TRACE(name + " at " + clock);
            fresh();
            make_world(list, clock);
            std::string map = file("MAP.DAT"), post = file("POST.DAT");
            int posts = std::string(clock) == kMidnight ? 100 : 0;
            ASSERT_EQ(post.size(), posts ? 101u * 45 : 0u);

            json lint = parse(world({"lint", "--values", "--json"}));
            ASSERT_EQ(lint["values"].size(), 100u);
            for (int t = 1; t <= 100; t++)
                for (int k = 0; k < 6; k++)
                    ASSERT_EQ(lint["values"][t - 1][k].get<int>(), get16(map, size_t(t) * 85 + 2 * k))
                        << "town " << t << " element " << k + 1;

            ProcResult check = world({"check"});
            EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
            EXPECT_NE(check.out.find("passed"), std::string::npos) << check.out;
            // A world agrees with a faulty list too; check says the list is faulty.
            EXPECT_EQ(world({"lint"}).exit_code, faulty ? 1 : 0);
            EXPECT_EQ(with_code(parse(world({"check", "--json"})), "list-lint").size(), faulty ? 1u : 0u);

            json show = parse(world({"show", "--json"}));
            ASSERT_EQ(show["towns"].size(), 100u);
            for (int t = 1; t <= 100; t++) {
                const json &j = show["towns"][t - 1];
                size_t at = size_t(t) * 85;
                EXPECT_EQ(j["town"], t);
                for (int k = 0; k < 6; k++)
                    EXPECT_EQ(j["MapValues"][k].get<int>(), get16(map, at + 2 * k));
                EXPECT_EQ(j["NameA"], map.substr(at + 13, uint8_t(map[at + 12])));
                EXPECT_EQ(j["NameB"], map.substr(at + 46, uint8_t(map[at + 45])));
                EXPECT_EQ(j["HasPost"].get<int>(), uint8_t(map[at + 78]));
                EXPECT_EQ(j["PostNo"].get<int>(), get16(map, at + 79));
                EXPECT_EQ(j["Spare"].get<int>(), uint8_t(map[at + 81]));
                EXPECT_EQ(j["Toss"].get<int>(), uint8_t(map[at + 82]));
                EXPECT_EQ(j["PostKind"].get<int>(), get16(map, at + 83));
                EXPECT_EQ(j["post"], map[at + 78] == 1 ? json(get16(map, at + 79)) : json(nullptr));
            }
            ASSERT_EQ(show["posts"].size(), size_t(posts));
            for (int p = 1; p <= posts; p++) {
                const json &j = show["posts"][p - 1];
                size_t at = size_t(p) * 45;
                EXPECT_EQ(j["post"], p);
                EXPECT_EQ(j["town"], p); // at midnight town t has post t
                EXPECT_EQ(j["PostName"], post.substr(at + 1, uint8_t(post[at])));
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(j["PostValues"][k].get<int32_t>(), get32(post, at + 33 + 4 * k));
            }
            EXPECT_EQ(show["summary"]["towns"], 100);
            EXPECT_EQ(show["summary"]["posts"], posts);
            EXPECT_EQ(show["summary"]["tosses"], posts ? 0 : 100);
        }
    }
}

TEST_F(Show, ShowOneTownAndItsPost)
{
    make_world(demo_map_lst(), kMidnight);
    json j = parse(world({"show", "--town", "7", "--json"}));
    ASSERT_EQ(j["towns"].size(), 1u);
    EXPECT_EQ(j["towns"][0]["town"], 7);
    ASSERT_EQ(j["posts"].size(), 1u);
    EXPECT_EQ(j["posts"][0]["post"], 7);
    ProcResult text = world({"show", "--town", "7"});
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_NE(text.out.find("\n   7 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n   7    7 "), std::string::npos) << text.out; // post 7, of town 7
    EXPECT_NE(text.out.find("100 towns, 100 posts, 0 tosses of 1"), std::string::npos) << text.out;
    // One town's names are told in text too, under its row and its post's; the table
    // of every town has no room for them.
    EXPECT_NE(text.out.find("\n     NameA \"Unknown\", NameB \"Dusty The Kid\"\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n     PostName \"Unknown\"\n"), std::string::npos) << text.out;
    EXPECT_EQ(world({"show"}).out.find("NameA"), std::string::npos);
    // A length byte past 32: the 32 characters shown are not the whole story.
    poke(path("MAP.DAT"), 7 * 85 + 45, 40);
    text = world({"show", "--town", "7"});
    EXPECT_NE(text.out.find("NameB \"Dusty The Kid"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("(length byte 40)\n"), std::string::npos) << text.out;
}

// The two tables line up: in each, every row is as wide as its heading, and each value
// ends under the end of its column's name.
TEST_F(Show, ColumnsEndUnderTheirNames)
{
    make_world(demo_map_lst(), kMidnight);
    ProcResult r = world({"show"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
    }
    for (const char *heading : {"town ", "post town "}) {
        SCOPED_TRACE(heading);
        size_t h = 0;
        while (h < lines.size() && lines[h].rfind(heading, 0) != 0)
            h++;
        ASSERT_LT(h + 100, lines.size()) << r.out;
        // Where each column's name ends in the heading.
        std::vector<size_t> ends;
        for (size_t i = 1; i < lines[h].size(); i++)
            if (lines[h][i - 1] != ' ' && (i == lines[h].size() || lines[h][i] == ' '))
                ends.push_back(i);
        ends.push_back(lines[h].size());
        for (size_t row = h + 1; row <= h + 100; row++) {
            const std::string &l = lines[row];
            ASSERT_EQ(l.size(), lines[h].size()) << l;
            for (size_t e : ends)
                EXPECT_TRUE(l[e - 1] != ' ' && (e == l.size() || l[e] == ' '))
                    << "column ending at " << e << ": " << l;
        }
    }
}

// A damaged world is still shown, as far as its whole records go, and the exit code says so.
TEST_F(Show, ShowToldOfAFileNotWholeRecords)
{
    const struct {
        const char *file;
        long delta;
        const char *told;
    } cases[] = {
        {"MAP.DAT", -1, "MAP.DAT: 8584 bytes, not 8585: only its whole records are shown"},
        {"POST.DAT", 1,
         "POST.DAT: 4546 bytes, not a whole number of records: only its whole records are shown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        make_world(demo_map_lst(), kMidnight);
        resize(dir + "/" + c.file, c.delta);
        ProcResult r = world({"show"});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.delta < 0 ? "99 towns, 99 posts" : "100 towns, 100 posts"), std::string::npos)
            << r.out;
    }
}

// A file far beyond any valid size is looked at by its size and read no further than
// can matter: answers at once, in little memory.
TEST_F(Show, HugeFilesAreReadOnlyAsFarAsCanMatter)
{
    make_world(demo_map_lst(), kMidnight);
    ASSERT_EQ(truncate(path("MAP.DAT").c_str(), 2LL << 30), 0); // 2 GiB, sparse
    ProcResult r = world({"show"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("MAP.DAT: 2147483648 bytes, not 8585: only towns 1 to 100 are shown"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("100 towns, 100 posts"), std::string::npos);
    std::vector<json> errors = errors_of_check();
    ASSERT_EQ(errors.size(), 1u) << json(errors).dump(1);
    EXPECT_EQ(errors[0]["found"], "2147483648 bytes");
}

} // namespace
