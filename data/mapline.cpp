// How MAP.LST becomes numbers: the line rule of text files, and a line's digits read
// as one decimal value, every other byte dropped. Lines are at most 255 characters,
// but the arithmetic must not overflow whatever they hold, so accumulation stops once
// the value is out of range.
#include "data/mapline.h"

#include <cstring>

LineRun line_run(PStr<255> &line, uint8_t max, const char *bytes, size_t n)
{
    // The line's end is searched for, and its characters copied, a block at a time: a
    // loop over its bytes would cost more than the line (under the sanitizers of the
    // fuzz build, many times more).
    const void *cr = memchr(bytes, TEXT_CR, n);
    const size_t to_cr = cr ? static_cast<size_t>(static_cast<const char *>(cr) - bytes) : n;
    const void *end = memchr(bytes, TEXT_END, to_cr);
    const size_t used = end ? static_cast<size_t>(static_cast<const char *>(end) - bytes) : to_cr;
    if (line.len < max) {
        size_t take = used < size_t{max} - line.len ? used : size_t{max} - line.len;
        memcpy(line.ch + line.len, bytes, take);
        line.len = static_cast<uint8_t>(line.len + take);
    }
    return LineRun{used, end ? LINE_AT_END : cr ? LINE_AT_CR : LINE_GOES_ON};
}

int32_t digits_value(const PStr<255> &line)
{
    constexpr uint64_t LIMIT = 2147483647u;
    uint64_t value = 0;
    for (size_t i = 0; i < line.len; i++) {
        // Unsigned, so that bytes below '0' and 80h-FFh never pass for digits; one
        // comparison, since it runs for each byte of the 600 lines.
        unsigned digit = static_cast<uint8_t>(line.ch[i]) - unsigned{'0'};
        if (digit > 9)
            continue;
        // While value <= LIMIT, value * 10 + 9 stays far below 2^64.
        value = value * 10u + digit;
        if (value > LIMIT)
            return 0; // over for good: the rest of the line changes nothing
    }
    return static_cast<int32_t>(value);
}

int16_t line_value(const PStr<255> &line)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(digits_value(line)) & 0xFFFFu));
}
