#include "world/numbers.h"

bool decimal_in(std::string_view s, long lo, long hi, long *out)
{
    if (s.empty())
        return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > hi) // stops before any overflow: hi bounds every step
            return false;
    }
    if (v < lo)
        return false;
    *out = v;
    return true;
}
