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

// AX of a call: the function in AH, its sub-function or mode in AL.
constexpr uint16_t reg_ax(uint8_t ah, uint8_t al = 0)
{
    return static_cast<uint16_t>(ah << 8 | al);
}

// INT 21h functions, in AH.
constexpr uint8_t DOS_GET_TIME = 0x2C;
constexpr uint8_t DOS_GET_VERSION = 0x30;
constexpr uint8_t DOS_CREATE = 0x3C;
constexpr uint8_t DOS_OPEN = 0x3D;
constexpr uint8_t DOS_CLOSE = 0x3E;
constexpr uint8_t DOS_READ = 0x3F;
constexpr uint8_t DOS_WRITE = 0x40;
constexpr uint8_t DOS_SEEK = 0x42;
constexpr uint8_t DOS_ALLOC = 0x48;
constexpr uint8_t DOS_FREE = 0x49;

// AL of an open: the access in bits 0-2, the share mode in bits 4-6.
constexpr uint8_t DOS_ACCESS_READ = 0x00;
constexpr uint8_t DOS_ACCESS_WRITE = 0x01;
constexpr uint8_t DOS_ACCESS_RW = 0x02;
constexpr uint8_t DOS_ACCESS_MASK = 0x07;
constexpr uint8_t DOS_SHARE_DENY_NONE = 0x40;
constexpr uint8_t DOS_SHARE_MASK = 0x70;

// CX of a create: the attribute bits the call looks at.
constexpr uint16_t DOS_ATTR_READ_ONLY = 0x01;
constexpr uint16_t DOS_ATTR_VOLUME = 0x08;
constexpr uint16_t DOS_ATTR_DIRECTORY = 0x10;

// AL of a move of the file pointer: where the offset counts from.
constexpr uint8_t DOS_SEEK_START = 0;
constexpr uint8_t DOS_SEEK_CURRENT = 1;
constexpr uint8_t DOS_SEEK_END = 2;

// The codes in AX of a refused call.
constexpr uint16_t DOS_ERR_INVALID_FUNCTION = 1;
constexpr uint16_t DOS_ERR_FILE_NOT_FOUND = 2;
constexpr uint16_t DOS_ERR_PATH_NOT_FOUND = 3;
constexpr uint16_t DOS_ERR_TOO_MANY_OPEN = 4;
constexpr uint16_t DOS_ERR_ACCESS_DENIED = 5;
constexpr uint16_t DOS_ERR_INVALID_HANDLE = 6;
constexpr uint16_t DOS_ERR_NO_MEMORY = 8;
constexpr uint16_t DOS_ERR_INVALID_BLOCK = 9; // also an address outside owned memory
constexpr uint16_t DOS_ERR_INVALID_ACCESS = 12;
constexpr uint16_t DOS_ERR_SEEK = 25;
// A critical device error: 150 plus the device's own error code.
constexpr uint16_t DOS_ERR_CRITICAL = 150;
constexpr uint16_t DOS_ERR_WRITE_PROTECTED = DOS_ERR_CRITICAL + 0;
constexpr uint16_t DOS_ERR_GENERAL_FAILURE = DOS_ERR_CRITICAL + 12;

// INT 1Ah function, in AH: read the tick count.
constexpr uint8_t BIOS_GET_TICKS = 0x00;
// INT 2Fh function, in AX: give up the time slice.
constexpr uint16_t MUX_GIVE_UP_SLICE = 0x1680;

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

// One INT 21h call in a register block of the caller's own, for the callers that keep
// no program-wide block: AH and AL, BX, CX and DS:DX set, every other register 0.
inline IntRegs plat_call21(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, FarAddr dsdx)
{
    IntRegs r{};
    r.ax = reg_ax(ah, al);
    r.bx = bx;
    r.cx = cx;
    r.ds = dsdx.seg;
    r.dx = dsdx.off;
    plat_int21(&r);
    return r;
}

// The carry after a call: DOS refused it, and AX holds the code.
inline bool plat_refused(const IntRegs &r)
{
    return (r.flags & FLAG_CARRY) != 0;
}
