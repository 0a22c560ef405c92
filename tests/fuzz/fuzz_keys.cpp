// Terminal input bytes through the key decoder. Invariants: it never takes more bytes
// than it was given; with no more bytes to come it always takes some; a key is one byte,
// or 0 and a scan code; waiting for more never happens past the longest sequence kept.
#include <cstdint>
#include <cstdlib>

#include "platform/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the terminal family; the rest are the terminal's bytes.
    const KeyFamily family = static_cast<KeyFamily>(data[0] % 3);
    data++;
    size--;
    size_t pos = 0;
    while (pos < size) {
        uint8_t out[2] = {0xAA, 0xAA};
        size_t nout = 99;
        size_t left = size - pos;
        size_t used = key_decode(data + pos, left, true, out, &nout, family);
        if (used == 0) {
            if (left > KEY_SEQ_MAX)
                abort();
            used = key_decode(data + pos, left, false, out, &nout, family);
            if (used == 0)
                abort();
        }
        if (used > left || nout > 2)
            abort();
        if (nout == 2 && out[0] != 0)
            abort();
        pos += used;
    }
    return 0;
}
