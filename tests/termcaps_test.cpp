// What the terminal is taken to be from TERM, COLORTERM and NO_COLOR, and the colour
// codes that each colour mode sends for a PC attribute.
#include <gtest/gtest.h>

#include <string>

#include "platform/termcaps.h"

namespace
{

TEST(Termcaps, ModeAndKeyFamilyFromTheEnvironment)
{
    const struct {
        const char *term, *colorterm, *no_color;
        ColourMode colour;
        KeyFamily keys;
        bool bce = true; // erases in the current background
    } rows[] = {
        {"xterm", nullptr, nullptr, COLOUR_16, KEYS_XTERM},
        {nullptr, nullptr, nullptr, COLOUR_16, KEYS_XTERM},
        {"", nullptr, nullptr, COLOUR_16, KEYS_XTERM},
        {"xterm-256color", nullptr, nullptr, COLOUR_256, KEYS_XTERM},
        {"screen.xterm-256color", nullptr, nullptr, COLOUR_256, KEYS_XTERM, false},
        {"screen", nullptr, nullptr, COLOUR_16, KEYS_XTERM, false},
        {"screen-256color", nullptr, nullptr, COLOUR_256, KEYS_XTERM, false},
        {"tmux-256color", nullptr, nullptr, COLOUR_256, KEYS_XTERM, true},
        {"xscreen", nullptr, nullptr, COLOUR_16, KEYS_XTERM, true},
        {"xterm-direct", nullptr, nullptr, COLOUR_24BIT, KEYS_XTERM},
        {"xterm", "truecolor", nullptr, COLOUR_24BIT, KEYS_XTERM},
        {"xterm", "24bit", nullptr, COLOUR_24BIT, KEYS_XTERM},
        {"xterm-256color", "yes", nullptr, COLOUR_256, KEYS_XTERM},
        {"xterm", "Truecolor", nullptr, COLOUR_16, KEYS_XTERM},
        {"rxvt-unicode", nullptr, nullptr, COLOUR_16, KEYS_RXVT},
        {"rxvt-unicode-256color", nullptr, nullptr, COLOUR_256, KEYS_RXVT},
        {"rxvt", "truecolor", nullptr, COLOUR_24BIT, KEYS_RXVT},
        {"linux", nullptr, nullptr, COLOUR_16, KEYS_LINUX},
        {"linux-16color", nullptr, nullptr, COLOUR_16, KEYS_LINUX},
        {"xterm-256color", "truecolor", "1", COLOUR_OFF, KEYS_XTERM},
        {"xterm-256color", "truecolor", "", COLOUR_24BIT, KEYS_XTERM},
        {"rxvt-unicode", nullptr, "0", COLOUR_OFF, KEYS_RXVT},
        {"dumb", "truecolor", nullptr, COLOUR_NONE_AT_ALL, KEYS_XTERM},
        {"dumb", nullptr, "1", COLOUR_NONE_AT_ALL, KEYS_XTERM},
        {"dumber", nullptr, nullptr, COLOUR_16, KEYS_XTERM},
    };
    for (const auto &r : rows) {
        TermCaps c = term_caps_of(r.term, r.colorterm, r.no_color);
        SCOPED_TRACE(std::string("TERM=") + (r.term ? r.term : "(unset)") +
                     " COLORTERM=" + (r.colorterm ? r.colorterm : "(unset)") +
                     " NO_COLOR=" + (r.no_color ? r.no_color : "(unset)"));
        EXPECT_EQ(c.colour, r.colour);
        EXPECT_EQ(c.keys, r.keys);
        EXPECT_EQ(c.bce, r.bce);
    }
}

// The nearest fixed colour of the 256 for each PC colour, worked out by hand from the
// cube's levels (0, 95, 135, 175, 215, 255) and the greys (8 + 10 n): never one of the
// first 16, which every terminal paints its own way. Brown #AA5500 is 130 (175, 95, 0).
TEST(Termcaps, NearestOfThe256)
{
    const int want[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int c = 0; c < 16; c++)
        EXPECT_EQ(term_colour256(static_cast<uint8_t>(c)), want[c]) << "PC colour " << c;
}

std::string sgr_of(ColourMode mode, uint8_t attr)
{
    char buf[TERM_SGR_MAX];
    return std::string(buf, term_sgr(mode, attr, buf));
}

// Each mode names both colours after a reset, so the background is the PC's; blink
// rides along as 5.
TEST(Termcaps, SgrOfEachMode)
{
    const struct {
        ColourMode mode;
        uint8_t attr;
        const char *want;
    } rows[] = {
        {COLOUR_16, 0x07, "\x1b[0;37;40m"},
        {COLOUR_16, 0x06, "\x1b[0;33;40m"},
        {COLOUR_16, 0x1E, "\x1b[0;93;44m"},
        {COLOUR_16, 0xCF, "\x1b[0;97;41;5m"},
        {COLOUR_256, 0x07, "\x1b[0;38;5;248;48;5;16m"},
        {COLOUR_256, 0x06, "\x1b[0;38;5;130;48;5;16m"},
        {COLOUR_256, 0x6E, "\x1b[0;38;5;227;48;5;130m"},
        {COLOUR_256, 0x8B, "\x1b[0;38;5;87;48;5;16;5m"},
        {COLOUR_24BIT, 0x06, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
        {COLOUR_24BIT, 0x7F, "\x1b[0;38;2;255;255;255;48;2;170;170;170m"},
        {COLOUR_24BIT, 0xF9, "\x1b[0;38;2;85;85;255;48;2;170;170;170;5m"},
        {COLOUR_OFF, 0x0C, ""},
        {COLOUR_OFF, 0x8C, ""},
        {COLOUR_NONE_AT_ALL, 0x0C, ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(sgr_of(r.mode, r.attr), r.want)
            << "mode " << int(r.mode) << " attr " << std::hex << int(r.attr);
    // The longest, and it fits.
    EXPECT_LE(sgr_of(COLOUR_24BIT, 0xFF).size(), TERM_SGR_MAX);
}

} // namespace
