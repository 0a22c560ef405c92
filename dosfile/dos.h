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

extern DosRegs dos_regs; // the one register block of this layer
// The last name opened or created. Its storage has one byte more than a PStr<64>,
// so that a NUL can follow even a 64-character name; hence a reference.
extern PStr<64> &dos_path;
extern uint8_t dos_shortwrite; // the last dos_write wrote fewer bytes than asked

extern const PStr<5> OpNames[10];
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

void dos_error(int8_t op);
void dos_call(int8_t op);
int16_t dos_open(std::string_view name, int8_t mode);
int16_t dos_creat(std::string_view name);
void dos_write(int16_t handle, DosAddr buffer, uint16_t count);
void dos_rseek(int16_t handle, uint16_t record, uint16_t recsize, int8_t method);
void dos_close(int16_t handle);
void dos_ticks(int32_t &ms);
void dos_wait(int32_t ms);

// Whether DOS refused a call of this layer since the last time this was asked;
// asking clears it. A refused positioning or close is told to no caller otherwise,
// and one inside a record flush is followed by calls that succeed.
bool dos_refused();

// Internal to the layer; visible for its tests.
void dos_setpath(std::string_view name);
