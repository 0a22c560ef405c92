// A line's digits read as one number where the line is long enough to be read many
// bytes at a time: each digit counts wherever it stands, among bytes on either side of
// the digits and bytes 80h-FFh, and across the edges of those pieces.
#include <gtest/gtest.h>

#include <string>

#include "data/mapline.h"

namespace
{

PStr<255> line_of(const std::string &s)
{
    PStr<255> l{};
    pstr_set(l, s);
    return l;
}

// Bytes that are no digit, the neighbours of '0' and '9' and their high-bit twins
// among them.
std::string filler(size_t n)
{
    static const char kinds[] = {'/', ':', static_cast<char>(0xB0), static_cast<char>(0xB9),
                                 'a', ' ', static_cast<char>(0xFF)};
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += kinds[i % sizeof kinds];
    return s;
}

TEST(DigitsValue, EachDigitCountsWhereverItStands)
{
    for (char d = '0'; d <= '9'; d++) {
        for (size_t at = 0; at < 50; at++) {
            std::string s = filler(50);
            s[at] = d;
            EXPECT_EQ(digits_value(line_of(s)), d - '0') << "digit " << d << " at " << at;
        }
    }
}

TEST(DigitsValue, DigitsAcrossPiecesKeepTheirOrderAndTheLimit)
{
    const struct {
        std::string line;
        int32_t value;
    } cases[] = {
        {filler(13) + "9a8b7c6d5e4f3g2h1i" + filler(20), 987654321},
        {filler(15) + "2147483647" + filler(15), 2147483647},
        {filler(15) + "2147483648" + filler(15), 0},
        {"0000000000000000000000000000000000000000000000000000000000000000007", 7},
        {filler(30) + "21474836" + filler(30) + "48", 0},
        {filler(30) + "21474836" + filler(30) + "47", 2147483647},
        {std::string(255, '9'), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(digits_value(line_of(c.line)), c.value) << c.line.size() << " bytes";
}

// The bytes past the line's length are not the line's, digits or not.
TEST(DigitsValue, NothingPastTheLengthCounts)
{
    for (size_t len = 0; len < 40; len++) {
        PStr<255> l;
        std::string(255, '7').copy(l.ch, 255);
        pstr_set(l, filler(len));
        EXPECT_EQ(digits_value(l), 0) << len << " bytes";
    }
}

} // namespace
