// The clock services of the platform layer: DOS get-time (2Ch) and the BIOS tick
// count (INT 1Ah 00h), from a frozen or scripted clock and from the host's own.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/intr.h"
#include "platform/test/hooks.h"

namespace
{

IntRegs get_time()
{
    IntRegs r{};
    r.ax = 0x2C00;
    r.flags = FLAG_CARRY;
    plat_int21(&r);
    EXPECT_FALSE(r.flags & FLAG_CARRY);
    return r;
}

uint32_t ticks()
{
    IntRegs r{};
    r.ax = 0x0000;
    r.flags = FLAG_CARRY;
    plat_int1a(&r);
    EXPECT_FALSE(r.flags & FLAG_CARRY);
    EXPECT_EQ(r.ax & 0xFF, 0) << "midnight flag";
    return uint32_t(r.cx) << 16 | r.dx;
}

class PlatformClock : public ::testing::Test
{
protected:
    void SetUp() override { hook_reset(); }
    void TearDown() override { hook_reset(); }
};

TEST_F(PlatformClock, FrozenTimeInRegisters)
{
    hook_clock_freeze({12, 34, 56, 78});
    for (int i = 0; i < 3; i++) {
        IntRegs r = get_time();
        EXPECT_EQ(r.cx, 0x0C22);
        EXPECT_EQ(r.dx, 0x384E);
        EXPECT_EQ(ticks(), 824694u);
    }
}

TEST_F(PlatformClock, TicksSinceMidnight)
{
    struct Row {
        ClockReading t;
        uint32_t ticks;
    };
    const Row rows[] = {
        {{0, 0, 0, 0}, 0},           {{0, 0, 0, 5}, 0},
        {{0, 0, 0, 6}, 1},           {{0, 0, 1, 0}, 18},
        {{0, 1, 0, 0}, 1092},        {{1, 0, 0, 0}, 65543},
        {{12, 0, 0, 0}, 786520},     {{12, 34, 56, 78}, 824694},
        {{23, 59, 59, 99}, 1573039}, // just short of a whole day's 1,573,040
    };
    for (const Row &row : rows) {
        hook_clock_freeze(row.t);
        EXPECT_EQ(ticks(), row.ticks) << int(row.t.hour) << ":" << int(row.t.minute) << ":"
                                      << int(row.t.second) << "." << int(row.t.hundredths);
    }
}

TEST_F(PlatformClock, ScriptedReadingsAreSharedThenTheLastStays)
{
    const ClockReading script[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {23, 59, 59, 99}};
    hook_clock_script(script, 3);
    EXPECT_EQ(get_time().cx, 0x0000);
    EXPECT_EQ(ticks(), 65543u);
    IntRegs last = get_time();
    EXPECT_EQ(last.cx, 0x173B);
    EXPECT_EQ(last.dx, 0x3B63);
    EXPECT_EQ(ticks(), 1573039u);
    EXPECT_EQ(get_time().dx, 0x3B63);

    // The array was copied: the caller's may change afterwards.
    ClockReading mine[] = {{5, 6, 7, 8}};
    hook_clock_script(mine, 1);
    mine[0] = {9, 9, 9, 9};
    EXPECT_EQ(get_time().cx, 0x0506);
}

TEST_F(PlatformClock, UnknownBiosTimeFunctionRefused)
{
    IntRegs r{};
    r.ax = 0x0200;
    plat_int1a(&r);
    EXPECT_TRUE(r.flags & FLAG_CARRY);
}

IntRegs idle()
{
    IntRegs r{};
    r.ax = 0x1680;
    r.flags = FLAG_CARRY;
    plat_int2f(&r);
    EXPECT_FALSE(r.flags & FLAG_CARRY);
    EXPECT_EQ(r.ax & 0xFF, 0);
    return r;
}

// Giving up the time slice sleeps until the tick count moves on, and no longer: ten in
// a row take ten ticks (a little more on a busy machine, never fewer).
TEST_F(PlatformClock, IdleSleepsUntilTheNextTick)
{
    uint32_t first = ticks();
    for (int i = 0; i < 10; i++) {
        uint32_t before = ticks();
        idle();
        uint32_t after = ticks();
        if (after < before)
            GTEST_SKIP() << "midnight passed during the test";
        EXPECT_GT(after, before) << "call " << i;
    }
    uint32_t moved = ticks() - first;
    EXPECT_GE(moved, 10u);
    EXPECT_LE(moved, 14u);
}

// A scripted clock moves by readings: the idle call neither sleeps nor reads it.
TEST_F(PlatformClock, IdleUnderAScriptedClockReturnsAtOnceAndOtherFunctionsAreRefused)
{
    const ClockReading script[] = {{8, 0, 0, 0}, {9, 0, 0, 0}};
    hook_clock_script(script, 2);
    for (int i = 0; i < 100; i++)
        idle();
    EXPECT_EQ(ticks(), 524346u); // the first reading, still
    IntRegs r{};
    r.ax = 0x1600;
    plat_int2f(&r);
    EXPECT_TRUE(r.flags & FLAG_CARRY);
}

TEST_F(PlatformClock, RealClockIsTheLocalTimeOfDay)
{
    hook_clock_freeze({1, 2, 3, 4});
    hook_clock_real();

    time_t before = time(nullptr);
    IntRegs a = get_time();
    uint32_t t = ticks();
    IntRegs b = get_time();
    time_t after = time(nullptr);

    for (const IntRegs &r : {a, b}) {
        EXPECT_LT(r.cx >> 8, 24);
        EXPECT_LT(r.cx & 0xFF, 60);
        EXPECT_LT(r.dx >> 8, 60);
        EXPECT_LT(r.dx & 0xFF, 100);
    }
    tm lb{}, la{};
    localtime_r(&before, &lb);
    localtime_r(&after, &la);
    long secs_a = (a.cx >> 8) * 3600L + (a.cx & 0xFF) * 60 + (a.dx >> 8);
    long secs_lb = lb.tm_hour * 3600L + lb.tm_min * 60 + lb.tm_sec;
    long secs_la = la.tm_hour * 3600L + la.tm_min * 60 + la.tm_sec;
    if (secs_la < secs_lb)
        GTEST_SKIP() << "midnight passed during the test";
    EXPECT_GE(secs_a, secs_lb);
    EXPECT_LE(secs_a, secs_la);

    // The tick count lies between the two readings around it.
    auto to_ticks = [](const IntRegs &r) {
        uint64_t hs = (((r.cx >> 8) * 60ull + (r.cx & 0xFF)) * 60 + (r.dx >> 8)) * 100 + (r.dx & 0xFF);
        return uint32_t(hs * 1573040 / 8640000);
    };
    EXPECT_GE(t, to_ticks(a));
    EXPECT_LE(t, to_ticks(b));
    EXPECT_LT(t, 1573040u);
}

} // namespace
