// Findings told as text lines or as JSON. Colour marks only the severity word.
#include "world/findings.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "world/jsontext.h"
#include "world/termtext.h"

// Findings are kept as plain records and turned into text, JSON, counts or an exit code only when
// told. Severity is not stored in a record: it is looked up from the code through
// finding_severity, so the counts, the exit codes and both forms agree on it. Print and JSON
// functions for a whole list call the one for a single finding on each record, in the order given.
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

// Relies on the order of the Severity values: note below warning below error. An empty list gives
// EXIT_CLEAN.
int findings_exit(const std::vector<Finding> &fs, Severity fail_on)
{
    for (const Finding &f : fs)
        if (finding_severity(f) >= fail_on)
            return EXIT_FOUND;
    return EXIT_CLEAN;
}

int findings_status(const std::vector<Finding> &fs, Severity fail_on)
{
    // Trouble is sought through the whole list before severities are weighed, so an unreadable
    // file told last still wins over an error told first.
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

static const char *severity_name(Severity s)
{
    return s == SEV_ERROR ? "error" : s == SEV_WARNING ? "warning" : "note";
}

static const char *severity_colour(Severity s)
{
    return s == SEV_ERROR ? "\x1b[1;31m" : s == SEV_WARNING ? "\x1b[1;33m" : "\x1b[1;36m";
}

// Builds the line from left to right, leaving out places that do not apply. With town 3, element
// 2, record 3 and offset 120 in MAP.DAT, an error reads "MAP.DAT: error: town 3, element 2, byte
// 120: " and then the message.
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
        // A record number equal to the town's would only repeat it, so it is told just when the
        // two differ.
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
    // This colon closes the place. With no place told, the one after the severity already leads to
    // the message.
    if (f.town >= 0 || f.record >= 0 || !f.field.empty() || f.offset >= 0)
        s += ":";
    s.append(" ").append(term_safe(f.message));
    // The two are told as a pair when either is filled, so one of them may show as empty.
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
    // A stored value may itself be -1, so LONG_MIN marks the absent one here.
    if (f.value != LONG_MIN)
        j["value"] = f.value;
    j["message"] = f.message;
    return j;
}

nlohmann::json findings_json(const std::vector<Finding> &fs)
{
    // Made an array explicitly: a default json value is null, and an empty list must come out as
    // [].
    nlohmann::json a = nlohmann::json::array();
    for (const Finding &f : fs)
        a.push_back(finding_json(f));
    return a;
}

// Only 1 takes the singular, so 0 gives "0 notes".
static std::string plural(int n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string counts_text(const Counts &c)
{
    return plural(c.errors, "error", "errors") + ", " + plural(c.warnings, "warning", "warnings") + ", " +
           plural(c.notes, "note", "notes");
}

void print_findings(const std::vector<Finding> &fs)
{
    // Asked once, so the whole list is told in one manner.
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

// Only the file is escaped here; text goes out as given and must be fit to print.
void tell_error(const std::string &file, const std::string &text)
{
    std::cerr << "sagebrush-world: " << term_safe(file) << ": " << text << "\n";
}
