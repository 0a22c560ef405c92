// The fleet's document is written a member at a time, in the layout of json_text, so
// that no document of all the operands is ever held.
#include "world/fleet.h"
#include "world/jsontext.h"
#include "world/termtext.h"

#include <algorithm>
#include <iostream>

namespace
{

const char *verdict(int code)
{
    return code == EXIT_CLEAN ? "passed" : code == EXIT_FOUND ? "FAILED" : "UNREADABLE";
}

// A document as json_text gives it, each of its lines indented by `by` more; a line
// end is never inside a string, where json_text escapes every control character.
std::string indented(const nlohmann::json &j, const std::string &by)
{
    const std::string text = json_text(j);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.append(text, from, nl + 1 - from).append(by);
    return out.append(text, from, std::string::npos);
}

} // namespace

void fleet_begin(Fleet &f)
{
    if (f.json)
        std::cout << "{\n  \"command\": \"" << f.command << "\",\n  \"" << f.key << "\": [";
}

void fleet_add(Fleet &f, const std::string &name, int code, const Counts &c, const std::string &extra,
               const nlohmann::json &doc)
{
    f.told++;
    (code == EXIT_CLEAN ? f.passed : code == EXIT_FOUND ? f.failed : f.unreadable)++;
    f.counts.errors += c.errors;
    f.counts.warnings += c.warnings;
    f.counts.notes += c.notes;
    f.worst = std::max(f.worst, code);
    if (f.json) {
        std::cout << (f.told == 1 ? "\n    " : ",\n    ") << indented(doc, "    ");
        return;
    }
    std::cout << f.command << " " << term_safe(name) << ": " << verdict(code) << ", "
              << (extra.empty() ? "" : extra + ", ") << counts_text(c) << "\n";
}

int fleet_end(Fleet &f)
{
    if (f.json) {
        nlohmann::json total{{f.key, f.told},
                             {"passed", f.passed},
                             {"failed", f.failed},
                             {"unreadable", f.unreadable},
                             {"errors", f.counts.errors},
                             {"warnings", f.counts.warnings},
                             {"notes", f.counts.notes}};
        std::cout << "\n  ],\n  \"total\": " << indented(total, "  ") << "\n}\n";
    } else {
        std::cout << f.command << ": " << f.told << " " << f.key << ", " << f.passed << " passed, "
                  << f.failed << " FAILED, " << f.unreadable << " unreadable; " << counts_text(f.counts)
                  << "\n";
    }
    return f.worst;
}
