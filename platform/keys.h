// Turns the bytes a terminal sends into PC keys: characters as themselves, extended
// keys as 0 followed by their PC scan code. Pure, so tests and fuzzers can drive it.
#pragma once
#include <cstddef>
#include <cstdint>

// Longest unfinished escape sequence key_decode waits on; from this length on it
// swallows what it has. A reader that keeps fewer bytes and squeezes (below) never
// gets there, and so swallows even longer sequences whole.
constexpr size_t KEY_SEQ_MAX = 32;

// Families of terminals by the sequences their keys send (platform/termcaps.h tells
// which one the program runs on).
enum KeyFamily : uint8_t {
    KEYS_XTERM, // modifiers as parameters (ESC [ 17 ; 2 ~): most terminals, tmux, screen;
                // ESC [ 25 ~ to ESC [ 34 ~ are F13 and up, or the Menu key (29)
    KEYS_RXVT,  // Shift-F3..F10 as ESC [ 25 ~ .. ESC [ 34 ~, Shift-F11/F12 ending in $,
                // Ctrl with ^ and @ in place of ~, Alt as an Esc before the key's sequence
    KEYS_LINUX, // the Linux console: Shift-F3..F10 as rxvt sends them
};

// Decodes the key at the start of in[0..len). Returns the bytes it took: 0 when the
// bytes so far may be the start of a sequence and more_may_come (nothing taken yet).
// *nout is 1 for a character key (out[0]), 2 for an extended key (out[0] = 0,
// out[1] = scan code), 0 when the bytes were an unknown sequence, swallowed whole.
// With more_may_come false a lone Esc is the Esc key. Esc and a printable byte are
// Alt with that key: whether the two came together is the reader's to judge.
size_t key_decode(const uint8_t *in, size_t len, bool more_may_come, uint8_t out[2], size_t *nout,
                  KeyFamily family = KEYS_XTERM);

// For a reader whose buffer is full with a sequence that key_decode still waits on:
// shortens it in place to a few bytes that stay unfinished and can match no key, so
// the rest of the sequence is still swallowed when its end comes. Returns the new
// length (len itself when there is nothing to shorten), at most KEY_SQUEEZED_MAX for
// a sequence that key_decode waits on.
constexpr size_t KEY_SQUEEZED_MAX = 7;
size_t key_squeeze(uint8_t *buf, size_t len);
