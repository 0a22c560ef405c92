// Findings told as text lines or as JSON. Colour marks only the severity word.
#include "world/findings.h"

#include <unistd.h>

#include <cstdlib>

Counts count_findings(const std::vector<Finding> &fs)
{
    Counts c;
    for (const Finding &f : fs) {
        if (f.severity == SEV_ERROR)
            c.errors++;
        else if (f.severity == SEV_WARNING)
            c.warnings++;
        else
            c.notes++;
    }
    return c;
}

int findings_exit(const std::vector<Finding> &fs)
{
    Counts c = count_findings(fs);
    return c.errors + c.warnings > 0 ? 1 : 0;
}

bool use_colour()
{
    return isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr;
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
    std::string s = f.file;
    if (f.line >= 0)
        s.append(":").append(std::to_string(f.line));
    s += ": ";
    if (colour)
        s += severity_colour(f.severity);
    s += severity_name(f.severity);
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
    }
    if (!f.field.empty())
        s += std::string(f.town >= 0 || f.record >= 0 ? ", " : " ") + f.field;
    if (f.offset >= 0)
        s += ", byte " + std::to_string(f.offset);
    if (f.town >= 0 || f.record >= 0 || !f.field.empty() || f.offset >= 0)
        s += ":";
    s += " " + f.message;
    if (!f.found.empty() || !f.expected.empty())
        s += ": found " + f.found + ", expected " + f.expected;
    return s;
}

nlohmann::json finding_json(const Finding &f)
{
    nlohmann::json j;
    j["severity"] = severity_name(f.severity);
    j["code"] = f.code;
    j["file"] = f.file;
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
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
