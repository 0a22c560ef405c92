// The DOS call layer: every file call goes through the one register block dos_regs,
// and a refused call becomes one error line on the screen. Also the millisecond clock
// from the BIOS tick count and the wait that paces retries of a refused open.
#include "dosfile/dos.h"

#include <cstddef>
#include <cstring>

#include "console/con.h"
#include "platform/decimal.h"
#include "platform/intr.h"

// The block goes to the platform by a copy each way (20 bytes, a few moves), so the
// twins must lie out alike.
static_assert(sizeof(DosRegs) == sizeof(IntRegs));
static_assert(offsetof(DosRegs, AX) == offsetof(IntRegs, ax));
static_assert(offsetof(DosRegs, BX) == offsetof(IntRegs, bx));
static_assert(offsetof(DosRegs, CX) == offsetof(IntRegs, cx));
static_assert(offsetof(DosRegs, DX) == offsetof(IntRegs, dx));
static_assert(offsetof(DosRegs, BP) == offsetof(IntRegs, bp));
static_assert(offsetof(DosRegs, SI) == offsetof(IntRegs, si));
static_assert(offsetof(DosRegs, DI) == offsetof(IntRegs, di));
static_assert(offsetof(DosRegs, DS) == offsetof(IntRegs, ds));
static_assert(offsetof(DosRegs, ES) == offsetof(IntRegs, es));
static_assert(offsetof(DosRegs, Flags) == offsetof(IntRegs, flags));

namespace
{

// ---- the error line -------------------------------------------------------------------

constexpr size_t PATH_MAX_LEN = 64;

// The error line: " DOS error [TEXT] on file [NAME] during [OP]". A code without a
// text of its own shows as its number.
constexpr std::string_view LINE_HEAD = " DOS error [";
constexpr std::string_view LINE_FILE = "] on file [";
constexpr std::string_view LINE_OP = "] during [";
constexpr std::string_view LINE_END = "]";

struct CodeText {
    uint16_t code;
    std::string_view text;
};
constexpr CodeText CODE_TEXTS[] = {
    {DOS_ERR_FILE_NOT_FOUND, "FILE NOT FOUND"},
    {DOS_ERR_PATH_NOT_FOUND, "DIR NOT FOUND"},
    {DOS_ERR_TOO_MANY_OPEN, "TOO MANY OPEN FILES"},
    {DOS_ERR_ACCESS_DENIED, "ACCESS DENIED"},
};

constexpr size_t CODE_DIGITS_MAX = 5; // AX holds at most 65535

constexpr PStr<5> label(std::string_view text)
{
    PStr<5> p{};
    for (size_t i = 0; i < text.size(); i++)
        p.ch[i] = text[i];
    p.len = static_cast<uint8_t>(text.size());
    return p;
}

// The labels by OP_ index. Only dos_error reads them.
constexpr PStr<5> OpNames[10] = {
    label("OPEN"),  label("CREAT"), label("CLOSE"), label("TIMES"), label("READ"),
    label("WRITE"), label("RSEEK"), label("LSEEK"), label("LOCK"),  label("UNLCK"),
};

constexpr size_t longest_code_text()
{
    size_t n = CODE_DIGITS_MAX;
    for (const CodeText &c : CODE_TEXTS)
        n = c.text.size() > n ? c.text.size() : n;
    return n;
}

// The longest line is 122 characters: the longest text ("TOO MANY OPEN FILES", 19),
// a 64-character name and a 5-character label. The line's PStr<255> holds it whole.
constexpr size_t LONGEST_LINE = LINE_HEAD.size() + longest_code_text() + LINE_FILE.size() + PATH_MAX_LEN +
                                LINE_OP.size() + sizeof OpNames[0].ch + LINE_END.size();
static_assert(LONGEST_LINE == 122);
static_assert(LONGEST_LINE <= 255);

// ---- the names of the files -----------------------------------------------------------

// dos_path as DOS takes a name, NUL-terminated, for DS:DX: a PStr<64> that holds 64
// characters has no room left for the NUL.
char path_asciz[PATH_MAX_LEN + 1];

// Which name each handle that dos_open or dos_creat handed out was opened under, so
// that a WRITE or RSEEK line names the file the failing handle belongs to, not
// merely the last one opened. Twenty entries: as many handles as a DOS process has.
struct HandleName {
    int16_t handle; // -1: entry free
    PStr<PATH_MAX_LEN> name;
};
constexpr int HANDLE_NAMES = 20;
HandleName handle_names[HANDLE_NAMES] = {
    {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}},
    {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}},
};

// The handle of the write or positioning in flight, for dos_error; -1 at other times.
int16_t call_handle = -1;

void name_handle(int16_t handle)
{
    if (handle == -1)
        return;
    HandleName *free_entry = nullptr;
    for (HandleName &e : handle_names) {
        // DOS reuses a closed handle's number; the newest name wins.
        if (e.handle == handle) {
            e.name = dos_path;
            return;
        }
        if (e.handle == -1 && free_entry == nullptr)
            free_entry = &e;
    }
    // With every entry taken the handle goes unnamed, and its lines fall back to dos_path.
    if (free_entry != nullptr) {
        free_entry->handle = handle;
        free_entry->name = dos_path;
    }
}

void unname_handle(int16_t handle)
{
    for (HandleName &e : handle_names)
        if (e.handle == handle && handle != -1)
            e.handle = -1;
}

std::string_view file_of_line(int8_t op)
{
    if ((op == OP_WRITE || op == OP_RSEEK) && call_handle != -1)
        for (const HandleName &e : handle_names)
            if (e.handle == call_handle)
                return pstr_view(e.name);
    return pstr_view(dos_path);
}

// ---- calls through the block ----------------------------------------------------------

// Set by every refused call through the block, cleared by dos_refused.
bool refused_since = false;

void int21(DosRegs &r)
{
    IntRegs ir;
    std::memcpy(&ir, &r, sizeof ir);
    plat_int21(&ir);
    std::memcpy(&r, &ir, sizeof r);
    if (r.Flags & FLAG_CARRY)
        refused_since = true;
}

uint8_t dos_major_version()
{
    IntRegs v{};
    v.ax = reg_ax(DOS_GET_VERSION);
    plat_int21(&v);
    return static_cast<uint8_t>(v.ax & 0xFF);
}

// Gives the processor away until the tick count next moves, so that a wait of
// seconds costs next to no processor time; the wait is still measured on the ticks.
void idle()
{
    IntRegs r{};
    r.ax = MUX_GIVE_UP_SLICE;
    plat_int2f(&r);
}

std::string_view first64(std::string_view name)
{
    return name.substr(0, name.size() < PATH_MAX_LEN ? name.size() : PATH_MAX_LEN);
}

} // namespace

DosRegs dos_regs;
PStr<64> dos_path;
uint8_t dos_shortwrite;

// ---- the block's calls, the error line and the name -----------------------------------

void dos_error(int8_t op)
{
    if ((dos_regs.Flags & FLAG_CARRY) == 0)
        return;

    char digits[DEC_DIGITS_MAX];
    std::string_view text;
    for (const CodeText &c : CODE_TEXTS)
        if (c.code == dos_regs.AX)
            text = c.text;
    if (text.empty())
        text = std::string_view(digits, dec_put(digits, dos_regs.AX));

    // At most LONGEST_LINE characters, so nothing is ever cut.
    PStr<255> line;
    line.len = 0;
    pstr_append(line, LINE_HEAD);
    pstr_append(line, text);
    pstr_append(line, LINE_FILE);
    pstr_append(line, file_of_line(op));
    pstr_append(line, LINE_OP);
    if (op >= 0 && op < 10)
        pstr_append(line, pstr_view(OpNames[op]));
    pstr_append(line, LINE_END);
    con_write(pstr_view(line));
    con_newline();

    dos_regs.AX = 0xFFFF;
}

void dos_call(int8_t op)
{
    int21(dos_regs);
    dos_error(op);
}

void dos_setpath(std::string_view name)
{
    std::string_view s = first64(name);
    // Trailing blanks and control characters (NUL too) go; bytes from 128 up stay.
    while (!s.empty() && static_cast<uint8_t>(s.back()) <= 32)
        s.remove_suffix(1);
    if (s.empty())
        s = "Nul";
    pstr_set(dos_path, s);
    std::memcpy(path_asciz, s.data(), s.size());
    path_asciz[s.size()] = '\0';

    FarAddr a = plat_far(path_asciz, sizeof path_asciz);
    dos_regs.DS = a.seg;
    dos_regs.DX = a.off;
}

// ---- the file calls -------------------------------------------------------------------

int16_t dos_open(std::string_view name, int8_t mode)
{
    name = first64(name);
    for (int attempt = 1;; attempt++) {
        dos_regs.AX = static_cast<uint16_t>(reg_ax(DOS_OPEN) + static_cast<int16_t>(mode));
        // Deny-none sharing lets the game's other programs open the file meanwhile;
        // DOS 2 knows no share modes. Asked afresh on every attempt.
        if (dos_major_version() >= 3)
            dos_regs.AX = static_cast<uint16_t>(dos_regs.AX + DOS_SHARE_DENY_NONE);
        dos_setpath(name);
        int21(dos_regs);
        if ((dos_regs.Flags & FLAG_CARRY) == 0) {
            int16_t handle = static_cast<int16_t>(dos_regs.AX);
            name_handle(handle);
            return handle;
        }
        // A missing file is an answer, not a refusal to wait out.
        if (dos_regs.AX == DOS_ERR_FILE_NOT_FOUND)
            return -1;
        dos_error(OP_OPEN);
        dos_wait(3000);
        if (attempt == 5)
            return -1;
    }
}

int16_t dos_creat(std::string_view name)
{
    name = first64(name);
    dos_regs.AX = reg_ax(DOS_CREATE);
    dos_setpath(name);
    dos_regs.CX = 0;
    dos_call(OP_CREAT);
    int16_t handle = static_cast<int16_t>(dos_regs.AX);
    name_handle(handle);
    return handle;
}

void dos_write(int16_t handle, DosAddr buffer, uint16_t count)
{
    dos_regs.AX = reg_ax(DOS_WRITE);
    dos_regs.BX = static_cast<uint16_t>(handle);
    dos_regs.CX = count;
    dos_regs.DS = buffer.seg;
    dos_regs.DX = buffer.off;
    call_handle = handle;
    dos_call(OP_WRITE);
    call_handle = -1;
    dos_regs.CX = count;
    // A refused write leaves AX -1, a full disk fewer bytes: both are short. The
    // carry counts too: after a refused write of 65,535 bytes AX equals the count.
    dos_shortwrite = (dos_regs.Flags & FLAG_CARRY) != 0 || dos_regs.AX != count ? 1 : 0;
}

void dos_rseek(int16_t handle, uint16_t record, uint16_t recsize, int8_t method)
{
    uint32_t pos = static_cast<uint32_t>(record) * recsize;
    dos_regs.AX = static_cast<uint16_t>(reg_ax(DOS_SEEK) + static_cast<int16_t>(method));
    dos_regs.BX = static_cast<uint16_t>(handle);
    dos_regs.CX = static_cast<uint16_t>(pos >> 16);
    dos_regs.DX = static_cast<uint16_t>(pos & 0xFFFF);
    call_handle = handle;
    dos_call(OP_RSEEK);
    call_handle = -1;
}

void dos_close(int16_t handle)
{
    dos_regs.AX = reg_ax(DOS_CLOSE);
    dos_regs.BX = static_cast<uint16_t>(handle);
    int21(dos_regs);
    // A refused close may leave the handle open, and so still under its name.
    if ((dos_regs.Flags & FLAG_CARRY) == 0)
        unname_handle(handle);
}

// ---- the clock and the wait -----------------------------------------------------------

void dos_ticks(int32_t &ms)
{
    // A block of its own, so that waiting never disturbs dos_regs.
    IntRegs t{};
    t.ax = reg_ax(BIOS_GET_TICKS);
    plat_int1a(&t);
    uint32_t ticks = (static_cast<uint32_t>(t.cx) << 16) | t.dx;
    ms = static_cast<int32_t>(ticks * 55u);
}

void dos_wait(int32_t ms)
{
    int32_t start;
    dos_ticks(start);
    // start + ms wraps as a 32-bit sum would, without the undefined signed overflow.
    int32_t until = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(ms));
    for (;;) {
        int32_t now;
        dos_ticks(now);
        // A count below start means midnight passed and the count began again.
        if (now > until || now < start)
            return;
        idle();
    }
}

// ---- refusals, for the run ------------------------------------------------------------

bool dos_refused()
{
    bool r = refused_since;
    refused_since = false;
    return r;
}
