// How MAP.LST becomes numbers: the line rule of text files, and a line's digits read
// as one decimal value, every other byte dropped. Lines are at most 255 characters,
// but the arithmetic must not overflow whatever they hold, so accumulation stops once
// the value is out of range.
#include "data/mapline.h"

LineRun line_run(PStr<255> &line, uint8_t max, const char *bytes, size_t n)
{
    // Locals, so that storing a character cannot be taken to change the counts: a town
    // list is most of a run's work.
    size_t p = 0;
    uint8_t len = line.len;
    while (p < n) {
        char c = bytes[p];
        if (c == static_cast<char>(TEXT_CR))
            break;
        if (c == static_cast<char>(TEXT_END)) {
            line.len = len;
            return LineRun{p, LINE_AT_END};
        }
        if (len < max)
            line.ch[len++] = c;
        p++;
    }
    line.len = len;
    return LineRun{p, p < n ? LINE_AT_CR : LINE_GOES_ON};
}

int32_t digits_value(const PStr<255> &line)
{
    constexpr uint64_t LIMIT = 2147483647u;
    uint64_t value = 0;
    bool over = false;
    for (size_t i = 0; i < line.len; i++) {
        // Unsigned, so that bytes 80h-FFh never pass for digits.
        uint8_t c = static_cast<uint8_t>(line.ch[i]);
        if (c < '0' || c > '9')
            continue;
        if (over)
            continue; // keep scanning: the rest of the line changes nothing
        // While value <= LIMIT, value * 10 + 9 stays far below 2^64.
        value = value * 10u + static_cast<uint64_t>(c - '0');
        if (value > LIMIT)
            over = true;
    }
    return over ? 0 : static_cast<int32_t>(value);
}

int16_t line_value(const PStr<255> &line)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(digits_value(line)) & 0xFFFFu));
}
