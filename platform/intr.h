// The stand-ins for the MS-DOS (INT 21h, 2Fh) and PC BIOS (INT 1Ah) services.
// Callers fill a register block, raise the interrupt, and read the registers and
// flags back, as on the PC. Each interrupt goes through the host table (ops.h).
#pragma once
#include <cstddef>
#include <cstdint>

// Register block of one call: the nine registers the call reads and writes, then
// the flags. Bit 0 of flags is the carry: set after a call means refused, AX the code.
struct IntRegs {
    uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
};
static_assert(sizeof(IntRegs) == 20);

constexpr uint16_t FLAG_CARRY = 0x0001;

// INT 21h. Functions: 2Ch get time, 30h version, 3Ch create, 3Dh open, 3Eh close,
// 3Fh read, 40h write, 42h move file pointer, 48h allocate memory, 49h free memory.
// Any other function is refused with code 1 (invalid function).
void plat_int21(IntRegs *r);

// INT 1Ah. Function 00h: CX:DX ticks since local midnight (1,573,040 a day), AL 0.
void plat_int1a(IntRegs *r);

// INT 2Fh. Function 1680h, give up the time slice: the caller sleeps until the tick
// count of INT 1Ah next changes (at most one tick, less when a signal comes), AL 0.
// Any other function is refused.
void plat_int2f(IntRegs *r);

// A segment:offset address in the stand-in's address space.
struct FarAddr {
    uint16_t seg, off;
};

// Memory the program owns outside the DOS pool (its static data) is made reachable
// by segment:offset through this call: it gives the region a segment of its own
// (the same one again for the same region) and returns the address of its first
// byte. At most 64 KiB a region.
FarAddr plat_far(const void *p, size_t len);

// The host bytes at seg:off, when all len bytes lie inside one region the program
// owns (a region given to plat_far, or an allocated DOS memory block); else null.
void *plat_resolve(FarAddr a, size_t len);
