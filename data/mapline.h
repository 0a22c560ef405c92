// How MAP.LST becomes numbers: how a text's bytes divide into lines, and how a line
// becomes a value (its decimal digits, everything else dropped). The text files and
// anything else that reads a town list as the program does share these rules.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/pstr.h"

constexpr uint8_t TEXT_CR = 0x0D;
constexpr uint8_t TEXT_LF = 0x0A;
constexpr uint8_t TEXT_END = 0x1A; // Ctrl-Z: the text ends here

enum LineStop : uint8_t {
    LINE_GOES_ON, // the bytes ran out inside the line
    LINE_AT_CR,   // a CR ends the line (not taken)
    LINE_AT_END,  // a Ctrl-Z ends the text (not taken)
};

struct LineRun {
    size_t used; // bytes of the line taken from the run
    LineStop stop;
};

// Takes a run of a text's bytes from inside a line. Characters are appended to line
// while it holds fewer than max; the rest of the line is skipped. Any byte but CR and
// Ctrl-Z is a character, LF included.
LineRun line_run(PStr<255> &line, uint8_t max, const char *bytes, size_t n);

// After a line's CR: whether the byte that follows (-1 for none) belongs to the line
// end as well. Only an LF does.
constexpr bool line_end_takes(int next)
{
    return next == TEXT_LF;
}

// The value of the line's digits 0-9 read as one decimal number: 0 when there are
// none or the number exceeds 2,147,483,647.
int32_t digits_value(const PStr<255> &line);
// The low 16 bits of digits_value, read as signed.
int16_t line_value(const PStr<255> &line);
