/*
 * Builds the value digit by digit, refusing at the first fault; *out is written only on success.
 */
#include "world/numbers.h"

bool decimal_in(std::string_view s, long lo, long hi, long *out)
{
    if (s.empty())
        return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        long d = c - '0';
        // With hi 100, v at 10 accepts a further 0 but refuses 1.
        if (v > hi / 10 || (v == hi / 10 && d > hi % 10)) // past hi, told before it can overflow
            return false;
        v = v * 10 + d;
    }
    if (v < lo)
        return false;
    *out = v;
    return true;
}
