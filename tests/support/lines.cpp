// Output back into lines: for a terminal, the inverse of the screen stand-in's SGR codes.
#include "tests/support/lines.h"

#include <cstdlib>

namespace
{

// ANSI and PC colours number red and blue the other way round: ANSI 1 (red) becomes PC 4, ANSI 4
// (blue) becomes PC 1. The mask keeps the index within the table.
int pc_from_ansi(int a)
{
    static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7}; // ANSI order to PC order
    return map[a & 7];
}

// The colour state that an SGR sequence's parameters leave.
void take_sgr(const std::string &params, int &fg, bool &blink)
{
    size_t p = 0;
    while (p <= params.size()) {
        size_t q = params.find(';', p);
        if (q == std::string::npos)
            q = params.size();
        // An empty piece between two semicolons reads as 0 too, and so resets.
        int v = std::atoi(params.substr(p, q - p).c_str());
        if (v == 0) {
            fg = -1;
            blink = false;
        } else if (v >= 30 && v <= 37) {
            fg = pc_from_ansi(v - 30);
        } else if (v >= 90 && v <= 97) {
            // The bright half of the PC colours: 91 gives 1, then 4, then 12.
            fg = pc_from_ansi(v - 90) + 8;
        } else if (v == 39) {
            fg = -1;
        } else if (v == 5) {
            blink = true;
        } else if (v == 25) {
            blink = false;
        }
        // At the last piece q is params.size(), so p goes one past it and the loop ends.
        p = q + 1;
    }
}

} // namespace

std::vector<ScreenLine> screen_lines(const std::string &out, LineEnds ends)
{
    // One line is there from the start, so lines.back() is valid throughout and empty output still
    // gives one empty line.
    std::vector<ScreenLine> lines(1);
    // Colour and blink carry over line ends until another SGR code changes them.
    int fg = -1;
    bool blink = false;
    const bool terminal = ends == LineEnds::Terminal;
    for (size_t i = 0; i < out.size(); i++) {
        unsigned char c = out[i];
        if (terminal && c == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
            size_t j = i + 2;
            while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e))
                j++;
            // An empty parameter list means 0, a reset.
            if (j < out.size() && out[j] == 'm')
                take_sgr(j > i + 2 ? out.substr(i + 2, j - i - 2) : std::string(1, '0'), fg, blink);
            // On the final byte, which the loop's own i++ steps past; a sequence cut off by the
            // end of out swallows the rest.
            i = j;
            continue;
        }
        // An OSC sequence, such as a window title, runs to its BEL; without one the rest of out is
        // dropped.
        if (terminal && c == 0x1b && i + 1 < out.size() && out[i + 1] == ']') {
            size_t j = out.find('\a', i);
            i = j == std::string::npos ? out.size() : j;
            continue;
        }
        const bool crlf = c == '\r' && i + 1 < out.size() && out[i + 1] == '\n';
        if (ends == LineEnds::CrLf ? crlf : c == '\n') {
            // Steps over the LF of the pair; in the other modes c is itself the LF.
            i += ends == LineEnds::CrLf ? 1 : 0;
            lines.emplace_back();
            continue;
        }
        if (terminal && c == '\r')
            continue;
        // text and fg grow together, so fg[n] is the colour of text[n].
        lines.back().text.push_back(static_cast<char>(c));
        lines.back().fg.push_back(fg);
        lines.back().blink_any = lines.back().blink_any || blink;
    }
    return lines;
}

int line_colour(const ScreenLine &l)
{
    // -1 is a real answer here, the terminal's own colour, so "none" has to be -2.
    if (l.fg.empty())
        return -2;
    for (int f : l.fg)
        if (f != l.fg[0])
            return -2;
    return l.fg[0];
}

std::vector<std::string> screen_texts(const std::string &out)
{
    std::vector<std::string> v;
    for (const ScreenLine &l : screen_lines(out))
        v.push_back(l.text);
    return v;
}

std::vector<std::string> text_lines(const std::string &out, LineEnds ends)
{
    std::vector<std::string> v;
    for (const ScreenLine &l : screen_lines(out, ends))
        v.push_back(l.text);
    // screen_lines gives at least one line, so back() is valid. With CrLf, "a\r\nb" gives "a" and
    // "b<no line end>", while "a\r\n" gives "a" alone.
    if (v.back().empty())
        v.pop_back();
    else
        v.back() += kNoLineEnd;
    return v;
}

size_t line_starting(const std::vector<std::string> &lines, const std::string &prompt)
{
    size_t q = 0;
    while (q < lines.size() && !lines[q].starts_with(prompt))
        q++;
    return q;
}

std::vector<std::string> after_prompt(const std::string &out, const std::string &prompt,
                                      std::string *prompt_line)
{
    std::vector<std::string> lines = screen_texts(out);
    size_t q = line_starting(lines, prompt);
    if (q == lines.size()) {
        *prompt_line = "";
        return {};
    }
    *prompt_line = lines[q];
    // q is below lines.size() here, so the start is at most end() and a prompt on the last line
    // gives an empty rest.
    std::vector<std::string> rest(lines.begin() + static_cast<long>(q) + 1, lines.end());
    // The rest after the last line end (only the colour reset, on a terminal).
    if (!rest.empty() && rest.back().empty())
        rest.pop_back();
    return rest;
}
