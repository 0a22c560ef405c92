// How a MAP.LST line becomes a number: its decimal digits, everything else dropped.
#pragma once
#include <cstdint>

#include "data/pstr.h"

// The value of the line's digits 0-9 read as one decimal number: 0 when there are
// none or the number exceeds 2,147,483,647.
int32_t digits_value(const PStr<255> &line);
// The low 16 bits of digits_value, read as signed.
int16_t line_value(const PStr<255> &line);
