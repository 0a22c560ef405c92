// A program's output cut into lines, one way for every test: what a terminal shows
// (each character with its PC colour), or the exact bytes behind a pipe, where a line
// ends at CR LF alone (or, for the host tools, LF). The other readings are thin names
// over the one splitter.
#pragma once
#include <string>
#include <vector>

struct ScreenLine {
    std::string text;
    std::vector<int> fg; // per character: PC colour 0-15, or -1 for the terminal's own
    bool blink_any = false;
};

enum class LineEnds {
    // As a terminal shows it: CR LF, or LF, ends a line; a lone CR is dropped; SGR
    // codes set the colour and every other escape sequence is passed over.
    Terminal,
    // Byte for byte: CR LF alone ends a line, and every other byte (a lone CR or LF,
    // an escape) stays in the text, so that a stray one shows.
    CrLf,
    // Byte for byte as a host tool writes it: LF ends a line; a CR stays in the text.
    Lf,
};

// The lines of out. The last is what follows the last line end: "" when out ends
// with one.
std::vector<ScreenLine> screen_lines(const std::string &out, LineEnds ends = LineEnds::Terminal);

// The one colour of a whole line, or -2 when its characters differ (or it is empty).
int line_colour(const ScreenLine &l);

// The texts of the lines as a terminal shows them.
std::vector<std::string> screen_texts(const std::string &out);

// Marks what follows the last line end in text_lines.
inline const std::string kNoLineEnd = "<no line end>";
// The texts of the lines, byte for byte (CrLf or Lf); what follows the last line end,
// if anything, comes last with kNoLineEnd after it.
std::vector<std::string> text_lines(const std::string &out, LineEnds ends);

// The index of the first line that starts with prompt, or lines.size().
size_t line_starting(const std::vector<std::string> &lines, const std::string &prompt);

// The texts of the lines after the first that starts with prompt, as a terminal shows
// them, that line itself through *prompt_line ("" and no lines when there is none).
// The empty rest after the last line end is left out.
std::vector<std::string> after_prompt(const std::string &out, const std::string &prompt,
                                      std::string *prompt_line);
