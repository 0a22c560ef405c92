// Turns the bytes a terminal sends into PC keys: characters as themselves, extended
// keys as 0 followed by their PC scan code. Pure, so tests and fuzzers can drive it.
#pragma once
#include <cstddef>
#include <cstdint>

// Longest escape sequence kept while waiting for its end; a longer one is dropped.
constexpr size_t KEY_SEQ_MAX = 32;

// Decodes the key at the start of in[0..len). Returns the bytes it took: 0 when the
// bytes so far may be the start of a sequence and more_may_come (nothing taken yet).
// *nout is 1 for a character key (out[0]), 2 for an extended key (out[0] = 0,
// out[1] = scan code), 0 when the bytes were an unknown sequence, swallowed whole.
// With more_may_come false a lone Esc is the Esc key.
size_t key_decode(const uint8_t *in, size_t len, bool more_may_come, uint8_t out[2],
                  size_t *nout);
