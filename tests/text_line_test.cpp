// The line rule over bytes held whole, which the text files and the world tool share:
// where each line starts and ends, what it keeps, and that the text ends for good.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/textline.h"

namespace
{

struct Split {
    std::vector<std::string> kept; // each line's kept characters
    std::vector<size_t> lens;      // each line's length before its end
};

// The first `count` lines of the text, read one after another.
Split split(const std::string &text, int count, uint8_t max = 255)
{
    Split s;
    size_t pos = 0;
    for (int i = 0; i < count; i++) {
        PStr<255> line;
        TextLine t = text_line(line, max, text.data(), text.size(), pos);
        EXPECT_EQ(t.start, pos);
        s.kept.emplace_back(pstr_view(line));
        s.lens.push_back(t.len);
        pos = t.next;
    }
    return s;
}

TEST(TextLine, LinesOfATextHeldWhole)
{
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> lines; // the first lines, then "" from the end on
    };
    const std::vector<Case> cases = {
        {"CR LF", "12\r\n34\r\n", {"12", "34", "", ""}},
        {"CR alone ends a line", "12\r34\r", {"12", "34", ""}},
        {"LF alone is a character", "12\n34\n", {"12\n34\n", ""}},
        {"only one LF after a CR belongs to it", "1\r\n\n2\r\n", {"1", "\n2", ""}},
        {"CR CR is an empty line", "1\r\r2", {"1", "", "2", ""}},
        {"no end on the last line", "1\r\n2", {"1", "2", ""}},
        {"Ctrl-Z ends the text for good",
         "1\r\n2\x1a"
         "3\r\n4\r\n",
         {"1", "2", "", ""}},
        {"Ctrl-Z at the start", std::string("\x1a") + "1\r\n", {"", ""}},
        {"empty", "", {"", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.text, int(c.lines.size())).kept, c.lines);
    }
}

TEST(TextLine, KeepsTheFirstMaxCharactersAndSkipsTheRest)
{
    std::string text = std::string(300, 'a') + "\r\nb\r\n";
    Split s = split(text, 2);
    EXPECT_EQ(s.kept[0], std::string(255, 'a'));
    EXPECT_EQ(s.lens[0], 300u); // the whole line is passed over
    EXPECT_EQ(s.kept[1], "b");
    EXPECT_EQ(split("abcdef\r\nxy", 2, 3).kept, (std::vector<std::string>{"abc", "xy"}));
}

TEST(TextLine, ARunEndsAtTheBufferEdgeAndGoesOnInTheNext)
{
    // What the text files do with a line cut across two buffers.
    PStr<255> line{};
    LineRun a = line_run(line, 255, "12", 2);
    EXPECT_EQ(a.used, 2u);
    EXPECT_EQ(a.stop, LINE_GOES_ON);
    LineRun b = line_run(line, 255, "34\r\n", 4);
    EXPECT_EQ(b.used, 2u);
    EXPECT_EQ(b.stop, LINE_AT_CR);
    EXPECT_EQ(pstr_view(line), "1234");
    LineRun z = line_run(line, 255, "5\x1a", 2);
    EXPECT_EQ(z.used, 1u);
    EXPECT_EQ(z.stop, LINE_AT_END);
    EXPECT_TRUE(line_end_takes(0x0A));
    EXPECT_FALSE(line_end_takes(0x0D));
    EXPECT_FALSE(line_end_takes(-1));
}

} // namespace
