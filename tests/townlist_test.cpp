// The town-list reader at the edges of what it counts: line 600, the last one read,
// the bytes either side of the digits, and a reading given up part way, as one is
// when a read of the file fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/wholelist.h"

namespace
{

std::string lines_of_ones(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "1\r\n";
    return s;
}

// An LF alone joins two lines wherever it lies in the 600 lines read, line 600 too.
TEST(TownList, LfAloneCountedUpToLine600)
{
    const struct {
        int before; // whole lines ahead of the one that holds the LF
        long lf_alone;
    } rows[] = {{598, 1}, {599, 1}, {600, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.before);
        TownList tl;
        read_town_list(tl, lines_of_ones(row.before) + "7\n8\r\n", "MAP.LST");
        EXPECT_EQ(tl.lf_alone, row.lf_alone);
    }
}

// '/' and ':' sit either side of the digits in ASCII, and are no digits: they split a
// number, and after a line's 255th character they lose none.
TEST(TownList, TheBytesBesideTheDigitsAreNoDigits)
{
    const std::string long_line = "7" + std::string(254, 'x');
    const struct {
        std::string line;
        const char *code; // the one finding of the line, or "" for none
    } rows[] = {
        {"12:30", "dropped"},
        {"12/30", "dropped"},
        {"1230", ""},
        {long_line + ":", ""},
        {long_line + "/", ""},
        {long_line + "0", "long-line"},
        // A line that starts with its digit has nothing before it, whatever its length
        // (45 is the code of '-', 43 of '+', 46 of '.').
        {"7" + std::string(44, 'x'), ""},
        {"7" + std::string(42, 'x'), ""},
        {"7" + std::string(45, 'x'), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line.substr(0, 8) + "... of " + std::to_string(row.line.size()));
        TownList tl;
        read_town_list(tl, row.line + "\r\n" + lines_of_ones(LIST_LINES - 1), "MAP.LST");
        std::string codes;
        for (const Finding &f : tl.findings)
            codes += finding_kind(f.code).name;
        EXPECT_EQ(codes, row.code);
    }
}

// A reading given up part way (a read of the file failed) leaves nothing to the next.
TEST(TownList, AReadingGivenUpLeavesNothingBehind)
{
    const std::string left = lines_of_ones(300) + "1 3\r\r\n-5\r\nab";
    const std::string list = "12\r\n34\r\n";
    TownList fresh, after;
    read_town_list(fresh, list, "MAP.LST");
    list_start(after, "OTHER.LST", "OTHER.LST");
    list_feed(after, left.data(), left.size());
    read_town_list(after, list, "MAP.LST");
    EXPECT_EQ(after.lines, fresh.lines);
    EXPECT_EQ(after.cr_cr_lf, fresh.cr_cr_lf);
    EXPECT_EQ(memcmp(after.values, fresh.values, sizeof fresh.values), 0);
    EXPECT_EQ(findings_json(after.findings), findings_json(fresh.findings));
}

} // namespace
