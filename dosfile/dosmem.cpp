// DOS memory blocks (functions 48h and 49h) for the record files' write windows.
// Each call uses a register block of its own, so dos_regs is never disturbed, and
// every refusal is fatal: one line naming the operation, then exit code 99.
#include "dosfile/dosmem.h"

#include "console/con.h"
#include "console/txt.h"
#include "platform/intr.h"

namespace
{

// The largest size whose paragraph count, (size + 15) div 16 in 16 bits, does not wrap.
constexpr uint16_t GETMEM_MAX = 65520;

[[noreturn]] void getmem_refused(uint16_t size)
{
    con_write("dos_getmem: can't allocate ");
    con_write_num(size);
    con_write(" bytes.");
    con_newline();
    io_check();
    prog_exit(EXIT_NO_MEMORY);
}

} // namespace

void dos_getmem(DosAddr &p, uint16_t size)
{
    // Above 65,520 bytes the 16-bit sum would wrap to a block smaller than asked
    // (65,535 would get 0 paragraphs); such a size is refused like a refused call.
    if (size > GETMEM_MAX)
        getmem_refused(size);

    IntRegs r{};
    r.ax = reg_ax(DOS_ALLOC);
    r.bx = static_cast<uint16_t>(static_cast<uint16_t>(size + 15) / 16);
    plat_int21(&r);
    if (r.flags & FLAG_CARRY)
        getmem_refused(size);
    p.seg = r.ax;
    p.off = 0;
}

void dos_freemem(DosAddr &p)
{
    if (p.seg == 0 && p.off == 0)
        return;
    IntRegs r{};
    r.ax = reg_ax(DOS_FREE);
    r.es = p.seg;
    plat_int21(&r);
    if (r.flags & FLAG_CARRY) {
        con_write("dos_freemem: dispose failure");
        con_newline();
        io_check();
        prog_exit(EXIT_NO_MEMORY);
    }
    p.seg = 0;
    p.off = 0;
}
