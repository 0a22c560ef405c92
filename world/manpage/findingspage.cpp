// Writes sagebrush-world's manual page with its list of findings made from the table
// of finding kinds, so that the page cannot fall behind the codes the tool tells. Run
// by the build: findingspage IN OUT copies IN to OUT, the marker line replaced.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "world/findingcodes.h"

namespace
{

constexpr std::string_view MARKER = ".\\\" The list of findings, made by the build.";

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

const char *severity_word(Severity s)
{
    return s == SEV_ERROR ? "An error" : s == SEV_WARNING ? "A warning" : "A note";
}

void write_list(std::ostream &out)
{
    out << ".Bl -tag -width lf-line-ends\n";
    for (const FindingKind &k : FINDING_KINDS) {
        out << ".It Li " << k.name << "\n";
        out << roff_text(std::string(severity_word(k.severity)) + ", of " + commands_text(k.commands) +
                         (k.trouble ? "; the exit status is then 2." : "."))
            << "\n";
        out << roff_text(k.meaning) << "\n";
    }
    out << ".El\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: findingspage IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "findingspage: " << argv[1] << ": cannot be read\n";
        return 2;
    }
    std::ofstream out(argv[2]);
    int markers = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == MARKER) {
            write_list(out);
            markers++;
        } else {
            out << line << "\n";
        }
    }
    out.close();
    if (markers != 1 || !out) {
        std::cerr << "findingspage: " << argv[2] << ": "
                  << (out ? "the marker line is not there once" : "cannot be written") << "\n";
        std::remove(argv[2]);
        return 2;
    }
    return 0;
}
