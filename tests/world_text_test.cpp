// The world tool's text functions in process: what reaches a terminal (term_safe,
// quote_bytes), a shell (shell_quoted, read back by a real bash) and a JSON reader
// (put_name, json_text), and the numbers it takes (decimal_in). Tables of cases.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/jsontext.h"
#include "world/numbers.h"
#include "world/termtext.h"

namespace
{

using nlohmann::json;

struct TextCase {
    std::string in, out;
};

TEST(WorldText, TermSafeKeepsUtf8AndEscapesTheRest)
{
    const TextCase cases[] = {
        {"", ""},
        {"MAP.DAT", "MAP.DAT"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb5"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\r\n\t", "\\x1b[2J\\x0d\\x0a\\x09"},
        {"\x7f", "\\x7f"},
        {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"}, // C1 as UTF-8: each byte told
        {"\xc2\xa0", "\xc2\xa0"},                     // U+00A0, the first past C1
        {"\x9b", "\\x9b"},                            // C1 as one byte: not UTF-8
        {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},         // U+10000 and U+10FFFF, the ends
        {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"}, // overlong, in four bytes
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
        {"\xe2\x82", "\\xe2\\x82"},                   // cut short
        {"x\xffy\xc3", "x\\xffy\\xc3"},               // lone bytes among text
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(term_safe(c.in), c.out) << c.in;
}

TEST(WorldText, QuoteBytesShowsPrintableAsciiAlone)
{
    const struct {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"", 10, "\"\""},
        {"Unknown", 10, "\"Unknown\""},
        {"a\nb", 10, "\"a\\nb\""},
        {"\"\\", 10, "\"\\x22\\x5c\""},
        {"\x1b\x7f\xc3\xa9", 10, "\"\\x1b\\x7f\\xc3\\xa9\""},
        {std::string("\0", 1), 10, "\"\\x00\""},
        {"abcdef", 3, "\"abc\"..."},
        {"abc", 3, "\"abc\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quote_bytes(c.in, c.max), c.out) << c.in;
}

// What bash makes of a word: the bytes of printf %s of it.
std::string through_bash(const std::string &word)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<no pipe>";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::string script = "printf %s " + word;
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "<bash failed>";
}

TEST(WorldText, ShellQuotedPastesAsOneWordOfTheSameBytes)
{
    const TextCase cases[] = {
        {"MAP.LST", "MAP.LST"},
        {"game/map-1_a+b,c:d.lst", "game/map-1_a+b,c:d.lst"},
        {"-n", "./-n"}, // never taken for an option
        {"-", "./-"},   // nor for standard input
        {"", "''"},
        {"my list", "'my list'"},
        {"it's", "'it'\\''s'"},
        {"$(rm -rf ~)`x`;&|<>*?[]{}!#~\"\\", "'$(rm -rf ~)`x`;&|<>*?[]{}!#~\"\\'"},
        {"a\nb", "$'a\\x0ab'"},
        {"\x1b]0;t\x07", "$'\\x1b]0;t\\x07'"},
        {"it's\t\\", "$'it\\x27s\\x09\\x5c'"},
        {"caf\xc3\xa9", "$'caf\\xc3\\xa9'"},
        {"\xff\x7f", "$'\\xff\\x7f'"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(shell_quoted(c.in), c.out);
        std::string back = through_bash(c.out);
        EXPECT_EQ(back, c.in[0] == '-' ? "./" + c.in : c.in);
    }
}

// A name in a JSON document: the text as it is printed, and what a reader gets back.
TEST(WorldText, NamesInJsonAreEscapedAndRecoverable)
{
    const struct {
        std::string name;
        std::string printed;                   // json_text of {"n": name}, between the quotes
        bool has_bytes;                        // n_bytes is there
        std::string read_back = std::string(); // what a reader gets in n, when not the name
    } cases[] = {
        {"MAP.DAT", "MAP.DAT", false},
        {"caf\xc3\xa9", "caf\xc3\xa9", false},
        {"a\x1b[2Jb", "a\\u001b[2Jb", false},
        {std::string("\0\n\t", 3), "\\u0000\\n\\t", false},
        {"\x7f", "\\u007f", false},
        {"\xc2\x80-\xc2\x85-\xc2\x9b-\xc2\x9f", "\\u0080-\\u0085-\\u009b-\\u009f", false},
        {"\xc2\xa0\xc3\x80", "\xc2\xa0\xc3\x80", false}, // not controls: as they are
        {"\"\\", "\\\"\\\\", false},
        // Not UTF-8: each byte that is not written \xHH, controls as JSON escapes them.
        {"\xffw\x80", "\\\\xffw\\\\x80", true, "\\xffw\\x80"},
        {"\x9b\x7f\xc2\x85\xff", "\\\\x9b\\u007f\\u0085\\\\xff", true, "\\x9b\x7f\xc2\x85\\xff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        json j = json::object();
        put_name(j, "n", c.name);
        std::string text = json_text(j);
        EXPECT_NE(text.find("\"n\": \"" + c.printed + "\""), std::string::npos) << text;
        json back = json::parse(text);
        EXPECT_EQ(back["n"], c.read_back.empty() ? c.name : c.read_back);
        ASSERT_EQ(back.contains("n_bytes"), c.has_bytes) << text;
        if (c.has_bytes) {
            std::string bytes;
            for (const auto &b : back["n_bytes"])
                bytes += static_cast<char>(b.get<int>());
            EXPECT_EQ(bytes, c.name);
        }
    }
}

// Whatever a document holds, its text carries no raw control and reads back the same.
TEST(WorldText, JsonTextEscapesControlsEverywhere)
{
    json j = {{"key\x7f", {"\xc2\x85", 1, nullptr, {{"deep", "x\xc2\x9fy\x1f"}}}}, {"ok", "\xe2\x82\xac"}};
    std::string text = json_text(j);
    for (size_t i = 0; i < text.size(); i++) {
        auto c = static_cast<uint8_t>(text[i]);
        auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f))
            << i << ": " << text;
    }
    EXPECT_EQ(json::parse(text), j);
    // Invalid UTF-8 that reaches the printer without put_name is replaced, not refused.
    EXPECT_EQ(json::parse(json_text(json{{"x", "a\xff"}}))["x"], "a\xef\xbf\xbd");
}

TEST(WorldText, DecimalInTakesDigitsAloneWithinBounds)
{
    const struct {
        std::string in;
        long lo, hi;
        bool ok;
        long value;
    } cases[] = {
        {"1", 1, 100, true, 1},
        {"100", 1, 100, true, 100},
        {"010", 1, 100, true, 10}, // not octal
        {"09", 1, 100, true, 9},
        {"0000000000000000000000000000042", 1, 100, true, 42},
        {"1000000", 1, 1000000, true, 1000000},
        {"0", 0, 5, true, 0},
        {"0", 1, 100, false, 0},
        {"101", 1, 100, false, 0},
        {"6", 1, 5, false, 0},
        {"9", 1, 5, false, 0},
        {"", 1, 100, false, 0},
        {"0x3", 1, 100, false, 0},
        {"+5", 1, 100, false, 0},
        {"-5", 1, 100, false, 0},
        {" 5", 1, 100, false, 0},
        {"5 ", 1, 100, false, 0},
        {"1e2", 1, 100, false, 0},
        {"5.0", 1, 100, false, 0},
        {"\xd9\xa5", 1, 100, false, 0},                          // an Arabic-Indic five
        {"99999999999999999999999999999", 1, 1000000, false, 0}, // past any long
        {"9223372036854775807", 1, 9223372036854775807L, true, 9223372036854775807L},
        {"9223372036854775808", 1, 9223372036854775807L, false, 0}, // one past: no overflow
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        long v = -7;
        EXPECT_EQ(decimal_in(c.in, c.lo, c.hi, &v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : -7); // untouched when refused
    }
}

} // namespace
