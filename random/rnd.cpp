// The clock-reseeded generator. The game's data files follow from these exact steps,
// so all 16-bit arithmetic is done in unsigned types and wraps as on the PC.
#include "random/rnd.h"

#include "platform/intr.h"

uint32_t rnd_seed = 0;

void rnd_reseed()
{
    IntRegs r{};
    r.ax = reg_ax(DOS_GET_TIME); // CH hour, CL minute, DH second, DL hundredths
    plat_int21(&r);
    rnd_seed = (static_cast<uint32_t>(r.dx) << 16) | r.cx;
}

uint32_t rnd_step()
{
    rnd_seed = rnd_seed * 134775813u + 1u;
    return rnd_seed;
}

uint16_t rnd_draw(uint16_t n)
{
    uint32_t s = rnd_step(); // the step is taken even for n = 0
    if (n == 0)
        return 0;
    return static_cast<uint16_t>((s >> 16) % n);
}

int16_t rnd_range(int16_t lo, int16_t hi)
{
    rnd_reseed();
    if (lo == -32768)
        lo = -32767; // keeps n = 65535 for the full range instead of wrapping to 0
    uint16_t ulo = static_cast<uint16_t>(lo);
    uint16_t n = static_cast<uint16_t>(static_cast<uint16_t>(hi) - ulo + 1u);
    uint16_t r = rnd_draw(n);
    return static_cast<int16_t>(static_cast<uint16_t>(ulo + r));
}

uint8_t rnd_bool()
{
    return static_cast<uint8_t>(static_cast<uint16_t>(rnd_range(0, 1)) & 0xFFu);
}
