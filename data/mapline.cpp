// How MAP.LST becomes numbers: the line rule of text files, and a line's digits read
// as one decimal value, every other byte dropped. Lines are at most 255 characters,
// but the arithmetic must not overflow whatever they hold: it is unsigned, and once the
// value is out of range it is only marked so.
#include "data/mapline.h"

#include <cstring>

LineRun line_run(PStr<255> &line, uint8_t max, const char *bytes, size_t n)
{
    // The end of the line's part is found first and its characters copied in one
    // piece: a town list is most of a run's work.
    size_t p = 0;
    while (p < n && bytes[p] != static_cast<char>(TEXT_CR) && bytes[p] != static_cast<char>(TEXT_END))
        p++;
    size_t room = line.len < max ? static_cast<size_t>(max - line.len) : 0;
    size_t take = p < room ? p : room;
    memcpy(line.ch + line.len, bytes, take);
    line.len = static_cast<uint8_t>(line.len + take);
    if (p == n)
        return LineRun{p, LINE_GOES_ON};
    return LineRun{p, bytes[p] == static_cast<char>(TEXT_CR) ? LINE_AT_CR : LINE_AT_END};
}

TextLine text_line(PStr<255> &line, uint8_t max, const char *bytes, size_t n, size_t pos)
{
    line.len = 0;
    if (pos > n)
        pos = n;
    LineRun run = line_run(line, max, bytes + pos, n - pos);
    TextLine t{pos, run.used, pos + run.used, run.stop};
    if (run.stop == LINE_AT_CR) {
        t.next++;
        if (t.next < n && line_end_takes(static_cast<uint8_t>(bytes[t.next])))
            t.next++;
    }
    return t;
}

int32_t digits_value(const PStr<255> &line)
{
    constexpr uint64_t LIMIT = 2147483647u;
    uint64_t value = 0;
    bool over = false;
    for (size_t i = 0; i < line.len; i++) {
        // Unsigned, so that bytes 80h-FFh never pass for digits. Without a branch on
        // each byte: letters and digits alternate along a line. Once the value is past
        // the limit its wrapping changes nothing, as over stays set.
        uint32_t d = static_cast<uint32_t>(static_cast<uint8_t>(line.ch[i])) - '0';
        bool digit = d <= 9;
        value = digit ? value * 10u + d : value;
        over |= value > LIMIT;
    }
    return over ? 0 : static_cast<int32_t>(value);
}

int16_t line_value(const PStr<255> &line)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(digits_value(line)) & 0xFFFFu));
}
