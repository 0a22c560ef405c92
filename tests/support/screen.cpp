// Terminal output back into coloured lines: the inverse of the screen stand-in's SGR codes.
#include "tests/support/screen.h"

#include <cstdlib>

// ANSI keeps red in bit 0 and blue in bit 2, the PC the other way round, so the table swaps them:
// SGR 33 gives index 3 and PC colour 6.
static int pc_from_ansi(int a)
{
    static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7}; // ANSI order to PC order
    return map[a & 7];
}

std::vector<ScreenLine> screen_lines(const std::string &out)
{
    std::vector<ScreenLine> lines(1);
    int fg = -1;
    bool blink = false;
    for (size_t i = 0; i < out.size(); i++) {
        unsigned char c = out[i];
        if (c == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
            size_t j = i + 2;
            // The sequence runs to its first byte from 0x40 to 0x7e; only one ending in 'm'
            // changes the colour state, the others are dropped.
            while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e))
                j++;
            if (j < out.size() && out[j] == 'm') {
                // An empty parameter list means 0, a reset.
                std::string params = j > i + 2 ? out.substr(i + 2, j - i - 2) : std::string(1, '0');
                size_t p = 0;
                while (p <= params.size()) {
                    size_t q = params.find(';', p);
                    if (q == std::string::npos)
                        q = params.size();
                    // For "0;93;44" the 0 resets, 93 gives map[3] + 8 = 14, and 44 matches no
                    // branch, so backgrounds leave no trace.
                    int v = std::atoi(params.substr(p, q - p).c_str());
                    if (v == 0) {
                        fg = -1;
                        blink = false;
                    } else if (v >= 30 && v <= 37) {
                        fg = pc_from_ansi(v - 30);
                    } else if (v >= 90 && v <= 97) {
                        fg = pc_from_ansi(v - 90) + 8;
                    } else if (v == 39) {
                        fg = -1;
                    } else if (v == 5) {
                        blink = true;
                    } else if (v == 25) {
                        blink = false;
                    }
                    // After the last parameter q is the size, so p passes it and the loop ends.
                    p = q + 1;
                }
            }
            // The loop's own i++ then steps over the final byte; an unfinished sequence has j at
            // the end and swallows the rest.
            i = j;
            continue;
        }
        if (c == 0x1b && i + 1 < out.size() && out[i + 1] == ']') {
            size_t j = out.find('\a', i);
            i = j == std::string::npos ? out.size() : j;
            continue;
        }
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        // Text and fg grow together, one colour for each byte, so both take the same index.
        lines.back().text.push_back(static_cast<char>(c));
        lines.back().fg.push_back(fg);
        lines.back().blink_any = lines.back().blink_any || blink;
    }
    return lines;
}

// Gives -2 for an empty line or one of mixed colours, and -1 for a line wholly in the default
// colour.
int line_colour(const ScreenLine &l)
{
    if (l.fg.empty())
        return -2;
    for (int f : l.fg)
        if (f != l.fg[0])
            return -2;
    return l.fg[0];
}
