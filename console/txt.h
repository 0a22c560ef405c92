// Text files over the DOS file stand-in: a 128-byte buffer, DOS line rules, and one
// pending I/O error that io_check turns into the run-time error message and exit code.
#pragma once
#include <cstdint>
#include <string_view>

#include "data/pstr.h"

enum TextMode : uint8_t { TXT_CLOSED = 0, TXT_READING = 1, TXT_WRITING = 2 };

constexpr uint16_t TXT_BUFSIZE = 128;

constexpr uint8_t TXT_NAME_MAX = 79;

struct TextFile {
    PStr<TXT_NAME_MAX + 1> name; // at most 79 characters, then the NUL that DOS needs
    TextMode mode;
    int16_t handle;
    uint16_t pos; // next byte of buf to read or write
    uint16_t end; // bytes of buf that hold read data
    bool ended;   // Ctrl-Z or the physical end was reached
    char buf[TXT_BUFSIZE];
};

// Opens an existing file, read-only.
void txt_open(TextFile &f, std::string_view name);
// Creates the file, or empties an existing one, for writing.
void txt_create(TextFile &f, std::string_view name);
// The next line's first max characters; the rest of the line is skipped. A line ends
// at CR, and an LF right after it belongs to the line end; any other LF is a
// character. From Ctrl-Z or the physical end on, every call gives the empty string.
PStr<255> txt_read_line(TextFile &f, uint8_t max);
// The same into line, whose bytes past its new length are left as they were: no whole
// string cleared and copied for each line of a long list.
void txt_read_line(TextFile &f, uint8_t max, PStr<255> &line);
void txt_write(TextFile &f, std::string_view text);
// CR LF.
void txt_newline(TextFile &f);
// Writes out what is buffered (when writing) and closes the file.
void txt_close(TextFile &f);

// The pending I/O error, 0 for none: the first failing text-file operation sets it,
// and while it is set text-file reads and writes do nothing.
extern uint16_t io_error;
// Ends the program with the run-time error message when an I/O error is pending.
void io_check();
