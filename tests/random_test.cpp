// The clock-reseeded generator bit for bit: the worked example, the bounds rules,
// one clock reading per draw, and many scripted readings against a model of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/test/hooks.h"
#include "random/rnd.h"
#include "tests/support/draws.h"

namespace
{

class Random : public ::testing::Test
{
protected:
    void SetUp() override { hook_reset(); }
    void TearDown() override { hook_reset(); }
};

constexpr ClockReading EXAMPLE = {12, 34, 56, 78};
constexpr ClockReading MIDNIGHT = {0, 0, 0, 0};

TEST_F(Random, WorkedExample)
{
    hook_clock_freeze(EXAMPLE);
    rnd_reseed();
    EXPECT_EQ(rnd_seed, 0x384E0C22u);
    EXPECT_EQ(rnd_step(), 0xC8D7C4ABu);
    EXPECT_EQ(rnd_seed, 0xC8D7C4ABu);

    EXPECT_EQ(rnd_range(1, 15), 11);
    EXPECT_EQ(rnd_range(1, 2), 2);
    EXPECT_EQ(rnd_range(1, 30000), 21416);
    EXPECT_EQ(rnd_bool(), 1);
    EXPECT_EQ(rnd_range(5, 3), -14116);
}

struct RangeCase {
    ClockReading clock;
    int16_t lo, hi, want;
};

TEST_F(Random, Bounds)
{
    const std::vector<RangeCase> cases = {
        // At midnight the stepped seed is 1, its high half 0: always lo.
        {MIDNIGHT, 1, 15, 1},
        {MIDNIGHT, -100, 100, -100},
        {MIDNIGHT, 5, 3, 5},
        {MIDNIGHT, -32768, 32767, -32767}, // lo -32768 is taken as -32767
        {MIDNIGHT, -32768, -32768, -32767},
        // lo = hi gives lo; hi = lo - 1 gives n = 0 and lo.
        {EXAMPLE, 7, 7, 7},
        {EXAMPLE, -32768, -32768, -32767},
        {EXAMPLE, 100, 99, 100},
        {EXAMPLE, -32767, -32768, -32767},
        // Full range: n = 65535, 51415 lifts -32767 to 18648.
        {EXAMPLE, -32768, 32767, 18648},
        {EXAMPLE, -32767, 32767, 18648},
        // lo > hi wraps: n = hi - lo + 1 + 65536, and lo + r can leave both bounds.
        {EXAMPLE, 5, 3, -14116},
        {EXAMPLE, 32767, -32768, -32768}, // n = 2, r = 1: 32767 + 1 wraps
        {EXAMPLE, 1, 0, 1},
    };
    for (const RangeCase &c : cases) {
        hook_clock_freeze(c.clock);
        rnd_seed = 0xDEADBEEF; // rnd_range reseeds before anything else
        EXPECT_EQ(rnd_range(c.lo, c.hi), c.want)
            << "rnd_range(" << c.lo << ", " << c.hi << ") at " << int(c.clock.hour) << ":"
            << int(c.clock.minute) << ":" << int(c.clock.second) << "." << int(c.clock.hundredths);
    }
}

TEST_F(Random, DrawStepsAlsoForZero)
{
    rnd_seed = 0;
    EXPECT_EQ(rnd_draw(0), 0);
    EXPECT_EQ(rnd_seed, 1u);
    rnd_seed = 0x384E0C22u;
    EXPECT_EQ(rnd_draw(1), 0);
    EXPECT_EQ(rnd_seed, 0xC8D7C4ABu);
    rnd_seed = 0x384E0C22u;
    EXPECT_EQ(rnd_draw(65535), 51415);
    rnd_seed = 0xFFFFFFFFu; // the step wraps mod 2^32
    EXPECT_EQ(rnd_step(), 0xF7F77BFCu);
}

// Each draw reads the clock exactly once, through get-time, and an unchanged reading
// repeats the value.
TEST_F(Random, OneClockReadingPerDraw)
{
    hook_clock_freeze(EXAMPLE);
    hook_log_clear();
    int16_t a = rnd_range(1, 30000);
    int16_t b = rnd_range(1, 30000);
    uint8_t t = rnd_bool();
    EXPECT_EQ(a, b);
    EXPECT_EQ(t, 1);
    ASSERT_EQ(hook_log_size(), 3u);
    for (size_t i = 0; i < hook_log_size(); i++) {
        const HookCall &c = hook_log_at(i);
        EXPECT_EQ(c.in.ax >> 8, 0x2C);
        EXPECT_EQ(c.out.cx, 12 * 256 + 34);
        EXPECT_EQ(c.out.dx, 56 * 256 + 78);
    }
}

TEST_F(Random, ManyReadingsAgainstModel)
{
    std::mt19937 gen(20260101);
    std::uniform_int_distribution<int> h(0, 23), m(0, 59), hs(0, 99), any16(-32768, 32767);
    struct Draw {
        int lo, hi;
    };
    const std::vector<Draw> fixed = {{1, 15}, {1, 2}, {1, 30000}, {0, 1}, {-32768, 32767}, {5, 3}, {9, 8}};

    constexpr size_t N = 2000;
    std::vector<ClockReading> clocks;
    std::vector<Draw> draws;
    for (size_t i = 0; i < N; i++) {
        clocks.push_back({uint8_t(h(gen)), uint8_t(m(gen)), uint8_t(m(gen)), uint8_t(hs(gen))});
        draws.push_back(i % 2 ? fixed[(i / 2) % fixed.size()] : Draw{any16(gen), any16(gen)});
    }
    hook_clock_script(clocks.data(), clocks.size());

    size_t mismatches = 0;
    for (size_t i = 0; i < N; i++) {
        int got = rnd_range(int16_t(draws[i].lo), int16_t(draws[i].hi));
        int want = model_draw(clocks[i], draws[i].lo, draws[i].hi);
        if (got != want && mismatches++ < 10)
            ADD_FAILURE() << "reading " << i << ": rnd_range(" << draws[i].lo << ", " << draws[i].hi
                          << ") gave " << got << ", want " << want;
        if (draws[i].lo == -32768 && draws[i].hi == 32767) {
            EXPECT_NE(got, -32768);
        }
        if (draws[i].lo <= draws[i].hi && draws[i].lo > -32768) {
            EXPECT_GE(got, draws[i].lo);
            EXPECT_LE(got, draws[i].hi);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
