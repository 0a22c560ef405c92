// Internal to platform/: what the screen and the keyboard take from the terminal
// (terminal.cpp), which alone holds the state that the signal handlers share.
#pragma once
#include <cstddef>
#include <cstdint>

// The key that is Ctrl-Break: a signal on a terminal, a byte from a pipe.
constexpr uint8_t CTRL_C = 0x03;

// Whether standard input and standard output are terminals, as plat_init found them.
bool term_in_tty();
bool term_out_tty();

// Writes all of p to standard output, going on after a signal. A screen that will
// not take output is not the program's failure: what it refuses is dropped.
// Async-signal-safe.
void term_write_all(const char *p, size_t n);

// An escape sequence is about to go out: from here on the way out resets the
// terminal's attributes.
void term_escapes_sent();

// True while a Ctrl-Break has come and not been taken (plat_break_take takes it).
bool term_break_pending();
