// The record layouts byte for byte against hand-written bytes, the refill rule for
// name tails, and the values MAP.LST lines give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/mapline.h"
#include "data/records.h"

namespace
{

template <class T> std::vector<uint8_t> bytes_of(const T &rec)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&rec);
    return std::vector<uint8_t>(p, p + sizeof rec);
}

void add(std::vector<uint8_t> &v, std::initializer_list<uint8_t> bytes)
{
    v.insert(v.end(), bytes);
}

// n bytes that the record leaves as they were. One at a time: g++ 12's Release build
// draws a false -Warray-bounds from a counted insert here.
void keep(std::vector<uint8_t> &v, size_t n)
{
    for (size_t i = 0; i < n; i++)
        v.push_back(0xEE);
}

PStr<255> line_of(const std::string &s)
{
    PStr<255> l{};
    pstr_set(l, s);
    return l;
}

TEST(DataRecords, TownRecordBytes)
{
    TownRec t;
    std::memset(&t, 0xEE, sizeof t); // shows every byte that is not assigned
    const int16_t values[6] = {1, -1, 0x1234, 32767, -32768, 258};
    for (int k = 0; k < 6; k++)
        t.MapValues[k] = values[k];
    pstr_set(t.NameA, "Unknown");
    pstr_set(t.NameB, "Dusty The Kid");
    t.HasPost = 1;
    t.PostNo = 0x0102;
    t.Toss = 1;
    t.PostKind = -2;

    std::vector<uint8_t> want = {
        0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0xFF, 0x7F, 0x00, 0x80, 0x02, 0x01, // MapValues
        7,    'U',  'n',  'k',  'n',  'o',  'w',  'n',                          // NameA 12-19
    };
    keep(want, 25);                                                                   // NameA tail 20-44
    add(want, {13, 'D', 'u', 's', 't', 'y', ' ', 'T', 'h', 'e', ' ', 'K', 'i', 'd'}); // NameB 45-58
    keep(want, 19);                                                                   // NameB tail 59-77
    // HasPost 78, PostNo 79-80, Spare 81, Toss 82, PostKind 83-84
    add(want, {0x01, 0x02, 0x01, 0xEE, 0x01, 0xFE, 0xFF});
    ASSERT_EQ(want.size(), 85u);
    EXPECT_EQ(bytes_of(t), want);
}

TEST(DataRecords, PostRecordBytes)
{
    PostRec p;
    std::memset(&p, 0xEE, sizeof p);
    pstr_set(p.PostName, "Unknown");
    p.PostValues[0] = 1;
    p.PostValues[1] = 30000;
    p.PostValues[2] = -2;

    std::vector<uint8_t> want = {7, 'U', 'n', 'k', 'n', 'o', 'w', 'n'};
    keep(want, 25); // tail 8-32
    add(want, {0x01, 0x00, 0x00, 0x00, 0x30, 0x75, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(want.size(), 45u);
    EXPECT_EQ(bytes_of(p), want);
}

TEST(DataRecords, RefillKeepsNameTails)
{
    TownRec t;
    std::memset(&t, 0, sizeof t);
    pstr_set(t.NameA, "Dusty The Kid");
    pstr_set(t.NameA, "Unknown");
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&t);
    EXPECT_EQ(b[12], 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 13), 13), "Unknownhe Kid");
    EXPECT_EQ(b[26], 0);

    // A longer text is cut to 32 characters and leaves the next field alone.
    pstr_set(t.NameB, std::string(40, 'x'));
    EXPECT_EQ(b[45], 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 46), 32), std::string(32, 'x'));
    EXPECT_EQ(b[78], 0);
}

struct ValueCase {
    std::string line;
    int16_t value;
};

TEST(DataLineValue, Table)
{
    const std::vector<ValueCase> cases = {
        {"120", 120},
        {"x1y2", 12},
        {"-5", 5},
        {"1,234", 1234},
        {"40000", -25536},
        {"70000", 4464},
        {"65536", 0},
        {"2147483647", -1},
        {"2147483648", 0},
        {"007", 7},
        {"", 0},
        {"no digits here!", 0},
        {" 3 2 767 ", 32767},
        {"32768", -32768},
        {std::string(254, '0') + "7", 7},
        // Bytes 80h-FFh are never digits, also those whose low seven bits are.
        {"\x80"
         "1\xFF"
         "2\xB3",
         12},
        {"\xB0\xB1\xB9", 0},
        // Past 2^32 a wrapping 32-bit sum would come back small; it must give 0.
        {"4294967303", 0},
        {"21474836470", 0},
        {"2147483648"
         "1",
         0},
        {std::string(245, '0') + "2147483647", -1},
    };
    for (const ValueCase &c : cases)
        EXPECT_EQ(line_value(line_of(c.line)), c.value) << "line \"" << c.line << "\"";
}

TEST(DataLineValue, DigitsValueAtTheLimit)
{
    EXPECT_EQ(digits_value(line_of("2147483647")), 2147483647);
    EXPECT_EQ(digits_value(line_of("2147483648")), 0);
    EXPECT_EQ(digits_value(line_of("a0b0c2147483646z")), 2147483646);
    EXPECT_EQ(digits_value(line_of(std::string(255, '9'))), 0);
    EXPECT_EQ(digits_value(line_of("1" + std::string(254, '0'))), 0);
}

// Only the length byte bounds the scan: stale bytes past it never count.
TEST(DataLineValue, IgnoresBytesPastTheLength)
{
    PStr<255> l;
    std::memset(&l, '9', sizeof l);
    l.len = 2;
    l.ch[0] = '4';
    l.ch[1] = '2';
    EXPECT_EQ(digits_value(l), 42);
}

} // namespace
