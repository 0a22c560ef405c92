// DOS memory blocks for the record files' write windows. A refusal is fatal: one
// line naming the operation, then exit code 99.
#pragma once
#include <cstdint>

#include "dosfile/dos.h"

void dos_getmem(DosAddr &p, uint16_t size);
void dos_freemem(DosAddr &p);
