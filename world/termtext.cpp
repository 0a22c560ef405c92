// Text that is safe for a terminal: bytes from a file, a directory, an archive or the
// command line, escaped before any of them is shown, and a path quoted so that it
// pastes into a shell as one word. Every command shows hostile bytes through these.
#include "world/termtext.h"

#include <cctype>
#include <cstdint>

namespace
{

// The length of the UTF-8 sequence at s[i], or 0 when none begins there. Overlong
// forms, surrogates and code points past U+10FFFF are not UTF-8.
size_t utf8_length(std::string_view s, size_t i, uint32_t *cp)
{
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    uint8_t c = b(0);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
    if (n == 0 || i + n > s.size() || c > 0xf4)
        return 0;
    uint32_t v = c & (0xff >> (n + 1));
    for (size_t k = 1; k < n; k++) {
        if ((b(k) & 0xc0) != 0x80)
            return 0;
        v = (v << 6) | (b(k) & 0x3f);
    }
    if ((n == 3 && (v < 0x800 || (v >= 0xd800 && v <= 0xdfff))) || (n == 4 && (v < 0x10000 || v > 0x10ffff)))
        return 0;
    *cp = v;
    return n;
}

void put_hex(std::string &out, uint8_t c)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
}

// Escapes what is not UTF-8, and with controls, the controls too.
std::string escaped(std::string_view s, bool controls)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        size_t n = utf8_length(s, i, &cp);
        if (n == 0 || (controls && (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)))) {
            put_hex(out, static_cast<uint8_t>(s[i]));
            i++;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace

bool is_utf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t n = utf8_length(s, i, &cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string utf8_escaped(std::string_view s)
{
    return escaped(s, false);
}

std::string term_safe(std::string_view s)
{
    return escaped(s, true);
}

std::string quote_bytes(std::string_view s, size_t max)
{
    std::string q = "\"";
    for (size_t i = 0; i < s.size() && i < max; i++) {
        auto c = static_cast<uint8_t>(s[i]);
        if (c == '\n')
            q += "\\n";
        else if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            put_hex(q, c);
        else
            q += static_cast<char>(c);
    }
    q += s.size() > max ? "\"..." : "\"";
    return q;
}

std::string shell_quoted(const std::string &path)
{
    std::string p = path.size() > 0 && path[0] == '-' ? "./" + path : path;
    bool plain = !p.empty();
    bool printable = true;
    for (char ch : p) {
        auto c = static_cast<unsigned char>(ch);
        if (!(isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':'))
            plain = false;
        if (c < 0x20 || c >= 0x7f)
            printable = false;
    }
    if (plain)
        return p;
    std::string q;
    if (printable) {
        // In single quotes every byte is itself but the quote, which closes, is escaped and reopens.
        q = "'";
        for (char c : p)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    // Bytes a terminal would act on, or that are not text, go as $'\xHH', which the
    // shells that operators use read back as the same bytes.
    q = "$'";
    for (char ch : p) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f || c == '\'' || c == '\\') {
            put_hex(q, c);
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "'";
}
