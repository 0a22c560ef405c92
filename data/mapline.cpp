// How a MAP.LST line becomes a number: its digits read as one decimal value, every
// other byte dropped. Lines are at most 255 characters, but the arithmetic must not
// overflow whatever they hold, so accumulation stops once the value is out of range.
#include "data/mapline.h"

int32_t digits_value(const PStr<255> &line)
{
    constexpr uint32_t LIMIT = 2147483647u;
    uint32_t value = 0;
    bool over = false;
    for (size_t i = 0; i < line.len; i++) {
        // Unsigned, so that bytes 80h-FFh never pass for digits.
        uint8_t c = static_cast<uint8_t>(line.ch[i]);
        if (c < '0' || c > '9')
            continue;
        if (over)
            continue; // keep scanning: the rest of the line changes nothing
        uint32_t d = c - '0';
        // value * 10 + d fits in 32 unsigned bits while value <= LIMIT.
        value = value * 10u + d;
        if (value > LIMIT)
            over = true;
    }
    return over ? 0 : static_cast<int32_t>(value);
}

int16_t line_value(const PStr<255> &line)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(digits_value(line)) & 0xFFFFu));
}
