// Test hooks of the platform layer: faults, a pinned clock, a log of the DOS calls, a
// record of the screen and keys handed to the keyboard, each made by wrapping an entry
// of the host table (ops.h) before main runs. Linked into the tests only; the product
// neither calls them nor knows of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ops.h"

// Everything back to the real behaviour; the call log and the screen record emptied.
void hook_reset();

// Refuse INT 21h function ah with DOS error code: for the next `times` calls to it,
// or for good when times is negative.
void hook_refuse(uint8_t ah, uint16_t code, int times);
// The same, after letting the next `skip` calls to ah through: skip 1, times 1 lets
// the first call work and refuses the second alone.
void hook_refuse_after(uint8_t ah, uint16_t code, int skip, int times);

// Writes (function 40h) take at most max_bytes each, as on a full disk: for the next
// `times` writes, or for good when times is negative.
void hook_short_write(uint16_t max_bytes, int times);
// The same, after letting the next `skip` writes of one byte or more through whole.
void hook_short_write_after(uint16_t max_bytes, int skip, int times);

// The version that function 30h reports (2 or 3 and up); 0 back to the default.
void hook_dos_version(uint8_t major);

// Every clock reading (get-time and the BIOS tick count) gives t.
void hook_clock_freeze(ClockReading t);
// Each clock reading takes the next of these n readings; the last one then stays.
// The array is copied.
void hook_clock_script(const ClockReading *t, size_t n);
// The host's clock again.
void hook_clock_real();

// One INT 21h call made: the registers before and after. Get-time calls are logged too.
struct HookCall {
    IntRegs in, out;
};
// The calls made since the last hook_reset or hook_log_clear (the first 8,192 kept).
size_t hook_log_size();
const HookCall &hook_log_at(size_t i);
void hook_log_clear();

// The pool's largest free block in paragraphs, asked as DOS is asked (48h), past the
// hooks and the log.
uint16_t hook_mem_largest_free();

// ---- the screen and the keyboard ------------------------------------------------------

// One entry of the screen record: text written at the cursor in attribute attr, a
// clear in attr (no text), or bytes the program wrote to standard output through DOS
// (handle 1), which go past the screen's attribute (attr 0).
enum HookScreenKind : uint8_t { HOOK_TEXT, HOOK_CLEAR, HOOK_STDOUT };
struct HookWrite {
    HookScreenKind kind;
    uint8_t attr;
    std::string text;
    bool operator==(const HookWrite &) const = default;
};
std::ostream &operator<<(std::ostream &os, const HookWrite &w);

// Every screen write, clear and standard-output write since the last hook_reset or
// hook_screen_clear, one entry each, in order. Each has reached the real screen too.
const std::vector<HookWrite> &hook_screen();
// The same with each run of text writes in one attribute joined into one entry, as
// the eye reads it: the lines and their colours.
std::vector<HookWrite> hook_screen_runs();
// All the text, the screen's and standard output's, as a reader of standard output
// gets it.
std::string hook_screen_text();
void hook_screen_clear();

// Keys for plat_key_read to give, in order, instead of the keyboard's: character
// codes, 0 then a scan code, PLAT_KEY_BREAK. Once they are used up it gives
// PLAT_KEY_EOF, as at the end of standard input. hook_reset hands back the keyboard.
void hook_keys_feed(const std::vector<int> &keys);
