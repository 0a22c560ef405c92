// Files of fixed-size records written by record number. Stored records collect in a
// window of consecutive records and reach the file in one DOS write per window.
#pragma once
#include <cstdint>
#include <string_view>

#include "data/pstr.h"
#include "dosfile/dos.h"

struct RecFile {
    PStr<64> name;
    int16_t handle;
    uint16_t capacity;
    uint16_t recsize;
    uint16_t bufsize;
    DosAddr buffer;
    uint16_t base;
    uint16_t slot;
    uint16_t count;
    uint8_t dirty;
};

extern uint8_t rec_error;

constexpr uint16_t REC_BUFFER_LIMIT = 65024;

void rec_truncate(std::string_view name);
void rec_open(RecFile &f, std::string_view name, uint16_t records, uint16_t recsize);
void rec_seek(RecFile &f, uint16_t n);
void rec_write(RecFile &f, const void *record);
void rec_flush(RecFile &f);
void rec_close(RecFile &f);
