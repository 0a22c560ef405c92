// Writes the files that list the finding kinds, from the table itself, so that none
// can fall behind the codes the tool tells. Run by the build:
//   findingtable                the manual page from standard input to standard output,
//                               its marker line replaced by the list (one of the page's
//                               filters, packaging/install.cmake)
//   findingtable schema IN OUT  the JSON schema, its markers replaced by the codes and
//                               the severity of each
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "world/findingcodes.h"

namespace
{

constexpr std::string_view MAN_MARKER = ".\\\" The list of findings, made by the build.";
constexpr std::string_view CODES_MARKER = "\"(the finding codes)\"";
constexpr std::string_view SEVERITIES_MARKER = "\"(the codes of each severity)\"";

const char *severity_name(Severity s)
{
    return s == SEV_ERROR ? "error" : s == SEV_WARNING ? "warning" : "note";
}

// Text as a line of the page: a backslash is roff's escape, and a leading dot or
// quote would make the line a request.
std::string roff_text(std::string_view s)
{
    std::string out = s.starts_with('.') || s.starts_with('\'') ? "\\&" : "";
    for (char c : s)
        out += c == '\\' ? std::string("\\e") : std::string(1, c);
    return out;
}

// "lint, show, check" as "lint, show and check".
std::string commands_text(std::string_view list)
{
    std::string s(list);
    size_t last = s.rfind(", ");
    return last == std::string::npos ? s : s.substr(0, last) + " and " + s.substr(last + 2);
}

std::string man_list()
{
    std::ostringstream out;
    out << ".Bl -tag -width lf-line-ends\n";
    for (const FindingKind &k : FINDING_KINDS) {
        std::string said = k.severity == SEV_ERROR     ? "An error"
                           : k.severity == SEV_WARNING ? "A warning"
                                                       : "A note";
        out << ".It Li " << k.name << "\n"
            << roff_text(said + ", told by " + commands_text(k.commands) +
                         (k.trouble ? "; the exit status is then 2." : "."))
            << "\n"
            << roff_text(k.meaning) << "\n";
    }
    out << ".El";
    return out.str();
}

std::string quoted(std::string_view s)
{
    std::string out = "\"";
    for (char c : s)
        out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

std::string codes_list()
{
    std::string out;
    for (const FindingKind &k : FINDING_KINDS)
        out += (out.empty() ? "" : ", ") + quoted(k.name);
    return out;
}

// One rule a severity, naming its codes: a rule a code would make each finding cost
// the validator a pass over the whole table.
std::string severities_list()
{
    std::string out;
    for (Severity sev : {SEV_ERROR, SEV_WARNING, SEV_NOTE}) {
        std::string codes;
        for (const FindingKind &k : FINDING_KINDS)
            if (k.severity == sev)
                codes += (codes.empty() ? "" : ", ") + quoted(k.name);
        out += std::string(out.empty() ? "" : ",\n        ") +
               "{\"if\": {\"properties\": {\"severity\": {\"const\": " + quoted(severity_name(sev)) +
               "}}}, \"then\": {\"properties\": {\"code\": {\"enum\": [" + codes + "]}}}}";
    }
    return out;
}

// Every marker in line replaced; how many were found is added to *found.
std::string replaced(std::string line, std::string_view marker, const std::string &with, int *found)
{
    for (size_t at = line.find(marker); at != std::string::npos; at = line.find(marker, at + with.size())) {
        line.replace(at, marker.size(), with);
        (*found)++;
    }
    return line;
}

} // namespace

// The manual page as a filter: every line as it is, the marker's replaced by the list.
int page_filter()
{
    int found = 0;
    for (std::string line; std::getline(std::cin, line);)
        std::cout << (line == MAN_MARKER ? (found++, man_list()) : line) << "\n";
    std::cout.flush();
    if (found != 1 || !std::cout) {
        std::cerr << "findingtable: the page "
                  << (std::cout ? "does not hold its marker once" : "could not be written") << "\n";
        return 2;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 1)
        return page_filter();
    if (argc != 4 || std::string_view(argv[1]) != "schema") {
        std::cerr << "usage: findingtable [schema IN OUT]\n";
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::cerr << "findingtable: " << argv[2] << ": cannot be read\n";
        return 2;
    }
    std::ofstream out(argv[3]);
    int found = 0;
    for (std::string line; std::getline(in, line);) {
        line = replaced(line, CODES_MARKER, codes_list(), &found);
        out << replaced(line, SEVERITIES_MARKER, severities_list(), &found) << "\n";
    }
    out.close();
    if (found != 2 || !out) {
        std::cerr << "findingtable: " << argv[3] << ": "
                  << (out ? "the markers are not there, once each" : "cannot be written") << "\n";
        std::remove(argv[3]);
        return 2;
    }
    return 0;
}
