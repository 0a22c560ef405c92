// The key decoder against the sequences terminals send: every extended-key family, Alt
// with letters and digits, Esc alone, unknown sequences, and sequences that arrive in
// pieces. A key is listed as its byte, an extended key as 0 then its scan code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace
{

using Keys = std::vector<int>;

// Decodes a whole input that is known to be complete.
Keys decode_all(const std::string &s, KeyFamily family = KEYS_XTERM)
{
    Keys k;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data());
    size_t len = s.size();
    while (len > 0) {
        uint8_t out[2];
        size_t nout = 9;
        size_t used = key_decode(p, len, false, out, &nout, family);
        EXPECT_GT(used, 0u) << "no progress on a complete input";
        EXPECT_LE(used, len);
        if (used == 0)
            break;
        for (size_t i = 0; i < nout; i++)
            k.push_back(out[i]);
        p += used;
        len -= used;
    }
    return k;
}

// Feeds the input a byte at a time, as a reader that gets one byte per read does,
// with more to come until the last byte; keeps and squeezes as the reader does.
Keys decode_bytewise(const std::string &s, KeyFamily family = KEYS_XTERM)
{
    Keys k;
    uint8_t buf[256];
    size_t len = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        bool last = i == s.size();
        if (!last)
            buf[len++] = static_cast<uint8_t>(s[i]);
        for (;;) {
            uint8_t out[2];
            size_t nout = 0;
            size_t used = key_decode(buf, len, !last, out, &nout, family);
            if (used == 0) {
                if (!last && len == KEY_SEQ_MAX - 1)
                    len = key_squeeze(buf, len);
                break;
            }
            for (size_t j = 0; j < nout; j++)
                k.push_back(out[j]);
            memmove(buf, buf + used, len - used);
            len -= used;
        }
    }
    EXPECT_EQ(len, 0u);
    return k;
}

Keys ext(int scan)
{
    return {0, scan};
}

struct Case {
    const char *what;
    std::string in;
    Keys want;
};

const std::string E = "\x1b";

const Case CASES[] = {
    // Characters
    {"letter", "y", {'y'}},
    {"CR is Enter", "\r", {0x0D}},
    {"LF is Enter too", "\n", {0x0D}},
    {"DEL is Backspace", "\x7f", {0x08}},
    {"Ctrl-C stays a byte", "\x03", {0x03}},
    {"high byte", "\xe9", {0xE9}},
    {"lone Esc", E, {0x1B}},
    {"Esc Esc", E + E, {0x1B, 0x1B}},
    {"Esc then Ctrl-C", E + "\x03", {0x1B, 0x03}},

    // F1-F4, SS3 and CSI forms
    {"F1 SS3", E + "OP", ext(0x3B)},
    {"F2 SS3", E + "OQ", ext(0x3C)},
    {"F3 SS3", E + "OR", ext(0x3D)},
    {"F4 SS3", E + "OS", ext(0x3E)},
    {"Shift-F1", E + "[1;2P", ext(0x54)},
    {"Ctrl-F2", E + "[1;5Q", ext(0x5F)},
    {"Alt-F4", E + "[1;3S", ext(0x6B)},
    {"Shift-F1 old SS3 form", E + "O2P", ext(0x54)},
    {"F1 rxvt", E + "[11~", ext(0x3B)},
    {"F4 rxvt", E + "[14~", ext(0x3E)},
    {"F1 linux", E + "[[A", ext(0x3B)},
    {"F5 linux", E + "[[E", ext(0x3F)},

    // F5-F12 and their modifiers
    {"F5", E + "[15~", ext(0x3F)},
    {"F6", E + "[17~", ext(0x40)},
    {"F7", E + "[18~", ext(0x41)},
    {"F8", E + "[19~", ext(0x42)},
    {"F9", E + "[20~", ext(0x43)},
    {"F10", E + "[21~", ext(0x44)},
    {"F11", E + "[23~", ext(0x85)},
    {"F12", E + "[24~", ext(0x86)},
    {"Shift-F5", E + "[15;2~", ext(0x58)},
    {"Shift-F6 is Y", E + "[17;2~", ext(0x59)},
    {"Shift-F10", E + "[21;2~", ext(0x5D)},
    {"Shift-F11", E + "[23;2~", ext(0x87)},
    {"Shift-F12", E + "[24;2~", ext(0x88)},
    {"Ctrl-F10", E + "[21;5~", ext(0x67)},
    {"Ctrl-F11", E + "[23;5~", ext(0x89)},
    {"Ctrl-F12", E + "[24;5~", ext(0x8A)},
    {"Alt-F7 is n", E + "[18;3~", ext(0x6E)},
    {"Alt-F10", E + "[21;3~", ext(0x71)},
    {"Alt-F11", E + "[23;3~", ext(0x8B)},
    {"Alt-F12", E + "[24;3~", ext(0x8C)},
    {"Ctrl-Alt-F8: Alt wins", E + "[19;7~", ext(0x6F)},
    {"Ctrl-Shift-F1: Ctrl wins", E + "[1;6P", ext(0x5E)},
    {"Meta bit ignored", E + "[15;10~", ext(0x58)},

    // Cursor and editing keys
    {"Up", E + "[A", ext(0x48)},
    {"Down", E + "[B", ext(0x50)},
    {"Right", E + "[C", ext(0x4D)},
    {"Left", E + "[D", ext(0x4B)},
    {"Home CSI", E + "[H", ext(0x47)},
    {"End CSI", E + "[F", ext(0x4F)},
    {"Up SS3", E + "OA", ext(0x48)},
    {"Left SS3", E + "OD", ext(0x4B)},
    {"Home SS3", E + "OH", ext(0x47)},
    {"End SS3", E + "OF", ext(0x4F)},
    {"Home 1~", E + "[1~", ext(0x47)},
    {"Ins", E + "[2~", ext(0x52)},
    {"Del", E + "[3~", ext(0x53)},
    {"End 4~", E + "[4~", ext(0x4F)},
    {"PgUp", E + "[5~", ext(0x49)},
    {"PgDn", E + "[6~", ext(0x51)},
    {"Home 7~", E + "[7~", ext(0x47)},
    {"End 8~", E + "[8~", ext(0x4F)},
    {"Shift-Up is Up", E + "[1;2A", ext(0x48)},
    {"Ctrl-Left", E + "[1;5D", ext(0x73)},
    {"Ctrl-Right", E + "[1;5C", ext(0x74)},
    {"Ctrl-PgUp", E + "[5;5~", ext(0x84)},
    {"Alt-Down", E + "[1;3B", ext(0xA0)},
    {"Alt-Del", E + "[3;3~", ext(0xA3)},
    {"Shift-Tab", E + "[Z", ext(0x0F)},

    // Alt with letters, by keyboard row, and digits
    {"Alt-Q", E + "q", ext(0x10)},
    {"Alt-P", E + "p", ext(0x19)},
    {"Alt-A", E + "a", ext(0x1E)},
    {"Alt-L", E + "l", ext(0x26)},
    {"Alt-Z", E + "z", ext(0x2C)},
    {"Alt-M", E + "m", ext(0x32)},
    {"Alt-Y upper case", E + "Y", ext(0x15)},
    {"Alt-A upper case", E + "A", ext(0x1E)},
    {"Alt-N", E + "n", ext(0x31)},
    {"Alt-1", E + "1", ext(0x78)},
    {"Alt-2 is y", E + "2", ext(0x79)},
    {"Alt-9", E + "9", ext(0x80)},
    {"Alt-0", E + "0", ext(0x81)},

    // Unknown or malformed: swallowed whole, the next key intact
    {"unknown tilde", E + "[99~n", {'n'}},
    {"bracketed paste mark", E + "[200~n", {'n'}},
    {"private reply", E + "[?1;2cn", {'n'}},
    {"SGR mouse report", E + "[<0;10;5Mn", {'n'}},
    {"unknown final", E + "[1;5Xn", {'n'}},
    {"three parameters", E + "[1;2;3An", {'n'}},
    {"intermediate byte", E + "[1 qn", {'n'}},
    {"tilde without number", E + "[~n", {'n'}},
    {"parameter too large", E + "[99999~n", {'n'}},
    {"unknown SS3", E + "Oxn", {'n'}},
    {"SS3 with two modifiers", E + "O2;5Pn", {'n'}},
    {"linux console unknown", E + "[[Zn", {'n'}},
    {"linux console prefix, then Backspace", E + "[[\x7f", {0x08}},
    {"Alt with punctuation", E + ".n", {'n'}},
    {"broken by Ctrl-C", E + "[12\x03", {0x03}},
    {"broken by a new sequence", E + "[1;" + E + "[A", ext(0x48)},
    {"CSI cut off at the end", E + "[1;5", {}},
    {"linux console prefix cut off at the end", E + "[[", {}},
    {"Esc O at the end is Alt-O", E + "O", ext(0x18)},
    {"Esc O then Enter", E + "O\r", {0, 0x18, 0x0D}},

    // Several keys in one read
    {"keys in a row", "a" + E + "[A" + E + "OPb", {'a', 0, 0x48, 0, 0x3B, 'b'}},
};

TEST(KeysDecode, TableWholeAndSplit)
{
    for (const Case &c : CASES) {
        EXPECT_EQ(decode_all(c.in), c.want) << c.what << " (whole)";
        // A lone Esc split from what follows is Esc alone only at the very end, so
        // the byte-at-a-time reading agrees with the whole reading on every case.
        EXPECT_EQ(decode_bytewise(c.in), c.want) << c.what << " (a byte at a time)";
    }
}

struct FamilyCase {
    KeyFamily family;
    const char *what;
    std::string in;
    Keys want;
};

// The keys whose sequences differ between terminal families. Shift-F6 (59h) and Alt-2
// (79h) answer yes at the question, Alt-F7 (6Eh) no.
const FamilyCase FAMILY_CASES[] = {
    // xterm and its kind: ESC [ 25 ~ and up are F13 and beyond, 29 the Menu key.
    {KEYS_XTERM, "Menu", E + "[29~", {}},
    {KEYS_XTERM, "F13", E + "[25~", {}},
    {KEYS_XTERM, "F20", E + "[34~", {}},
    {KEYS_XTERM, "Esc, then F7", E + E + "[18~", {0x1B, 0, 0x41}},
    {KEYS_XTERM, "Alt-2 as 8-bit UTF-8: the character, not Alt", "\xc2\xb2", {0xC2, 0xB2}},

    // rxvt: Shift-F1 and Shift-F2 are F11 and F12, which keep their meaning.
    {KEYS_RXVT, "F11 (and Shift-F1)", E + "[23~", ext(0x85)},
    {KEYS_RXVT, "F12 (and Shift-F2)", E + "[24~", ext(0x86)},
    {KEYS_RXVT, "Shift-F3", E + "[25~", ext(0x56)},
    {KEYS_RXVT, "Shift-F4", E + "[26~", ext(0x57)},
    {KEYS_RXVT, "Shift-F5", E + "[28~", ext(0x58)},
    {KEYS_RXVT, "Shift-F6 is Y", E + "[29~", ext(0x59)},
    {KEYS_RXVT, "Shift-F7", E + "[31~", ext(0x5A)},
    {KEYS_RXVT, "Shift-F10", E + "[34~", ext(0x5D)},
    {KEYS_RXVT, "no key at 27", E + "[27~", {}},
    {KEYS_RXVT, "no key at 30", E + "[30~", {}},
    {KEYS_RXVT, "Shift-F11", E + "[23$", ext(0x87)},
    {KEYS_RXVT, "Shift-F12, then y", E + "[24$y", {0, 0x88, 'y'}},
    {KEYS_RXVT, "Shift-Ins", E + "[2$", ext(0x52)},
    {KEYS_RXVT, "Ctrl-F1", E + "[11^", ext(0x5E)},
    {KEYS_RXVT, "Ctrl-F6", E + "[17^", ext(0x63)},
    {KEYS_RXVT, "Ctrl-Shift-F6: Ctrl wins", E + "[29^", ext(0x63)},
    {KEYS_RXVT, "Ctrl-Shift-F1", E + "[11@", ext(0x5E)},
    {KEYS_RXVT, "Ctrl-PgUp", E + "[5^", ext(0x84)},
    {KEYS_RXVT, "Alt-F7 is n", E + E + "[18~", ext(0x6E)},
    {KEYS_RXVT, "Alt-Shift-F6: Alt wins", E + E + "[29~", ext(0x6D)},
    {KEYS_RXVT, "Alt-Ctrl-F1", E + E + "[11^", ext(0x68)},
    {KEYS_RXVT, "Alt-F1", E + E + "OP", ext(0x68)},
    {KEYS_RXVT, "Alt-Up", E + E + "[A", ext(0x98)},
    {KEYS_RXVT, "Alt-2 is y", E + "2", ext(0x79)},
    {KEYS_RXVT, "Alt with an unknown key, swallowed whole", E + E + "[99~n", {'n'}},
    {KEYS_RXVT, "Alt with an unknown SS3 key, swallowed whole", E + E + "O@n", {'n'}},
    {KEYS_RXVT, "Esc, then Alt-Y", E + E + "y", {0x1B, 0, 0x15}},
    {KEYS_RXVT, "Esc, Esc", E + E, {0x1B, 0x1B}},
    {KEYS_RXVT, "Esc, then Alt-O", E + E + "O", {0x1B, 0, 0x18}},
    {KEYS_RXVT, "the xterm form still known", E + "[17;2~", ext(0x59)},
    {KEYS_RXVT, "Alt prefix cut off", E + E + "[1", {}},

    // The Linux console: Shift-F6 as rxvt sends it; Alt keeps to Esc and a character.
    {KEYS_LINUX, "F1", E + "[[A", ext(0x3B)},
    {KEYS_LINUX, "F5", E + "[[E", ext(0x3F)},
    {KEYS_LINUX, "F6", E + "[17~", ext(0x40)},
    {KEYS_LINUX, "Shift-F6 is Y", E + "[29~", ext(0x59)},
    {KEYS_LINUX, "Shift-F3", E + "[25~", ext(0x56)},
    {KEYS_LINUX, "Alt-2 is y", E + "2", ext(0x79)},
    {KEYS_LINUX, "Esc, then F7", E + E + "[18~", {0x1B, 0, 0x41}},
};

TEST(KeysDecode, FamiliesWholeAndSplit)
{
    for (const FamilyCase &c : FAMILY_CASES) {
        EXPECT_EQ(decode_all(c.in, c.family), c.want) << c.what << " (whole)";
        EXPECT_EQ(decode_bytewise(c.in, c.family), c.want) << c.what << " (a byte at a time)";
    }
    // Every key of the common table reads the same in every family but where the
    // families differ (rxvt's Esc in front of a sequence).
    for (const Case &c : CASES) {
        if (c.in.starts_with(E + E))
            continue;
        EXPECT_EQ(decode_all(c.in, KEYS_RXVT), c.want) << c.what << " (rxvt)";
        EXPECT_EQ(decode_all(c.in, KEYS_LINUX), c.want) << c.what << " (linux)";
    }
}

TEST(KeysDecode, RxvtAltPrefixOverlongSwallowedToItsEnd)
{
    EXPECT_EQ(decode_bytewise(E + E + "[" + std::string(200, '1') + "~y", KEYS_RXVT), Keys{'y'});
}

TEST(KeysDecode, WaitsForMoreWhileASequenceMayGoOn)
{
    const std::string starts[] = {E,        E + "[", E + "[1", E + "[1;", E + "[1;5",
                                  E + "[[", E + "O", E + "O2", E + "[15"};
    for (const std::string &s : starts) {
        uint8_t out[2];
        size_t nout = 9;
        size_t used = key_decode(reinterpret_cast<const uint8_t *>(s.data()), s.size(), true, out, &nout);
        EXPECT_EQ(used, 0u) << "prefix of length " << s.size();
        EXPECT_EQ(nout, 0u);
    }
    uint8_t out[2];
    size_t nout = 9;
    EXPECT_EQ(key_decode(nullptr, 0, true, out, &nout), 0u);
    EXPECT_EQ(nout, 0u);
}

TEST(KeysDecode, OverlongSequenceSwallowedToItsEnd)
{
    std::string digits(200, '1');
    // A squeezing reader swallows it whole, however long.
    EXPECT_EQ(decode_bytewise(E + "[" + digits + "~y"), Keys{'y'});
    EXPECT_EQ(decode_bytewise(E + "O" + digits + "Py"), Keys{'y'});
    EXPECT_EQ(decode_all(E + "[" + digits + "Ay"), Keys{'y'});
    // The decoder alone stops waiting at its limit and swallows what it has.
    std::string s = E + "[" + digits;
    uint8_t out[2];
    size_t nout = 9;
    EXPECT_EQ(key_decode(reinterpret_cast<const uint8_t *>(s.data()), KEY_SEQ_MAX, true, out, &nout),
              KEY_SEQ_MAX);
    EXPECT_EQ(nout, 0u);
}

TEST(KeysSqueeze, ShortensOnlyEscapeSequences)
{
    uint8_t plain[KEY_SEQ_MAX] = {'a'};
    EXPECT_EQ(key_squeeze(plain, KEY_SEQ_MAX), KEY_SEQ_MAX);
    uint8_t short_seq[8] = {0x1B, '[', '1'};
    EXPECT_EQ(key_squeeze(short_seq, 3), 3u);
    uint8_t long_seq[KEY_SEQ_MAX - 1] = {0x1B, '['};
    for (size_t i = 2; i < sizeof long_seq; i++)
        long_seq[i] = ';';
    size_t n = key_squeeze(long_seq, sizeof long_seq);
    ASSERT_LT(n, sizeof long_seq);
    uint8_t out[2];
    size_t nout = 9;
    // Still waiting, and whatever final comes, no key.
    EXPECT_EQ(key_decode(long_seq, n, true, out, &nout), 0u);
    long_seq[n] = 'A';
    EXPECT_EQ(key_decode(long_seq, n + 1, true, out, &nout), n + 1);
    EXPECT_EQ(nout, 0u);
}

} // namespace
