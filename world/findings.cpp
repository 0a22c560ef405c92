// Findings told as text lines or as JSON. Colour marks only the severity word.
#include "world/findings.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

Finding make_finding(FindingCode code, const std::string &file, const std::string &message)
{
    Finding f;
    f.code = code;
    f.file = file;
    f.message = message;
    return f;
}

Severity finding_severity(const Finding &f)
{
    return finding_kind(f.code).severity;
}

Counts count_findings(const std::vector<Finding> &fs)
{
    Counts c;
    for (const Finding &f : fs) {
        if (finding_severity(f) == SEV_ERROR)
            c.errors++;
        else if (finding_severity(f) == SEV_WARNING)
            c.warnings++;
        else
            c.notes++;
    }
    return c;
}

int findings_exit(const std::vector<Finding> &fs, Severity fail_on)
{
    for (const Finding &f : fs)
        if (finding_severity(f) >= fail_on)
            return EXIT_FOUND;
    return EXIT_CLEAN;
}

int findings_status(const std::vector<Finding> &fs, Severity fail_on)
{
    for (const Finding &f : fs)
        if (finding_kind(f.code).trouble)
            return EXIT_TROUBLE;
    return findings_exit(fs, fail_on);
}

bool use_colour()
{
    const char *no_color = std::getenv("NO_COLOR");
    return isatty(STDOUT_FILENO) && (no_color == nullptr || *no_color == '\0');
}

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

} // namespace

std::string term_safe(std::string_view s)
{
    return escaped(s, true);
}

void put_name(nlohmann::json &j, const std::string &key, std::string_view name)
{
    if (is_utf8(name)) {
        j[key] = std::string(name);
        return;
    }
    j[key] = escaped(name, false);
    nlohmann::json bytes = nlohmann::json::array();
    for (char c : name)
        bytes.push_back(static_cast<uint8_t>(c));
    j[key + "_bytes"] = bytes;
}

static const char *severity_name(Severity s)
{
    return s == SEV_ERROR ? "error" : s == SEV_WARNING ? "warning" : "note";
}

static const char *severity_colour(Severity s)
{
    return s == SEV_ERROR ? "\x1b[1;31m" : s == SEV_WARNING ? "\x1b[1;33m" : "\x1b[1;36m";
}

std::string finding_line(const Finding &f, bool colour)
{
    std::string s = term_safe(f.file);
    if (f.line >= 0)
        s.append(":").append(std::to_string(f.line));
    s += ": ";
    if (colour)
        s += severity_colour(finding_severity(f));
    s += severity_name(finding_severity(f));
    if (colour)
        s += "\x1b[0m";
    s += ":";
    if (f.town >= 0) {
        s += " town " + std::to_string(f.town);
        if (f.element >= 0)
            s += ", element " + std::to_string(f.element);
        if (f.record >= 0 && f.record != f.town)
            s += " (record " + std::to_string(f.record) + ")";
    } else if (f.record >= 0) {
        s += " record " + std::to_string(f.record);
        if (f.element >= 0)
            s += ", element " + std::to_string(f.element);
    }
    // An element is told by its number, 1 to N, as lint numbers a town's lines; its
    // field's name, indexed from 0, is for JSON.
    if (!f.field.empty() && f.element < 0)
        s += std::string(f.town >= 0 || f.record >= 0 ? ", " : " ") + f.field;
    if (f.offset >= 0)
        s += ", byte " + std::to_string(f.offset);
    if (f.town >= 0 || f.record >= 0 || !f.field.empty() || f.offset >= 0)
        s += ":";
    s.append(" ").append(term_safe(f.message));
    if (!f.found.empty() || !f.expected.empty())
        s.append(": found ").append(term_safe(f.found)).append(", expected ").append(term_safe(f.expected));
    return s;
}

nlohmann::json finding_json(const Finding &f)
{
    nlohmann::json j;
    j["severity"] = severity_name(finding_severity(f));
    j["code"] = finding_kind(f.code).name;
    put_name(j, "file", f.file);
    if (f.line >= 0)
        j["line"] = f.line;
    if (f.town >= 0)
        j["town"] = f.town;
    if (f.element >= 0)
        j["element"] = f.element;
    if (f.record >= 0)
        j["record"] = f.record;
    if (!f.field.empty())
        j["field"] = f.field;
    if (f.offset >= 0)
        j["offset"] = f.offset;
    if (!f.found.empty() || !f.expected.empty()) {
        j["found"] = f.found;
        j["expected"] = f.expected;
    }
    if (f.value != LONG_MIN)
        j["value"] = f.value;
    j["message"] = f.message;
    return j;
}

nlohmann::json findings_json(const std::vector<Finding> &fs)
{
    nlohmann::json a = nlohmann::json::array();
    for (const Finding &f : fs)
        a.push_back(finding_json(f));
    return a;
}

static std::string plural(int n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string counts_text(const Counts &c)
{
    return plural(c.errors, "error", "errors") + ", " + plural(c.warnings, "warning", "warnings") + ", " +
           plural(c.notes, "note", "notes");
}

std::string json_text(const nlohmann::json &j)
{
    std::string dumped = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // The dump escapes C0 alone; DEL and C1 (C2 80 to C2 9F once the dump has made
    // the text UTF-8) are escaped here. Outside its strings a dump is plain ASCII, so
    // each is inside a string, where \u00XX is the same character.
    static const char hex[] = "0123456789abcdef";
    // Most documents hold neither: they are handed back as dumped.
    if (dumped.find('\x7f') == std::string::npos && dumped.find('\xc2') == std::string::npos)
        return dumped;
    std::string out;
    out.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); i++) {
        auto c = static_cast<uint8_t>(dumped[i]);
        auto next = i + 1 < dumped.size() ? static_cast<uint8_t>(dumped[i + 1]) : 0;
        if (c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)) {
            uint8_t cp = c == 0x7f ? c : next;
            out += "\\u00";
            out += hex[cp >> 4];
            out += hex[cp & 15];
            i += c == 0x7f ? 0 : 1;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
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

void print_findings(const std::vector<Finding> &fs)
{
    bool colour = use_colour();
    for (const Finding &f : fs)
        std::cout << finding_line(f, colour) << "\n";
}

void put_counts(nlohmann::json &j, const std::vector<Finding> &fs)
{
    Counts c = count_findings(fs);
    j["findings"] = findings_json(fs);
    j["errors"] = c.errors;
    j["warnings"] = c.warnings;
    j["notes"] = c.notes;
}

void tell_error(const std::string &file, const std::string &text)
{
    std::cerr << "sagebrush-world: " << term_safe(file) << ": " << text << "\n";
}
