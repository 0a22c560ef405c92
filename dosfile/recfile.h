// Files of fixed-size records written by record number. Stored records collect in a
// window of consecutive records and reach the file in one DOS write per window.
#pragma once
#include <cstdint>
#include <string_view>

#include "data/pstr.h"
#include "dosfile/dos.h"

// One open file and its window: slot i of the buffer holds record base + i. Between
// calls 0 <= slot <= count <= capacity, and dirty is 1 exactly when count is 1 or more.
struct RecFile {
    PStr<64> name;     // as given to rec_open, its first 64 characters
    int16_t handle;    // the DOS handle; -1 when the open failed
    uint16_t capacity; // records the buffer holds
    uint16_t recsize;  // bytes a record
    uint16_t bufsize;  // capacity x recsize, at most REC_BUFFER_LIMIT
    DosAddr buffer;    // the window's DOS memory block; null: not open (failed, or closed)
    uint16_t base;     // the record number in slot 0
    uint16_t slot;     // the current slot: the next rec_write stores record base + slot
    uint16_t count;    // slots 0 to count - 1 hold stored records
    uint8_t dirty;     // 1: the buffer holds records not yet in the file
};

// The outcome of the last open, flush or write on any RecFile: 1 when the open failed
// or the flush's write was refused or cut short. No operation ends the program on it.
extern uint8_t rec_error;

constexpr uint16_t REC_BUFFER_LIMIT = 65024;

// Creates the file, or empties an existing one, and closes it; rec_error is left alone.
void rec_truncate(std::string_view name);
// Opens an existing file read-write with an empty window at record 0 and takes the
// buffer (the program ends with exit code 99 when none can be had). records is cut
// to what REC_BUFFER_LIMIT bytes hold. Sets rec_error.
void rec_open(RecFile &f, std::string_view name, uint16_t records, uint16_t recsize);
// On a RecFile that is not open, rec_seek, rec_flush and rec_close do nothing, and
// rec_write stores nothing and sets rec_error.

// Makes n the current record: inside the window, or on the record just after it, it
// costs no DOS call; elsewhere a dirty window is flushed first and the file positioned.
void rec_seek(RecFile &f, uint16_t n);
// Stores recsize bytes of record at the current record, then moves on by one; a full
// or clean window is flushed first. Sets rec_error.
void rec_write(RecFile &f, const void *record);
// Writes the window if it is dirty, in one DOS write at record base, then starts an
// empty window at the current record. Sets rec_error.
void rec_flush(RecFile &f);
// Flushes, closes the handle and gives the buffer back (buffer null after).
void rec_close(RecFile &f);
