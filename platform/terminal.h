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

// Puts p on the screen: into the screen's buffer, which goes to standard output at
// term_flush, or when it is full. A screen that will not take output is not the
// program's failure: what it refuses is dropped. The main flow's, and the break
// vector's while the main flow stands inside a host call.
void term_put(const char *p, size_t n);
// Sends the screen's buffer. Before anything that may wait, so that a line written
// before a wait is on the screen during it: a key wait, a pause, a host call that may
// wait (host_wait_begin), and every way out (plat_exit, a fatal signal).
void term_flush();

// An escape sequence is about to go out: from here on the way out resets the
// terminal's attributes.
void term_escapes_sent();

// True while a Ctrl-Break has come and not been taken (plat_break_take takes it).
bool term_break_pending();
