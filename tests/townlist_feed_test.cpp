// The town-list reader fed in pieces of any size, in process, against the list read whole.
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

// ---- the town list in pieces -----------------------------------------------------------

// A list with every state that a piece may end in: CR LF, LF alone, CR CR LF, a line of
// 300 characters whose digits run past the 255th, a CR at the very end; `tail` follows
// line 600.
std::string nasty_list(const std::string &tail)
{
    std::string s;
    for (int i = 1; i <= LIST_LINES; i++) {
        if (i == 5)
            s += std::string(254, 'x') + "12" + std::string(40, 'y') + "7\r\n";
        else if (i == 9)
            s += "9\n";
        else if (i == 13)
            s += "1 3\r\r\n";
        else if (i == 200)
            s += "-2,000 and 5\r\n";
        else
            s += std::to_string(i * 37 % 1000) + "\r\n";
    }
    return s + tail;
}

void feed_whole(TownList &tl, const std::string &bytes)
{
    read_town_list(tl, bytes, "MAP.LST");
}

void feed_in_pieces(TownList &tl, const std::string &bytes, const std::vector<size_t> &sizes)
{
    list_start(tl, "MAP.LST", shell_quoted("MAP.LST"));
    size_t at = 0;
    for (size_t k = 0; at < bytes.size(); k++) {
        size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
        list_feed(tl, bytes.data() + at, n);
        at += n;
    }
    list_finish(tl);
}

TEST(TownListFeed, InPiecesOfAnySizeReadsAsTheWhole)
{
    const std::vector<std::string> lists = {
        nasty_list("601\r\n602\r\n603"), // lines after 600, the last unended
        nasty_list("\r"),                // a CR as the last byte
        nasty_list("").substr(0, 3000) + "\x1a" + "5\r\nafter the end\r\n", // a Ctrl-Z, bytes after it
        "1\r\n2\r\r\n3\n4\r\n\x1a", // short, each line end in a few bytes
    };
    std::mt19937 rng(23);
    std::vector<std::vector<size_t>> sizings = {{1}, {2}, {3}, {7}, {255}, {256}, {4096}, {1, 0, 2}};
    for (int r = 0; r < 8; r++) {
        std::vector<size_t> v;
        for (int i = 0; i < 50; i++)
            v.push_back(std::uniform_int_distribution<size_t>(0, 600)(rng));
        sizings.push_back(v);
    }
    for (const std::string &list : lists) {
        SCOPED_TRACE(list.substr(0, 40));
        static TownList whole, part;
        feed_whole(whole, list);
        EXPECT_FALSE(whole.findings.empty());
        for (const std::vector<size_t> &sizes : sizings) {
            SCOPED_TRACE("pieces of " + std::to_string(sizes[0]) + (sizes.size() > 1 ? ", ..." : ""));
            feed_in_pieces(part, list, sizes);
            EXPECT_EQ(memcmp(part.values, whole.values, sizeof whole.values), 0);
            EXPECT_EQ(part.lines, whole.lines);
            EXPECT_EQ(part.lf_alone, whole.lf_alone);
            EXPECT_EQ(part.cr_cr_lf, whole.cr_cr_lf);
            EXPECT_EQ(findings_json(part.findings), findings_json(whole.findings));
        }
    }
}

// Past line 600 lines are only counted, a block at a time: each CR ends one and the LF
// right after it belongs to that end, a Ctrl-Z ends the text, a line may end in the next
// piece; a CR CR LF that ends line 600 is still one of the 600 lines read.
TEST(TownListFeed, LinesPast600CountedAsTheInitReadsThem)
{
    std::string ones;
    for (int i = 0; i < LIST_LINES; i++)
        ones += "1\r\n";
    const std::string ones_598 = ones.substr(0, 3 * 598);
    const struct {
        const char *what;
        std::string list;
        long lines, after_600, lf_alone, cr_cr_lf;
    } rows[] = {
        {"none after 600", ones, 600, 0, 0, 0},
        {"CR LF, CR alone, LF in a line", ones + "a\r\nb\rc\nd\r\n", 603, 3, 0, 0},
        {"empty lines", ones + "\r\n\r\n", 602, 2, 0, 0},
        {"the last line unended", ones + "x\r\ny", 602, 2, 0, 0},
        {"a CR as the last byte", ones + "x\r", 601, 1, 0, 0},
        {"a Ctrl-Z starting a line", ones + "x\r\n\x1a" + "junk\r\n", 601, 1, 0, 0},
        {"a Ctrl-Z ending a line", ones + "x\r\ny\x1a" + "junk\r\n", 602, 2, 0, 0},
        {"LFs alone past 600", ones + "\n\n\r\n", 601, 1, 0, 0},
        {"CR CR LF ending line 600", ones_598 + "y\r\r\nq\r\n", 601, 1, 0, 1},
        {"CR CR LF ending line 601", ones + "y\r\r\nq\r\n", 603, 3, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, row.list.size()}) {
            SCOPED_TRACE(piece);
            static TownList tl;
            feed_in_pieces(tl, row.list, {piece});
            EXPECT_EQ(tl.lines, row.lines);
            EXPECT_EQ(tl.after_600, row.after_600);
            EXPECT_EQ(tl.lf_alone, row.lf_alone);
            EXPECT_EQ(tl.cr_cr_lf, row.cr_cr_lf);
        }
    }
}

// The fixture holds what the test says it does: each kind of finding of the list reader.
TEST(TownListFeed, TheListsHoldEveryKindOfLine)
{
    static TownList tl;
    feed_whole(tl, nasty_list("601\r\n"));
    std::set<std::string> codes;
    for (const Finding &f : tl.findings)
        codes.insert(finding_kind(f.code).name);
    for (const char *code : {"lf-line-ends", "cr-cr-lf", "after-600"})
        EXPECT_TRUE(codes.count(code)) << code;
    EXPECT_GE(codes.size(), 5u);
    EXPECT_EQ(tl.lf_alone, 1);
    EXPECT_EQ(tl.cr_cr_lf, 1);
    feed_whole(tl, nasty_list("").substr(0, 3000) + "\x1a"
                                                    "5\r\n");
    codes.clear();
    for (const Finding &f : tl.findings)
        codes.insert(finding_kind(f.code).name);
    EXPECT_TRUE(codes.count("ctrl-z"));
}

} // namespace
