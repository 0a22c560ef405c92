// The stand-in for the colour text screen and the keyboard: a Linux terminal driven
// with VT/ANSI codes in the colours it can show (platform/termcaps.h), or plain bytes
// when standard input or output is not a terminal. The terminal's modes and signals
// are in terminal.cpp, the screen in screen.cpp, the keyboard in keyboard.cpp; the
// writes, the attribute, the clear and the key read go through the host table (ops.h).
#pragma once
#include <cstddef>
#include <cstdint>

// Takes over the terminal: raw keyboard without echo when standard input is a
// terminal, and handlers so that every way out (SIGTERM, SIGHUP, a fatal signal,
// plat_exit) restores the terminal's modes and resets its attributes. Once.
void plat_init();

// Writes bytes at the cursor in the current attribute (escape codes only on a terminal).
void plat_scr_write(const char *text, size_t len);

// Sets the current attribute: bits 0-3 foreground, 4-6 background, 7 blink, in PC
// colour order.
void plat_scr_attr(uint8_t attr);
// The current attribute until the first plat_scr_attr: light grey on black.
constexpr uint8_t PLAT_ATTR_START = 0x07;

// Blanks the screen in the current attribute and homes the cursor.
void plat_scr_clear();

// The screen's output is held and sent in one write before anything that may wait (a
// key, a pause, a host call that may block) and at every end (platform/terminal.h's
// term_flush).

// Key reading. A character key gives its code, Enter 0Dh, a lone Esc 1Bh; an extended
// key gives 0 and its PC scan code at the next call. Reads no byte beyond the key it
// gives: what follows stays in the terminal for whoever reads it next.
constexpr int PLAT_KEY_EOF = -1;   // standard input ended
constexpr int PLAT_KEY_BREAK = -2; // Ctrl-C typed, or SIGINT arrived
int plat_key_read();

// The Ctrl-Break handler, the PC's interrupt 23h: called, and never to return, when
// Ctrl-C or SIGINT comes while a file call waits (a FIFO, another run's lock) or
// has come when a file call begins: the program may not reach a screen write soon,
// or ever, as with a town list that never ends.
// Without one, such a break ends the program with exit code 255.
void plat_break_vector(void (*handler)());

// True once Ctrl-C or SIGINT has come and not yet been taken; taking it clears it.
bool plat_break_take();

// Empties the keyboard buffer: keys read and not yet given are dropped, and on a
// terminal those typed and not yet read too. From a pipe or a file nothing more is taken.
void plat_key_flush();

// Restores the terminal and ends the process with code.
[[noreturn]] void plat_exit(int code);
