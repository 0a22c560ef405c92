// How MAP.LST becomes numbers: the line rule of text files, and a line's digits read
// as one decimal value, every other byte dropped. Lines are at most 255 characters,
// but the arithmetic must not overflow whatever they hold: it is unsigned, and once the
// value is out of range it is only marked so.
#include "data/mapline.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    bool over = false;
    // One digit into the value; once it is out of range it only stays marked so. Past
    // the limit the unsigned arithmetic may wrap: over is set for good by then.
    auto take = [&](uint8_t c) {
        value = value * 10u + static_cast<uint64_t>(c - '0');
        over = over || value > LIMIT;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each digit found by its bit: a town line is mostly words.
    // As signed bytes, 80h-FFh are below '0' and never pass for digits.
    const __m128i below = _mm_set1_epi8('0' - 1), above = _mm_set1_epi8('9' + 1);
    for (; i + 16 <= line.len; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line.ch + i));
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above))));
        for (; bits != 0; bits &= bits - 1)
            take(static_cast<uint8_t>(line.ch[i + static_cast<size_t>(__builtin_ctz(bits))]));
    }
#endif
    for (; i < line.len; i++) {
        // Unsigned, so that bytes 80h-FFh never pass for digits.
        uint8_t c = static_cast<uint8_t>(line.ch[i]);
        if (c >= '0' && c <= '9')
            take(c);
    }
    return over ? 0 : static_cast<int32_t>(value);
}

int16_t line_value(const PStr<255> &line)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(digits_value(line)) & 0xFFFFu));
}
