// Text files over the DOS file stand-in, with DOS line rules and one pending I/O
// error. Each call fills a register block of its own, so text files never disturb
// the DOS layer's shared block; buffers and names reach DOS by segment:offset.
#include "console/txt.h"

#include "console/con.h"
#include "data/mapline.h"
#include "platform/decimal.h"
#include "platform/intr.h"

uint16_t io_error = 0;

namespace
{

constexpr uint16_t ERR_SHORT_WRITE = 101;
constexpr uint16_t ERR_NOT_OPEN = 103;
constexpr uint16_t ERR_NOT_INPUT = 104;
constexpr uint16_t ERR_NOT_OUTPUT = 105;

constexpr uint16_t STDOUT_HANDLE = 1;

// Where the pending error arose. The location of the run-time error message is
// "FFFF:HHHH": FFFF the INT 21h function of the failed call (for 103-105, the one the
// operation would have made), HHHH the file's DOS handle (FFFF when it has none).
// Both are set with the error, so they need no clearing of their own.
uint8_t io_function = 0;
uint16_t io_handle = 0xFFFF;

void set_error(uint16_t code, uint8_t function, int16_t handle)
{
    if (io_error != 0)
        return; // the first failure is the one reported
    io_error = code;
    io_function = function;
    io_handle = static_cast<uint16_t>(handle);
}

FarAddr buf_addr(TextFile &f)
{
    return plat_far(f.buf, sizeof f.buf);
}

// Opens or creates by name; on refusal the file stays closed.
void open_named(TextFile &f, std::string_view name, uint8_t function, TextMode mode)
{
    if (name.size() > TXT_NAME_MAX)
        name = name.substr(0, TXT_NAME_MAX);
    pstr_set(f.name, name);
    f.name.ch[f.name.len] = '\0';
    f.mode = TXT_CLOSED;
    f.handle = -1;
    f.pos = 0;
    f.end = 0;
    f.ended = false;

    FarAddr a = plat_far(f.name.ch, sizeof f.name.ch);
    // AL: an open's access, read-only; a create ignores it. CX: a create's attribute,
    // none for a normal file.
    IntRegs r = plat_call21(function, DOS_ACCESS_READ, 0, 0, a);
    if (plat_refused(r)) {
        set_error(r.ax, function, -1);
        return;
    }
    f.handle = static_cast<int16_t>(r.ax);
    f.mode = mode;
}

// The next byte of the text without taking it, or -1 once the text has ended.
int peek(TextFile &f)
{
    if (f.ended)
        return -1;
    if (f.pos >= f.end) {
        IntRegs r = plat_call21(DOS_READ, 0, static_cast<uint16_t>(f.handle), TXT_BUFSIZE, buf_addr(f));
        f.pos = 0;
        f.end = 0;
        if (plat_refused(r)) {
            set_error(r.ax, DOS_READ, f.handle);
            return -1;
        }
        f.end = r.ax;
        if (f.end == 0) {
            f.ended = true;
            return -1;
        }
    }
    uint8_t c = static_cast<uint8_t>(f.buf[f.pos]);
    if (c == TEXT_END) {
        f.ended = true;
        return -1;
    }
    return c;
}

// Writes out what is buffered; a disk that takes fewer bytes gives 101.
void flush(TextFile &f)
{
    uint16_t count = f.pos;
    f.pos = 0;
    if (count == 0)
        return;
    IntRegs r = plat_call21(DOS_WRITE, 0, static_cast<uint16_t>(f.handle), count, buf_addr(f));
    if (plat_refused(r))
        set_error(r.ax, DOS_WRITE, f.handle);
    else if (r.ax < count)
        set_error(ERR_SHORT_WRITE, DOS_WRITE, f.handle);
}

bool usable(const TextFile &f, TextMode wanted, uint8_t function)
{
    if (f.mode == wanted)
        return true;
    uint16_t code = f.mode == TXT_CLOSED    ? ERR_NOT_OPEN
                    : wanted == TXT_READING ? ERR_NOT_INPUT
                                            : ERR_NOT_OUTPUT;
    set_error(code, function, f.mode == TXT_CLOSED ? -1 : f.handle);
    return false;
}

char hex_digit(unsigned v)
{
    return "0123456789ABCDEF"[v & 0xF];
}

} // namespace

void txt_open(TextFile &f, std::string_view name)
{
    open_named(f, name, DOS_OPEN, TXT_READING);
}

void txt_create(TextFile &f, std::string_view name)
{
    open_named(f, name, DOS_CREATE, TXT_WRITING);
}

PStr<255> txt_read_line(TextFile &f, uint8_t max)
{
    PStr<255> line{};
    txt_read_line(f, max, line);
    return line;
}

void txt_read_line(TextFile &f, uint8_t max, PStr<255> &line)
{
    line.len = 0;
    if (io_error != 0 || !usable(f, TXT_READING, DOS_READ))
        return;
    while (peek(f) >= 0) {
        // The run of ordinary bytes in the buffer goes in one pass: a town list is
        // read byte by byte otherwise, and it is most of the run's work.
        LineRun run = line_run(line, max, f.buf + f.pos, static_cast<size_t>(f.end - f.pos));
        f.pos = static_cast<uint16_t>(f.pos + run.used);
        if (run.stop == LINE_GOES_ON)
            continue; // refill, and go on with the same line
        if (run.stop == LINE_AT_END) {
            f.ended = true;
            break;
        }
        f.pos++;
        // The LF of a CR LF may be the first byte of the next buffer.
        if (line_end_takes(peek(f)))
            f.pos++;
        break;
    }
}

void txt_write(TextFile &f, std::string_view text)
{
    if (io_error != 0 || !usable(f, TXT_WRITING, DOS_WRITE))
        return;
    for (char c : text) {
        f.buf[f.pos++] = c;
        if (f.pos == TXT_BUFSIZE) {
            flush(f);
            if (io_error != 0)
                return;
        }
    }
}

void txt_newline(TextFile &f)
{
    txt_write(f, "\r\n");
}

void txt_close(TextFile &f)
{
    if (f.mode == TXT_CLOSED) {
        set_error(ERR_NOT_OPEN, DOS_CLOSE, -1);
        return;
    }
    // While an error is pending nothing more is written, but the handle is still
    // given back.
    if (f.mode == TXT_WRITING && io_error == 0)
        flush(f);
    IntRegs r = plat_call21(DOS_CLOSE, 0, static_cast<uint16_t>(f.handle), 0, FarAddr{0, 0});
    if (plat_refused(r))
        set_error(r.ax, DOS_CLOSE, f.handle);
    f.mode = TXT_CLOSED;
    f.handle = -1;
    f.pos = 0;
    f.end = 0;
}

void io_check()
{
    if (io_error == 0)
        return;
    // "Runtime error NNN at FFFF:HHHH." CR LF; at most 5 digits, so 40 bytes suffice.
    static char msg[40];
    static constexpr char head[] = "Runtime error ";
    static constexpr char mid[] = " at ";
    size_t n = 0;
    for (size_t i = 0; head[i]; i++)
        msg[n++] = head[i];
    n += dec_put(msg + n, io_error, 3);
    for (size_t i = 0; mid[i]; i++)
        msg[n++] = mid[i];
    for (int shift = 12; shift >= 0; shift -= 4)
        msg[n++] = hex_digit(static_cast<unsigned>(io_function) >> shift);
    msg[n++] = ':';
    for (int shift = 12; shift >= 0; shift -= 4)
        msg[n++] = hex_digit(static_cast<unsigned>(io_handle) >> shift);
    msg[n++] = '.';
    msg[n++] = '\r';
    msg[n++] = '\n';

    plat_call21(DOS_WRITE, 0, STDOUT_HANDLE, static_cast<uint16_t>(n), plat_far(msg, sizeof msg));
    prog_exit(io_error);
}
