// Console services: the colour text screen, the keyboard, Ctrl-Break and the end of
// the program. The program's only screen and keyboard path; every end goes through
// prog_exit.
#pragma once
#include <cstdint>
#include <string_view>

// Start-up of the console: takes over the terminal, the start attribute (light
// grey on black, blink clear) and Ctrl-Break handling. Once, first thing.
void con_init();

// Blanks the screen in the current attribute; cursor to the top left.
void con_clear();

// The 16 colours of the PC text palette, by the numbers con_color takes.
constexpr uint8_t BLACK = 0;
constexpr uint8_t BLUE = 1;
constexpr uint8_t GREEN = 2;
constexpr uint8_t CYAN = 3;
constexpr uint8_t RED = 4;
constexpr uint8_t MAGENTA = 5;
constexpr uint8_t BROWN = 6;
constexpr uint8_t LIGHT_GREY = 7;
constexpr uint8_t DARK_GREY = 8;
constexpr uint8_t LIGHT_BLUE = 9;
constexpr uint8_t LIGHT_GREEN = 10;
constexpr uint8_t LIGHT_CYAN = 11;
constexpr uint8_t LIGHT_RED = 12;
constexpr uint8_t LIGHT_MAGENTA = 13;
constexpr uint8_t YELLOW = 14;
constexpr uint8_t WHITE = 15;

// c up to 15 becomes the foreground with blink off; a larger c gives foreground
// c mod 16 with blink on. The background stays.
void con_color(uint8_t c);
// Text at the cursor in the current attribute. Never fails. Ctrl-Break is noticed here.
void con_write(std::string_view text);
// A number in decimal, unpadded.
void con_write_num(uint32_t n);
// CR LF.
void con_newline();
// Waits for a key, no echo; an extended key gives 0 and then its scan code. Ctrl-Break
// (and the end of standard input) ends the program here: "^C", CR LF, exit code 255.
uint8_t con_readkey();
// Empties the keyboard: on a terminal, keys typed and not yet read are dropped, so
// that the next con_readkey waits for a key pressed from now on. Keys from a pipe or
// a file are not typed at a question, and stay.
void con_flush_keys();
// a-z become A-Z; other bytes unchanged.
uint8_t ch_upcase(uint8_t c);

// Takes the game directory (the current one) for this run alone, before any file is
// touched. While another run has it, a line says so and this run waits until that
// one has ended; Ctrl-Break ends the wait as it ends the program anywhere.
void con_lock_dir();

// The program's exit codes, as the README's table gives them. A failed text-file
// operation ends it with its I/O error number instead (2 to 5, 101, 150 and up; see
// io_check), and a signal that ends it is told by the shell as 128 + the signal.
constexpr int EXIT_DONE = 0;       // the answer N, or a complete run
constexpr int EXIT_INCOMPLETE = 1; // the run's end, with a file it could not write whole
constexpr int EXIT_NO_MEMORY = 99; // a buffer DOS could not give, or not take back
constexpr int EXIT_BREAK = 255;    // Ctrl-Break (Ctrl-C, SIGINT), or input ended before an answer

// Ends the program with this exit code.
[[noreturn]] void prog_exit(int code);
