// diff's record fields, in process: each field of a town and of a post changed alone is
// told under its own name and no other, so a field's place in the record is pinned by
// the record layout itself, not by the table that diff keeps.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/records.h"
#include "tests/support/captured.h"
#include "tests/support/files.h"
#include "world/diff.h"

namespace
{

struct Place {
    std::string field;
    size_t at; // in the record
};

// Every field of each record by the layout's own offsets: the array elements one by one.
std::vector<Place> town_places()
{
    std::vector<Place> p;
    for (int k = 0; k < 6; k++)
        p.push_back({"MapValues[" + std::to_string(k) + "]", offsetof(TownRec, MapValues) + 2 * k});
    p.push_back({"NameA", offsetof(TownRec, NameA)});
    p.push_back({"NameB", offsetof(TownRec, NameB)});
    p.push_back({"HasPost", offsetof(TownRec, HasPost)});
    p.push_back({"PostNo", offsetof(TownRec, PostNo)});
    p.push_back({"Spare", offsetof(TownRec, Spare)});
    p.push_back({"Toss", offsetof(TownRec, Toss)});
    p.push_back({"PostKind", offsetof(TownRec, PostKind)});
    return p;
}

std::vector<Place> post_places()
{
    std::vector<Place> p{{"PostName", offsetof(PostRec, PostName)}};
    for (int k = 0; k < 3; k++)
        p.push_back({"PostValues[" + std::to_string(k) + "]", offsetof(PostRec, PostValues) + 4 * k});
    return p;
}

nlohmann::json diff_json(const std::string &a, const std::string &b)
{
    Captured c = captured([&] { return run_diff(a, b, true); });
    EXPECT_EQ(c.rc, 1) << c.err;
    return nlohmann::json::parse(c.out, nullptr, false);
}

// The names of the fields told as differing in file, of record rec.
std::vector<std::string> told(const nlohmann::json &doc, const std::string &file, long rec)
{
    std::vector<std::string> names;
    for (const auto &f : doc.value("files", nlohmann::json::array()))
        if (f.value("file", "") == file)
            for (const auto &d : f.value("differences", nlohmann::json::array()))
                if (d.value("town", -1L) == rec || d.value("post", -1L) == rec)
                    names.push_back(d.value("field", ""));
    return names;
}

TEST(WorldDiff, EachFieldChangedAloneIsToldByItsOwnName)
{
    const std::string top = make_temp_dir(), a = top + "/a", b = top + "/b";
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    const std::string map(sizeof(TownRec) * 101, '\0'), post(sizeof(PostRec) * 3, '\0');
    write_file(a + "/MAP.DAT", map);
    write_file(a + "/POST.DAT", post);
    struct Kind {
        const char *file;
        size_t size;
        std::vector<Place> places;
    };
    const Kind kinds[] = {{"MAP.DAT", sizeof(TownRec), town_places()},
                          {"POST.DAT", sizeof(PostRec), post_places()}};
    for (const Kind &k : kinds)
        for (const Place &p : k.places) {
            SCOPED_TRACE(std::string(k.file) + " " + p.field);
            // Record 2, the field's first byte: a name's length byte makes it a name of one.
            std::string m = map, q = post;
            std::string &bytes = std::string(k.file) == "MAP.DAT" ? m : q;
            bytes[2 * k.size + p.at] = 1;
            if (p.field.rfind("Name", 0) == 0 || p.field == "PostName")
                bytes[2 * k.size + p.at + 1] = 'x';
            write_file(b + "/MAP.DAT", m);
            write_file(b + "/POST.DAT", q);
            const nlohmann::json doc = diff_json(a, b);
            ASSERT_FALSE(doc.is_discarded());
            EXPECT_EQ(told(doc, k.file, 2), std::vector<std::string>{p.field}) << doc.dump(1);
        }
    rm_tree(top);
}

} // namespace
