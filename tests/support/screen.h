// Reads a terminal's output back into lines of text with the PC foreground colour of
// each character, so that tests can say "this line, in colour 12".
#pragma once
#include <string>
#include <vector>

struct ScreenLine {
    std::string text;
    std::vector<int> fg; // per character: PC colour 0-15, or -1 for the terminal's own
    bool blink_any = false;
};

// CR LF, or LF, ends a line; a lone CR is dropped. SGR codes set the colour; every
// other escape sequence is passed over.
std::vector<ScreenLine> screen_lines(const std::string &out);

// The one colour of a whole line, or -2 when its characters differ (or it is empty).
int line_colour(const ScreenLine &l);
