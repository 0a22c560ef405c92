// The key decoder: the sequences of each terminal family back into the PC keyboard's
// codes, so that the program sees the keys it was written for. Anything it does not
// know is dropped whole rather than leaking its bytes as typed characters.
#include "platform/keys.h"

namespace
{

constexpr uint8_t ESC = 0x1B;

// Modifier rows: what the PC gives for a key alone, with Shift, with Ctrl, with Alt.
enum Row { PLAIN = 0, SHIFT = 1, CTRL = 2, ALT = 3 };

constexpr uint8_t FKEY[4][12] = {
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
};

enum Nav { HOME, UP, PGUP, LEFT, RIGHT, END, DOWN, PGDN, INS, DEL, NAV_COUNT };

// Shift on the grey keys gives the plain code; Ctrl and Alt their enhanced codes.
constexpr uint8_t NAV_SCAN[4][NAV_COUNT] = {
    {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53},
    {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53},
    {0x77, 0x8D, 0x84, 0x73, 0x74, 0x75, 0x91, 0x76, 0x92, 0x93},
    {0x97, 0x98, 0x99, 0x9B, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3},
};

// Scan codes of the letter keys, a to z, as the PC keyboard's rows number them.
constexpr uint8_t LETTER_SCAN[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

constexpr uint8_t SHIFT_TAB_SCAN = 0x0F;

// The xterm modifier parameter is 1 + a bit set (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
// Like the PC BIOS, Alt wins over Ctrl and Ctrl over Shift.
Row modifier_row(unsigned m)
{
    if (m < 2)
        return PLAIN;
    unsigned bits = (m - 1) & 7;
    if (bits & 2)
        return ALT;
    if (bits & 4)
        return CTRL;
    if (bits & 1)
        return SHIFT;
    return PLAIN;
}

size_t give_char(uint8_t c, uint8_t out[2], size_t *nout)
{
    out[0] = c;
    *nout = 1;
    return 1;
}

size_t give_ext(uint8_t scan, size_t used, uint8_t out[2], size_t *nout)
{
    out[0] = 0;
    out[1] = scan;
    *nout = 2;
    return used;
}

size_t swallow(size_t used, size_t *nout)
{
    *nout = 0;
    return used;
}

// Up to two decimal parameters separated by ';'. False for anything else (private
// markers, intermediates, more parameters): such a sequence is not a key we know.
bool parse_params(const uint8_t *p, size_t n, unsigned v[2], size_t *count)
{
    v[0] = v[1] = 0;
    *count = n ? 1 : 0;
    for (size_t i = 0; i < n; i++) {
        if (p[i] == ';') {
            if (*count == 2)
                return false;
            (*count)++;
        } else if (p[i] >= '0' && p[i] <= '9') {
            unsigned &x = v[*count - 1];
            x = x * 10 + (p[i] - '0');
            if (x > 999)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The cursor and F1-F4 finals shared by CSI and SS3; -1 when fin is none of them.
int final_scan(uint8_t fin, Row row)
{
    switch (fin) {
    case 'A':
        return NAV_SCAN[row][UP];
    case 'B':
        return NAV_SCAN[row][DOWN];
    case 'C':
        return NAV_SCAN[row][RIGHT];
    case 'D':
        return NAV_SCAN[row][LEFT];
    case 'H':
        return NAV_SCAN[row][HOME];
    case 'F':
        return NAV_SCAN[row][END];
    case 'P':
        return FKEY[row][0];
    case 'Q':
        return FKEY[row][1];
    case 'R':
        return FKEY[row][2];
    case 'S':
        return FKEY[row][3];
    default:
        return -1;
    }
}

// Shift-F3 to Shift-F10 where Shift turns F1-F10 into F11-F20 (rxvt, the Linux
// console): ESC [ 25 ~ to ESC [ 34 ~, with gaps where F16 and F19 would be. F11 and
// F12 themselves keep their own meaning, which Shift-F1 and Shift-F2 then share.
int shifted_fkey(unsigned n)
{
    constexpr unsigned CODE[8] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (unsigned i = 0; i < 8; i++)
        if (CODE[i] == n)
            return static_cast<int>(i) + 2;
    return -1;
}

// ESC [ n ~ and ESC [ n ; m ~.
int tilde_scan(unsigned n, Row row, KeyFamily family)
{
    if (family != KEYS_XTERM) {
        int f = shifted_fkey(n);
        if (f >= 0) // Shift, unless Ctrl or Alt (which win over it) came too
            return FKEY[row == PLAIN ? SHIFT : row][f];
    }
    switch (n) {
    case 1:
    case 7:
        return NAV_SCAN[row][HOME];
    case 2:
        return NAV_SCAN[row][INS];
    case 3:
        return NAV_SCAN[row][DEL];
    case 4:
    case 8:
        return NAV_SCAN[row][END];
    case 5:
        return NAV_SCAN[row][PGUP];
    case 6:
        return NAV_SCAN[row][PGDN];
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return FKEY[row][n - 11];
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return FKEY[row][n - 12];
    case 23:
    case 24:
        return FKEY[row][n - 13];
    default:
        return -1;
    }
}

// rxvt puts Shift and Ctrl in the final byte: ESC [ n $ (Shift), ^ (Ctrl), @ (both).
Row rxvt_final_row(uint8_t fin)
{
    return fin == '$' ? SHIFT : CTRL; // Ctrl wins over Shift
}

// The row of a key with Alt held too, when the Alt came as an Esc in front.
Row with_alt(Row row, bool alt)
{
    return alt ? ALT : row;
}

// in[0..2) is ESC [. alt: an Esc came before it (rxvt's Alt).
size_t decode_csi(const uint8_t *in, size_t len, bool more, uint8_t out[2], size_t *nout, KeyFamily family,
                  bool alt)
{
    if (len == 2)
        return more ? 0 : swallow(2, nout);
    if (in[2] == '[') { // linux console: ESC [ [ A-E for F1-F5
        if (len == 3)
            return more ? 0 : swallow(3, nout);
        uint8_t c = in[3];
        if (c >= 'A' && c <= 'E')
            return give_ext(FKEY[with_alt(PLAIN, alt)][c - 'A'], 4, out, nout);
        return swallow(c >= 0x20 && c < 0x7F ? 4 : 3, nout);
    }
    // rxvt's $ would be an intermediate byte anywhere else; there it ends the key.
    bool dollar_ends = family == KEYS_RXVT;
    size_t j = 2;
    while (j < len && in[j] >= 0x20 && in[j] <= 0x3F && !(dollar_ends && in[j] == '$'))
        j++;
    if (j == len)
        return more ? 0 : swallow(len, nout);
    uint8_t fin = in[j];
    if (fin < 0x40 && fin != '$') // broken off: the byte that broke it is a key of its own
        return swallow(j, nout);
    if (fin > 0x7E)
        return swallow(j, nout);
    size_t used = j + 1;
    unsigned v[2];
    size_t count;
    if (!parse_params(in + 2, j - 2, v, &count))
        return swallow(used, nout);
    bool rxvt_fin = family == KEYS_RXVT && (fin == '$' || fin == '^' || fin == '@');
    if (fin == '~' || rxvt_fin) {
        if (count == 0 || (rxvt_fin && count != 1))
            return swallow(used, nout);
        Row row = rxvt_fin ? rxvt_final_row(fin) : modifier_row(count == 2 ? v[1] : 1);
        int s = tilde_scan(v[0], with_alt(row, alt), family);
        return s < 0 ? swallow(used, nout) : give_ext(static_cast<uint8_t>(s), used, out, nout);
    }
    if (fin == 'Z')
        return count == 0 && !alt ? give_ext(SHIFT_TAB_SCAN, used, out, nout) : swallow(used, nout);
    // ESC [ X or ESC [ 1 ; m X
    Row row = PLAIN;
    if (count == 2 && v[0] == 1)
        row = modifier_row(v[1]);
    else if (count != 0)
        return swallow(used, nout);
    int s = final_scan(fin, with_alt(row, alt));
    return s < 0 ? swallow(used, nout) : give_ext(static_cast<uint8_t>(s), used, out, nout);
}

// in[0..2) is ESC O. Older terminals put the modifier in front: ESC O 2 P. alt: an
// Esc came before it (rxvt's Alt).
size_t decode_ss3(const uint8_t *in, size_t len, bool more, uint8_t out[2], size_t *nout, bool alt)
{
    if (len == 2)
        return more ? 0 : give_ext(LETTER_SCAN['o' - 'a'], 2, out, nout);
    size_t j = 2;
    while (j < len && ((in[j] >= '0' && in[j] <= '9') || in[j] == ';'))
        j++;
    if (j == len)
        return more ? 0 : swallow(len, nout);
    uint8_t fin = in[j];
    if (fin < 0x40 || fin > 0x7E) {
        if (j == 2) // Alt-O, then some other key
            return give_ext(LETTER_SCAN['o' - 'a'], 2, out, nout);
        return swallow(j, nout);
    }
    size_t used = j + 1;
    unsigned v[2];
    size_t count;
    if (!parse_params(in + 2, j - 2, v, &count))
        return swallow(used, nout);
    Row row = PLAIN;
    if (count == 1)
        row = modifier_row(v[0]);
    else if (count == 2 && v[0] == 1)
        row = modifier_row(v[1]);
    else if (count == 2)
        return swallow(used, nout);
    int s = final_scan(fin, with_alt(row, alt));
    return s < 0 ? swallow(used, nout) : give_ext(static_cast<uint8_t>(s), used, out, nout);
}

// rxvt's Alt on a key that sends a sequence: ESC, then the key's own sequence. in[0]
// and in[1] are both Esc.
size_t decode_alt_prefix(const uint8_t *in, size_t len, bool more, uint8_t out[2], size_t *nout)
{
    if (len == 2)
        return more ? 0 : give_char(ESC, out, nout);
    size_t used = 0;
    if (in[2] == '[')
        used = decode_csi(in + 1, len - 1, more, out, nout, KEYS_RXVT, true);
    else if (in[2] == 'O' && len > 3 && in[3] >= 0x40 && in[3] <= 0x7E)
        used = decode_ss3(in + 1, len - 1, more, out, nout, true);
    else if (in[2] == 'O' && len == 3 && more)
        return 0;
    else // Esc, then an Esc that starts something else: Esc alone, the rest decoded anew
        return give_char(ESC, out, nout);
    return used == 0 ? 0 : used + 1;
}

} // namespace

size_t key_decode(const uint8_t *in, size_t len, bool more_may_come, uint8_t out[2], size_t *nout,
                  KeyFamily family)
{
    *nout = 0;
    if (len == 0)
        return 0;
    // A sequence that never ends must not hold the keyboard forever.
    bool more = more_may_come && len < KEY_SEQ_MAX;
    uint8_t c = in[0];
    if (c != ESC) {
        if (c == '\n')
            c = '\r'; // Enter, whichever line end the terminal sends
        else if (c == 0x7F)
            c = 0x08; // the terminal's Backspace is the PC's BS
        return give_char(c, out, nout);
    }
    if (len == 1)
        return more ? 0 : give_char(ESC, out, nout);
    uint8_t c1 = in[1];
    if (c1 == '[')
        return decode_csi(in, len, more, out, nout, family, false);
    if (c1 == 'O')
        return decode_ss3(in, len, more, out, nout, false);
    if (c1 == ESC && family == KEYS_RXVT)
        return decode_alt_prefix(in, len, more, out, nout);
    // Esc followed by a control byte (another Esc, Ctrl-C) or a high byte: the Esc
    // key alone, and the next byte is a key of its own, so Ctrl-C is never lost.
    if (c1 < 0x20 || c1 >= 0x7F)
        return give_char(ESC, out, nout);
    if (c1 >= 'a' && c1 <= 'z')
        return give_ext(LETTER_SCAN[c1 - 'a'], 2, out, nout);
    if (c1 >= 'A' && c1 <= 'Z')
        return give_ext(LETTER_SCAN[c1 - 'A'], 2, out, nout);
    if (c1 >= '1' && c1 <= '9')
        return give_ext(static_cast<uint8_t>(0x78 + (c1 - '1')), 2, out, nout);
    if (c1 == '0')
        return give_ext(0x81, 2, out, nout);
    return swallow(2, nout); // Alt with a key the PC gives no code for here
}

size_t key_squeeze(uint8_t *buf, size_t len)
{
    constexpr size_t SHORT = KEY_SQUEEZED_MAX - 1; // and rxvt's Alt, one Esc, before it
    if (len > 3 && buf[0] == ESC && buf[1] == ESC) // rxvt's Alt in front of a sequence
        return 1 + key_squeeze(buf + 1, len - 1);
    if (len <= SHORT || buf[0] != ESC || (buf[1] != '[' && buf[1] != 'O'))
        return len;
    // A parameter over 999 makes the sequence unknown whatever its final byte.
    for (size_t i = 2; i < SHORT; i++)
        buf[i] = '9';
    return SHORT;
}
