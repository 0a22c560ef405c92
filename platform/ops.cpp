// The table of host operations and the entries that go through it, the three
// interrupts, the screen and the keyboard: one indirect call each, and no other state
// between the callers and the stand-ins.
#include "platform/ops.h"

#include "platform/dosint.h"
#include "platform/screen.h"

constinit PlatOps plat_ops = {
    .int21 = int21_serve,
    .int1a = int1a_serve,
    .int2f = int2f_serve,
    .write = fs_write,
    .clock = clock_host,
    .idle = idle_host,
    .scr_write = scr_write_host,
    .scr_attr = scr_attr_host,
    .scr_clear = scr_clear_host,
    .key_read = key_read_host,
};

void plat_int21(IntRegs *r)
{
    plat_ops.int21(r);
}

void plat_int1a(IntRegs *r)
{
    plat_ops.int1a(r);
}

void plat_int2f(IntRegs *r)
{
    plat_ops.int2f(r);
}

void plat_scr_write(const char *text, size_t len)
{
    plat_ops.scr_write(text, len);
}

void plat_scr_attr(uint8_t attr)
{
    plat_ops.scr_attr(attr);
}

void plat_scr_clear()
{
    plat_ops.scr_clear();
}

int plat_key_read()
{
    return plat_ops.key_read();
}
