// The seam between the program and its host: the interrupt services that callers
// raise, and the host primitives beneath them that a fault or a pinned clock needs.
// One table, so a test can wrap any entry from outside the product: the screen and
// the keyboard too, so that a test sees what was written in which attribute, and
// hands the keys, without a terminal.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/intr.h"

// A time of day as get-time returns it.
struct ClockReading {
    uint8_t hour, minute, second, hundredths;
};

struct PlatOps {
    // The services behind plat_int21, plat_int1a and plat_int2f.
    void (*int21)(IntRegs *r);
    void (*int1a)(IntRegs *r);
    void (*int2f)(IntRegs *r);
    // The file write behind function 40h with CX above 0: the bytes written, or minus
    // the DOS error code.
    int64_t (*write)(uint16_t handle, const void *buf, uint16_t count);
    // The time of day behind get-time and the BIOS tick count.
    ClockReading (*clock)();
    // Sleeps until the tick count next moves: the idle call behind INT 2Fh 1680h.
    void (*idle)();
    // The screen and keyboard behind plat_scr_write, plat_scr_attr, plat_scr_clear and
    // plat_key_read (screen.h), which call them and nothing else.
    void (*scr_write)(const char *text, size_t len);
    void (*scr_attr)(uint8_t attr);
    void (*scr_clear)();
    int (*key_read)();
};

// Holds the product's own entries from the start (constant-initialised, so it is
// set before any code runs); the product never changes it.
extern PlatOps plat_ops;
