// Numbers from the command line: plain decimal digits, leading zeros allowed, no sign,
// no other base, within the bounds the option sets.
#pragma once
#include <string_view>

// True with *out set when s is decimal digits alone whose value lies in [lo, hi].
bool decimal_in(std::string_view s, long lo, long hi, long *out);
