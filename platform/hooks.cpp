// The test hooks: setters over the state in hookstate.h that the DOS stand-ins read.
// Only the tests link this; the large log and clock-script arrays live here so that
// the product carries neither.
#include <cstring>

#include "platform/dosint.h"
#include "platform/hookstate.h"

namespace
{

HookCall log_store[HOOK_LOG_CAP];
HookClock script_store[HOOK_SCRIPT_CAP];

// The log is on from the start: every test program sees every call it makes.
const bool log_attached = (plat_hooks.log = log_store, true);

void recount_faults()
{
    bool any = plat_hooks.short_times != 0;
    for (int i = 0; i < 256 && !any; i++)
        any = plat_hooks.refuse_times[i] != 0;
    plat_hooks.faults = any;
}

} // namespace

void hook_reset()
{
    memset(plat_hooks.refuse_code, 0, sizeof plat_hooks.refuse_code);
    memset(plat_hooks.refuse_times, 0, sizeof plat_hooks.refuse_times);
    memset(plat_hooks.refuse_skip, 0, sizeof plat_hooks.refuse_skip);
    plat_hooks.short_max = 0;
    plat_hooks.short_times = 0;
    plat_hooks.short_skip = 0;
    plat_hooks.faults = false;
    plat_hooks.version = 0;
    hook_clock_real();
    plat_hooks.log = log_store;
    plat_hooks.log_n = 0;
}

void hook_refuse(uint8_t ah, uint16_t code, int times)
{
    hook_refuse_after(ah, code, 0, times);
}

void hook_refuse_after(uint8_t ah, uint16_t code, int skip, int times)
{
    plat_hooks.refuse_code[ah] = code;
    plat_hooks.refuse_times[ah] = times;
    plat_hooks.refuse_skip[ah] = skip > 0 ? skip : 0;
    recount_faults();
}

void hook_short_write(uint16_t max_bytes, int times)
{
    hook_short_write_after(max_bytes, 0, times);
}

void hook_short_write_after(uint16_t max_bytes, int skip, int times)
{
    plat_hooks.short_max = max_bytes;
    plat_hooks.short_times = times;
    plat_hooks.short_skip = skip > 0 ? skip : 0;
    recount_faults();
}

void hook_dos_version(uint8_t major)
{
    plat_hooks.version = major;
}

void hook_clock_freeze(HookClock t)
{
    hook_clock_script(&t, 1);
}

void hook_clock_script(const HookClock *t, size_t n)
{
    // Beyond the store's size the script is cut; its last kept reading then stays.
    if (n > HOOK_SCRIPT_CAP)
        n = HOOK_SCRIPT_CAP;
    plat_hooks.script_n = 0;
    if (n)
        memcpy(script_store, t, n * sizeof *t);
    plat_hooks.script = script_store;
    plat_hooks.script_pos = 0;
    plat_hooks.script_n = n;
}

void hook_clock_real()
{
    plat_hooks.script_n = 0;
    plat_hooks.script_pos = 0;
}

size_t hook_log_size()
{
    return plat_hooks.log_n;
}

const HookCall &hook_log_at(size_t i)
{
    static const HookCall none{};
    return i < plat_hooks.log_n ? plat_hooks.log[i] : none;
}

void hook_log_clear()
{
    plat_hooks.log_n = 0;
}

uint16_t hook_mem_largest_free()
{
    return mem_largest_free();
}
