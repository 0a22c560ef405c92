// What the tool found, as plain records, and how they are told: one line each for
// a person (in colour on a terminal) or one JSON document for a script.
#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

enum Severity : uint8_t { SEV_NOTE = 0, SEV_WARNING = 1, SEV_ERROR = 2 };

// Fields that do not apply hold -1 or are empty, and are left out of both forms.
struct Finding {
    Severity severity = SEV_NOTE;
    std::string code; // a short fixed name of the kind of finding, for scripts
    std::string file; // MAP.LST, MAP.DAT, ...
    long line = -1;   // town list: the line, from 1
    int town = -1;    // 1 to 100
    int element = -1; // town list: the line's place in its town, 1 to 6
    long record = -1; // record files: the record number
    std::string field;
    long offset = -1; // the byte's offset in the file
    std::string found, expected;
    long value = LONG_MIN; // town list: the value stored
    std::string message;
};

struct Counts {
    int errors = 0, warnings = 0, notes = 0;
};
Counts count_findings(const std::vector<Finding> &fs);
// 0 when nothing is above a note, 1 when there is a warning or an error.
int findings_exit(const std::vector<Finding> &fs);

// Whether standard output gets colour: a terminal, and NO_COLOR not set.
bool use_colour();

std::string finding_line(const Finding &f, bool colour);
nlohmann::json finding_json(const Finding &f);
nlohmann::json findings_json(const std::vector<Finding> &fs);
// "2 errors, 1 warning, 0 notes".
std::string counts_text(const Counts &c);
// JSON text as printed: names from the files may hold any bytes, so invalid UTF-8 is
// replaced rather than refused.
std::string json_text(const nlohmann::json &j);
