// The draw as the tests model it: the seed from the reading, one step, the range.
#include "tests/support/draws.h"

int16_t model_draw(const ClockReading &c, int lo, int hi)
{
    // Second and hundredths fill the high word, hour and minute the low one. At 00:00:00.00 the
    // seed is 0 and steps to 1, whose high word is 0, so the draw gives lo.
    uint64_t seed = (uint64_t(c.second) * 256 + c.hundredths) * 65536 + uint64_t(c.hour) * 256 + c.minute;
    seed = (seed * 134775813ull + 1) % 4294967296ull;
    int L = lo == -32768 ? -32767 : lo;
    // A span of 65536 values wraps to 0, which must not reach the modulo below.
    int n = ((hi - L + 1) % 65536 + 65536) % 65536;
    int r = n == 0 ? 0 : int((seed / 65536) % uint64_t(n));
    int v = ((L + r) % 65536 + 65536) % 65536;
    return static_cast<int16_t>(v >= 32768 ? v - 65536 : v);
}

ClockReading reading_at(long hs)
{
    // The second reduction brings a negative count into the day: -1 becomes 8639999, read as
    // 23:59:59.99.
    long d = ((hs % 8640000) + 8640000) % 8640000;
    return ClockReading{uint8_t(d / 360000), uint8_t(d / 6000 % 60), uint8_t(d / 100 % 60), uint8_t(d % 100)};
}

std::vector<ClockReading> readings_between(long from_hs, long to_hs)
{
    std::vector<ClockReading> rs;
    for (long c = from_hs; c <= to_hs; c++)
        rs.push_back(reading_at(c));
    return rs;
}
