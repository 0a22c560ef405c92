// Random whole numbers in a range from a 32-bit generator that is reseeded from the
// time of day before every draw, so a value depends on the clock reading and the range.
#pragma once
#include <cstdint>

extern uint32_t rnd_seed;

// rnd_seed := (second * 256 + hundredths) * 65536 + hour * 256 + minute.
void rnd_reseed();
// rnd_seed := rnd_seed * 134775813 + 1 (mod 2^32); returns the new seed.
uint32_t rnd_step();
// Steps once; 0 when n is 0, else the new seed's high 16 bits mod n.
uint16_t rnd_draw(uint16_t n);
// Reseeds, then lo + rnd_draw(hi - lo + 1) in 16-bit wrap-around arithmetic.
int16_t rnd_range(int16_t lo, int16_t hi);
// rnd_range(0, 1)'s low byte.
uint8_t rnd_bool();
