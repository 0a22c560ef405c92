// The time-of-day source of DOS get-time (2Ch, dispatched from int21.cpp) and of the
// BIOS tick count (INT 1Ah 00h). Both read clock_now, so a pinned or scripted clock
// in the tests moves them together.
#include <ctime>

#include "platform/dosint.h"
#include "platform/hookstate.h"
#include "platform/intr.h"

namespace
{

constexpr uint64_t TICKS_PER_DAY = 1573040;
constexpr uint64_t HUNDREDTHS_PER_DAY = 24ull * 60 * 60 * 100;

} // namespace

HookClock clock_now()
{
    if (plat_hooks.script_n) {
        HookClock t = plat_hooks.script[plat_hooks.script_pos];
        if (plat_hooks.script_pos + 1 < plat_hooks.script_n)
            plat_hooks.script_pos++;
        return t;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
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
    return HookClock{static_cast<uint8_t>(lt.tm_hour), static_cast<uint8_t>(lt.tm_min),
                     static_cast<uint8_t>(sec), static_cast<uint8_t>(ts.tv_nsec / 10000000)};
}

void plat_int1a(IntRegs *r)
{
    if ((r->ax >> 8) != 0x00) {
        // No real-time clock or other BIOS time service stands in here.
        r->flags |= FLAG_CARRY;
        return;
    }
    HookClock t = clock_now();
    uint64_t hs = ((t.hour * 60ull + t.minute) * 60 + t.second) * 100 + t.hundredths;
    // Rounded down, so 23:59:59.99 stays below a whole day's count.
    uint32_t ticks = static_cast<uint32_t>(hs * TICKS_PER_DAY / HUNDREDTHS_PER_DAY);
    r->cx = static_cast<uint16_t>(ticks >> 16);
    r->dx = static_cast<uint16_t>(ticks);
    r->ax = 0x0000; // AL 0: midnight has not been passed since the last read
    r->flags &= ~FLAG_CARRY;
}
