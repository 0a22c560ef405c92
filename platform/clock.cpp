// The time-of-day source of DOS get-time (2Ch, dispatched from int21.cpp) and of the
// BIOS tick count (INT 1Ah 00h). Both read the clock entry of the host table, so
// whatever stands behind it moves them together. Also the idle call that lets a
// waiting program sleep until the tick count next moves.
#include <cerrno>
#include <ctime>

#include "platform/dosint.h"
#include "platform/intr.h"
#include "platform/terminal.h"

namespace
{

constexpr uint64_t TICKS_PER_DAY = 1573040;
constexpr uint64_t HUNDREDTHS_PER_DAY = 24ull * 60 * 60 * 100;

// The host's time of day; *ns_into gets how far into its hundredth it is.
ClockReading host_now(long *ns_into)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *ns_into = ts.tv_nsec % 10000000;
    // Every draw reads the clock, and the run draws hundreds of times a second: the
    // time-zone conversion is done once a second, which is exact, since a zone's
    // offset only ever changes on a whole second.
    static time_t lt_sec = -1;
    static tm lt{};
    if (ts.tv_sec != lt_sec) {
        localtime_r(&ts.tv_sec, &lt);
        lt_sec = ts.tv_sec;
    }
    // A leap second shows as :60 in some zones; DOS never reports one.
    int sec = lt.tm_sec > 59 ? 59 : lt.tm_sec;
    return ClockReading{static_cast<uint8_t>(lt.tm_hour), static_cast<uint8_t>(lt.tm_min),
                        static_cast<uint8_t>(sec), static_cast<uint8_t>(ts.tv_nsec / 10000000)};
}

uint64_t hundredths_of(ClockReading t)
{
    return ((t.hour * 60ull + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

// Rounded down, so 23:59:59.99 stays below a whole day's count.
uint32_t ticks_of(uint64_t hs)
{
    return static_cast<uint32_t>(hs * TICKS_PER_DAY / HUNDREDTHS_PER_DAY);
}

} // namespace

ClockReading clock_now()
{
    return plat_ops.clock();
}

ClockReading clock_host()
{
    long ns;
    return host_now(&ns);
}

void int1a_serve(IntRegs *r)
{
    if ((r->ax >> 8) != BIOS_GET_TICKS) {
        // No real-time clock or other BIOS time service stands in here.
        r->flags |= FLAG_CARRY;
        return;
    }
    uint32_t ticks = ticks_of(hundredths_of(clock_now()));
    r->cx = static_cast<uint16_t>(ticks >> 16);
    r->dx = static_cast<uint16_t>(ticks);
    r->ax = 0x0000; // AL 0: midnight has not been passed since the last read
    r->flags &= ~FLAG_CARRY;
}

void int2f_serve(IntRegs *r)
{
    if (r->ax != MUX_GIVE_UP_SLICE) {
        r->flags |= FLAG_CARRY;
        return;
    }
    r->ax = 0x0000; // AL 0: the slice was given up
    r->flags &= ~FLAG_CARRY;
    // A program that gives up its slice is waiting: what it wrote is to be seen meanwhile.
    term_flush();
    plat_ops.idle();
}

void idle_host()
{
    long ns_into;
    uint64_t hs = hundredths_of(host_now(&ns_into));
    // The first hundredth of the next tick, rounded up: the count changes there.
    uint64_t next = ticks_of(hs) + 1ull;
    uint64_t next_hs = (next * HUNDREDTHS_PER_DAY + TICKS_PER_DAY - 1) / TICKS_PER_DAY;
    long long ns = static_cast<long long>(next_hs - hs) * 10000000 - ns_into;
    // A tick spans five or six hundredths: never more than six, whatever the host's
    // clock does meanwhile. A signal cuts the sleep short; the caller looks again.
    if (ns > 60000000)
        ns = 60000000;
    if (ns <= 0)
        return;
    timespec d = {0, static_cast<long>(ns)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &d, nullptr);
}
