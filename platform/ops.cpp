// The table of host operations and the three interrupt entries that go through it:
// one indirect call each, and no other state between the callers and the stand-ins.
#include "platform/ops.h"

#include "platform/dosint.h"

constinit PlatOps plat_ops = {int21_serve, int1a_serve, int2f_serve, fs_write, clock_host, idle_host};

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
