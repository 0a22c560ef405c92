// What the terminal can show and what its keys send, asked of the host once: the
// environment's TERM, COLORTERM and NO_COLOR. Nothing else in the init program reads
// the environment (but the C library, for TZ): above here it sees a PC's screen and
// keyboard.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

// How colours reach the terminal.
enum ColourMode : uint8_t {
    COLOUR_NONE_AT_ALL, // TERM=dumb: no escape sequence of any kind
    COLOUR_OFF,         // NO_COLOR: the screen is cleared, but no colour is sent
    COLOUR_16,          // the 16 SGR colours, drawn from the terminal's own palette
    COLOUR_256,         // the nearest of the 256-colour palette's fixed colours
    COLOUR_24BIT,       // the PC's colours exactly
};

struct TermCaps {
    ColourMode colour;
    KeyFamily keys;
    // The terminal erases in the current background colour (a clear leaves the screen
    // in it); without, a clear leaves the terminal's own background, and the screen's
    // cells must be written to take the PC's.
    bool bce;
};

// Decided from the three values (each may be null, as for an unset variable). Pure.
TermCaps term_caps_of(const char *term, const char *colorterm, const char *no_color);

// The capabilities of the terminal the program runs on, read from the environment on
// the first call and kept.
TermCaps term_caps();

// The SGR parameters that show a PC attribute (bits 0-3 foreground, 4-6 background,
// 7 blink) in a colour mode, with a reset first, written to buf; returns their length
// (0 for the modes that send no colour). buf needs TERM_SGR_MAX bytes.
constexpr size_t TERM_SGR_MAX = 48;
size_t term_sgr(ColourMode mode, uint8_t attr, char *buf);

// The 256-colour index that shows PC colour c (0-15) best: the nearest of the fixed
// colour cube and grey ramp (16-255), never 0-15, which each terminal paints its own way.
uint8_t term_colour256(uint8_t c);
