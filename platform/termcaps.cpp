// Terminal capabilities by the names terminals go by. A table of families rather than
// the terminal database: what matters here (which colours a terminal really has, how
// its Shift and Alt keys come) is what each family does, much of which the database
// does not say, and a static program that reads no database starts at once.
#include "platform/termcaps.h"

#include <cstdlib>
#include <cstring>

#include "platform/decimal.h"

namespace
{

bool starts_with(const char *s, const char *p)
{
    return strncmp(s, p, strlen(p)) == 0;
}

bool ends_with(const char *s, const char *p)
{
    size_t n = strlen(s), m = strlen(p);
    return n >= m && strcmp(s + n - m, p) == 0;
}

bool set(const char *v)
{
    return v != nullptr && v[0] != '\0';
}

// COLORTERM's two names for 24-bit colour.
bool truecolour(const char *colorterm)
{
    return colorterm && (strcmp(colorterm, "truecolor") == 0 || strcmp(colorterm, "24bit") == 0);
}

struct Rgb {
    int r, g, b;
};

// The PC's 16 text colours, as its colour adapter draws them (6 is brown, not olive).
constexpr Rgb PC_RGB[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The 256-colour palette beyond its first 16: a 6 x 6 x 6 cube, then 24 greys.
constexpr Rgb rgb256(int i)
{
    constexpr int LEVEL[6] = {0, 95, 135, 175, 215, 255};
    if (i >= 232) {
        int v = 8 + 10 * (i - 232);
        return {v, v, v};
    }
    i -= 16;
    return {LEVEL[i / 36], LEVEL[(i / 6) % 6], LEVEL[i % 6]};
}

constexpr int distance(Rgb a, Rgb b)
{
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

constexpr uint8_t nearest256(Rgb c)
{
    int best = 16;
    for (int i = 17; i < 256; i++)
        if (distance(rgb256(i), c) < distance(rgb256(best), c))
            best = i;
    return static_cast<uint8_t>(best);
}

constexpr uint8_t PC_256[16] = {
    nearest256(PC_RGB[0]),  nearest256(PC_RGB[1]),  nearest256(PC_RGB[2]),  nearest256(PC_RGB[3]),
    nearest256(PC_RGB[4]),  nearest256(PC_RGB[5]),  nearest256(PC_RGB[6]),  nearest256(PC_RGB[7]),
    nearest256(PC_RGB[8]),  nearest256(PC_RGB[9]),  nearest256(PC_RGB[10]), nearest256(PC_RGB[11]),
    nearest256(PC_RGB[12]), nearest256(PC_RGB[13]), nearest256(PC_RGB[14]), nearest256(PC_RGB[15]),
};
static_assert(PC_256[6] == 130, "brown");

// PC colour order (blue 1, green 2, red 4) to the ANSI order (red 1, green 2, blue 4).
unsigned ansi_colour(unsigned pc)
{
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

// Copies s without its NUL: the codes are built up in place and written by length.
size_t put_str(char *buf, const char *s)
{
    size_t n = 0;
    while (s[n] != '\0') {
        buf[n] = s[n];
        n++;
    }
    return n;
}

// ";38;2;r;g;b" or ";48;2;r;g;b".
size_t put_rgb(char *buf, unsigned layer, Rgb c)
{
    size_t n = put_str(buf, layer == 38 ? ";38;2" : ";48;2");
    const int parts[3] = {c.r, c.g, c.b};
    for (int v : parts) {
        buf[n++] = ';';
        n += dec_put(buf + n, static_cast<uint32_t>(v));
    }
    return n;
}

} // namespace

TermCaps term_caps_of(const char *term, const char *colorterm, const char *no_color)
{
    const char *t = term ? term : "";
    TermCaps caps = {COLOUR_16, KEYS_XTERM, true};
    // GNU screen (screen, screen-256color, screen.xterm-256color) alone of the families
    // erases in the terminal's own background; tmux, which may also go by screen, gets
    // the cells painted too, which looks the same there.
    caps.bce = !starts_with(t, "screen");
    if (starts_with(t, "rxvt"))
        caps.keys = KEYS_RXVT;
    else if (starts_with(t, "linux"))
        caps.keys = KEYS_LINUX;

    if (strcmp(t, "dumb") == 0)
        caps.colour = COLOUR_NONE_AT_ALL;
    else if (set(no_color))
        caps.colour = COLOUR_OFF;
    else if (truecolour(colorterm) || ends_with(t, "-direct"))
        caps.colour = COLOUR_24BIT;
    else if (strstr(t, "256color") != nullptr)
        caps.colour = COLOUR_256;
    return caps;
}

TermCaps term_caps()
{
    static bool known;
    static TermCaps caps;
    if (!known) {
        caps = term_caps_of(getenv("TERM"), getenv("COLORTERM"), getenv("NO_COLOR"));
        known = true;
    }
    return caps;
}

uint8_t term_colour256(uint8_t c)
{
    return PC_256[c & 0x0F];
}

// Reset first, so that nothing of an earlier attribute survives; then the foreground
// and the background, both always, so that the screen stands on the PC's black and not
// on whatever the terminal's own background is.
size_t term_sgr(ColourMode mode, uint8_t attr, char *buf)
{
    if (mode == COLOUR_NONE_AT_ALL || mode == COLOUR_OFF)
        return 0;
    unsigned fg = attr & 0x0F;
    unsigned bg = (attr >> 4) & 0x07;
    size_t n = put_str(buf, "\x1b[0");
    switch (mode) {
    case COLOUR_24BIT:
        n += put_rgb(buf + n, 38, PC_RGB[fg]);
        n += put_rgb(buf + n, 48, PC_RGB[bg]);
        break;
    case COLOUR_256:
        n += put_str(buf + n, ";38;5;");
        n += dec_put(buf + n, PC_256[fg]);
        n += put_str(buf + n, ";48;5;");
        n += dec_put(buf + n, PC_256[bg]);
        break;
    default:
        // Bright foregrounds as 90-97: bold would change the font.
        buf[n++] = ';';
        n += dec_put(buf + n, (fg & 8 ? 90 : 30) + ansi_colour(fg & 7));
        buf[n++] = ';';
        n += dec_put(buf + n, 40 + ansi_colour(bg));
        break;
    }
    if (attr & 0x80)
        n += put_str(buf + n, ";5");
    buf[n++] = 'm';
    return n;
}
