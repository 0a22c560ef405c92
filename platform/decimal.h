// The program's one decimal formatter, for every layer that writes a number: the
// terminal's colour codes (platform), the console's numbers and the run-time error
// message (console), the DOS error line (dosfile). It lives in platform/, the lowest
// of those layers, because platform may include nothing above it.
#pragma once
#include <cstddef>
#include <cstdint>

// The most digits a 32-bit number has (4294967295).
constexpr size_t DEC_DIGITS_MAX = 10;

// Writes v in decimal to out, zero-padded to at least min_digits, with no NUL; returns
// how many characters it wrote: max(min_digits, the digits of v), at most DEC_DIGITS_MAX
// when min_digits is no more than that.
inline size_t dec_put(char *out, uint32_t v, size_t min_digits = 1)
{
    char rev[DEC_DIGITS_MAX];
    size_t k = 0;
    do {
        rev[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    size_t n = 0;
    while (n + k < min_digits)
        out[n++] = '0';
    while (k > 0)
        out[n++] = rev[--k];
    return n;
}
