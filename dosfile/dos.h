// The DOS call layer: file-handle calls through one program-wide register block, a
// uniform error line on the screen for every refused call, and a millisecond clock
// with the wait between open attempts.
#pragma once
#include <cstdint>
#include <string_view>

#include "data/pstr.h"

// The platform's register block under the names this layer's callers use. It is a
// type of its own, not the platform's, because the program above this layer sees no
// platform header; dos.cpp proves the two lie out alike and copies between them.
struct DosRegs {
    uint16_t AX, BX, CX, DX, BP, SI, DI, DS, ES, Flags;
};
static_assert(sizeof(DosRegs) == 20);

// The address of a memory block or buffer, segment:offset as the platform's; null
// (0:0) means none.
struct DosAddr {
    uint16_t seg, off;
};

// The one register block of this layer. After each call it holds what DOS left: the
// carry flag (bit 0 of Flags) set means refused, with the DOS error code in AX, or
// FFFFh once the refusal's line is printed. BP, SI, DI and ES are never set here.
extern DosRegs dos_regs;
// The name of the file last opened or created, as dos_setpath left it (at most 64
// characters): the file that every error line names.
extern PStr<64> dos_path;
extern uint8_t dos_shortwrite; // 1: the last dos_write wrote fewer bytes than asked

// Which operation an error line names: the index of its label.
enum : int8_t {
    OP_OPEN = 0,
    OP_CREAT = 1,
    OP_CLOSE = 2,
    OP_TIMES = 3,
    OP_READ = 4,
    OP_WRITE = 5,
    OP_RSEEK = 6,
    OP_LSEEK = 7,
    OP_LOCK = 8,
    OP_UNLCK = 9
};

// With the carry flag set, prints the error line for the code in AX under label op and
// sets AX to FFFFh; Flags, with its carry, stays. With the carry clear it does nothing.
void dos_error(int8_t op);
// Raises INT 21h with dos_regs as the caller prepared it, then dos_error(op): the block
// holds DOS's results, AX FFFFh after a refusal.
void dos_call(int8_t op);
// Opens an existing file: AX 3Dxxh with the access code mode (plus deny-none sharing
// from DOS 3 on), DS:DX the name. The handle, or -1: at once with AX 2 for a missing
// file, else after five refusals, each with its OPEN line (AX FFFFh) and a 3-second
// pause. The block holds the last attempt's results.
int16_t dos_open(std::string_view name, int8_t mode);
// Creates a file, or empties an existing one: AX 3C00h, CX 0, DS:DX the name. The
// handle, or -1 after a refusal's CREAT line (AX FFFFh, carry set).
int16_t dos_creat(std::string_view name);
// Writes count bytes from buffer: AX 4000h, BX the handle, DS:DX the buffer. AX then
// holds the bytes written (FFFFh after a refusal's WRITE line), and CX is set to count
// again. dos_shortwrite tells whether fewer than count went.
void dos_write(int16_t handle, DosAddr buffer, uint16_t count);
// Moves the file to byte record x recsize from origin method: AX 42xxh, BX the
// handle, CX:DX the position. DX:AX then holds the new position, or AX FFFFh after a
// refusal's RSEEK line; the caller is told nothing else.
void dos_rseek(int16_t handle, uint16_t record, uint16_t recsize, int8_t method);
// Closes the handle: AX 3E00h, BX the handle. A refusal prints nothing, and leaves the
// carry set and the DOS code in AX.
void dos_close(int16_t handle);
// Milliseconds since midnight from the BIOS tick count, in steps of 55; a block of its
// own, so dos_regs is left alone.
void dos_ticks(int32_t &ms);
// Waits until dos_ticks has moved on by more than ms from the call, or midnight has
// passed, idling between readings; dos_regs is left alone.
void dos_wait(int32_t ms);

// Whether DOS refused a call of this layer since the last time this was asked;
// asking clears it. A refused positioning or close is told to no caller otherwise,
// and one inside a record flush is followed by calls that succeed.
bool dos_refused();

// Internal to the layer; visible for its tests. Stores name in dos_path (its first 64
// characters, trailing blanks and control characters dropped, "Nul" if nothing is
// left) and points DS:DX at a NUL-terminated copy of it, as DOS takes a name.
void dos_setpath(std::string_view name);
