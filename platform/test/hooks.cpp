// The test hooks: wrappers around the entries of the host table, installed before
// main. The product's entries are kept and called through; the refusals, the short
// writes, the clock script, the call log, the screen record and the fed keys live
// here, so the product carries none.
#include "platform/test/hooks.h"

#include <cstring>

#include "platform/screen.h"

namespace
{

// ---- the hooks' state -----------------------------------------------------------------

constexpr size_t LOG_CAP = 8192;
constexpr size_t SCRIPT_CAP = 16384;

PlatOps real; // the product's entries, as they were before the wrappers went in

uint16_t refuse_code[256]; // by AH
int32_t refuse_times[256]; // calls still refused; negative: for good; 0: none
int32_t refuse_skip[256];  // calls still let through before the refusals begin
uint16_t short_max;
int32_t short_times; // as refuse_times, for the writes
int32_t short_skip;  // as refuse_skip, for the writes
uint8_t version;     // major version 30h reports; 0: the product's own

// Clock readings handed out instead of the host's: a frozen clock is a script of one.
ClockReading script_store[SCRIPT_CAP];
size_t script_n, script_pos;

HookCall log_store[LOG_CAP];
size_t log_n;

// The attribute the screen writes in, as set through the table: the screen's own is
// not to be asked. Kept across hook_reset, as the screen keeps it.
uint8_t screen_attr = PLAT_ATTR_START;
std::vector<HookWrite> screen_record;
// The keys plat_key_read gives while feeding.
bool feeding;
std::vector<int> fed_keys;
size_t fed_pos;

constexpr uint16_t STDOUT_DOS_HANDLE = 1;

// ---- the wrappers around the table's entries ------------------------------------------

bool take_refusal(uint8_t ah, IntRegs *r)
{
    int32_t &times = refuse_times[ah];
    if (times == 0)
        return false;
    if (refuse_skip[ah] > 0) {
        refuse_skip[ah]--;
        return false;
    }
    if (times > 0)
        times--;
    r->flags |= FLAG_CARRY;
    r->ax = refuse_code[ah];
    return true;
}

void hooked_int21(IntRegs *r)
{
    IntRegs in = *r;
    uint8_t ah = static_cast<uint8_t>(r->ax >> 8);
    if (take_refusal(ah, r)) {
        // refused before DOS saw it
    } else if (ah == DOS_GET_VERSION && version) {
        r->ax = version; // minor 0 in AH
        r->flags &= static_cast<uint16_t>(~FLAG_CARRY);
    } else {
        real.int21(r);
    }
    if (log_n < LOG_CAP)
        log_store[log_n++] = HookCall{in, *r};
}

// Only writes of one byte or more get here: CX 0 sets a file's length instead.
int64_t hooked_write(uint16_t handle, const void *buf, uint16_t count)
{
    if (short_times != 0) {
        if (short_skip > 0) {
            short_skip--;
        } else if (count > short_max) {
            if (short_times > 0)
                short_times--;
            count = short_max;
        }
    }
    int64_t n = real.write(handle, buf, count);
    if (handle == STDOUT_DOS_HANDLE && n > 0)
        screen_record.push_back(
            {HOOK_STDOUT, 0, std::string(static_cast<const char *>(buf), static_cast<size_t>(n))});
    return n;
}

void hooked_scr_write(const char *text, size_t len)
{
    if (len > 0)
        screen_record.push_back({HOOK_TEXT, screen_attr, std::string(text, len)});
    real.scr_write(text, len);
}

void hooked_scr_attr(uint8_t attr)
{
    screen_attr = attr;
    real.scr_attr(attr);
}

void hooked_scr_clear()
{
    screen_record.push_back({HOOK_CLEAR, screen_attr, ""});
    real.scr_clear();
}

int hooked_key_read()
{
    if (!feeding)
        return real.key_read();
    return fed_pos < fed_keys.size() ? fed_keys[fed_pos++] : PLAT_KEY_EOF;
}

ClockReading hooked_clock()
{
    if (script_n == 0)
        return real.clock();
    ClockReading t = script_store[script_pos];
    if (script_pos + 1 < script_n)
        script_pos++;
    return t;
}

// A scripted clock moves on by readings, not by time: nothing to sleep for.
void hooked_idle()
{
    if (script_n == 0)
        real.idle();
}

// Before main, so that every test program sees every call it makes.
const bool installed = [] {
    real = plat_ops;
    plat_ops.int21 = hooked_int21;
    plat_ops.write = hooked_write;
    plat_ops.clock = hooked_clock;
    plat_ops.idle = hooked_idle;
    plat_ops.scr_write = hooked_scr_write;
    plat_ops.scr_attr = hooked_scr_attr;
    plat_ops.scr_clear = hooked_scr_clear;
    plat_ops.key_read = hooked_key_read;
    return true;
}();

} // namespace

// ---- what the tests call --------------------------------------------------------------

void hook_reset()
{
    memset(refuse_code, 0, sizeof refuse_code);
    memset(refuse_times, 0, sizeof refuse_times);
    memset(refuse_skip, 0, sizeof refuse_skip);
    short_max = 0;
    short_times = 0;
    short_skip = 0;
    version = 0;
    hook_clock_real();
    log_n = 0;
    screen_record.clear();
    feeding = false;
    fed_keys.clear();
    fed_pos = 0;
}

void hook_refuse(uint8_t ah, uint16_t code, int times)
{
    hook_refuse_after(ah, code, 0, times);
}

void hook_refuse_after(uint8_t ah, uint16_t code, int skip, int times)
{
    refuse_code[ah] = code;
    refuse_times[ah] = times;
    refuse_skip[ah] = skip > 0 ? skip : 0;
}

void hook_short_write(uint16_t max_bytes, int times)
{
    hook_short_write_after(max_bytes, 0, times);
}

void hook_short_write_after(uint16_t max_bytes, int skip, int times)
{
    short_max = max_bytes;
    short_times = times;
    short_skip = skip > 0 ? skip : 0;
}

void hook_dos_version(uint8_t major)
{
    version = major;
}

void hook_clock_freeze(ClockReading t)
{
    hook_clock_script(&t, 1);
}

void hook_clock_script(const ClockReading *t, size_t n)
{
    // Beyond the store's size the script is cut; its last kept reading then stays.
    if (n > SCRIPT_CAP)
        n = SCRIPT_CAP;
    if (n)
        memmove(script_store, t, n * sizeof *t);
    script_pos = 0;
    script_n = n;
}

void hook_clock_real()
{
    script_n = 0;
    script_pos = 0;
}

size_t hook_log_size()
{
    return log_n;
}

const HookCall &hook_log_at(size_t i)
{
    static const HookCall none{};
    return i < log_n ? log_store[i] : none;
}

void hook_log_clear()
{
    log_n = 0;
}

uint16_t hook_mem_largest_free()
{
    // More paragraphs than the whole pool holds: always refused, with the largest
    // free block in BX.
    IntRegs r{};
    r.ax = reg_ax(DOS_ALLOC);
    r.bx = 0xFFFF;
    real.int21(&r);
    return r.bx;
}

const std::vector<HookWrite> &hook_screen()
{
    return screen_record;
}

std::vector<HookWrite> hook_screen_runs()
{
    std::vector<HookWrite> runs;
    for (const HookWrite &w : screen_record) {
        if (w.kind == HOOK_TEXT && !runs.empty() && runs.back().kind == HOOK_TEXT &&
            runs.back().attr == w.attr)
            runs.back().text += w.text;
        else
            runs.push_back(w);
    }
    return runs;
}

std::string hook_screen_text()
{
    std::string all;
    for (const HookWrite &w : screen_record)
        all += w.text;
    return all;
}

void hook_screen_clear()
{
    screen_record.clear();
}

void hook_keys_feed(const std::vector<int> &keys)
{
    feeding = true;
    fed_keys = keys;
    fed_pos = 0;
}

// As a test's failure message shows it: the kind, the attribute in hexadecimal, and
// the text with its control bytes spelt out.
std::ostream &operator<<(std::ostream &os, const HookWrite &w)
{
    static const char *const kinds[] = {"text", "clear", "stdout"};
    static const char hex[] = "0123456789ABCDEF";
    os << '{' << kinds[w.kind];
    if (w.kind != HOOK_STDOUT)
        os << " attr " << hex[w.attr >> 4] << hex[w.attr & 15] << 'h';
    os << " \"";
    for (unsigned char c : w.text) {
        if (c == '\r')
            os << "\\r";
        else if (c == '\n')
            os << "\\n";
        else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
            os << "\\x" << hex[c >> 4] << hex[c & 15];
        else
            os << c;
    }
    return os << "\"}";
}
