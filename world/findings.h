// What the tool found, as plain records, and how they are told: one line each for
// a person (in colour on a terminal) or one JSON document for a script.
#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/findingcodes.h"

// Fields that do not apply hold -1 or are empty, and are left out of both forms. The
// code gives the severity (world/findingcodes.h).
struct Finding {
    FindingCode code = F_UNREADABLE;
    std::string file; // MAP.LST, game1/MAP.DAT, ...: the path, raw
    long line = -1;   // town list: the line, from 1
    int town = -1;    // 1 to 100
    int element = -1; // a town's line or MapValues element, 1 to 6; a PostValues one, 1 to 3
    long record = -1; // record files: the record number
    std::string field;
    long offset = -1; // the byte's offset in the file
    std::string found, expected;
    long value = LONG_MIN; // town list: the value stored
    std::string message;
};

// The tool's exit codes, as its manual gives them.
constexpr int EXIT_CLEAN = 0;   // nothing fails; snapshot, restore: done; diff: the same
constexpr int EXIT_FOUND = 1;   // a finding at the --fail-on level; diff: the worlds differ
constexpr int EXIT_TROUBLE = 2; // a file unreadable, a wrong argument, or a command not done

// A finding about a file as a whole, the fields that do not apply left out.
Finding make_finding(FindingCode code, const std::string &file, const std::string &message);
Severity finding_severity(const Finding &f);

struct Counts {
    int errors = 0, warnings = 0, notes = 0;
};
Counts count_findings(const std::vector<Finding> &fs);
// EXIT_FOUND when a finding is at fail_on or above (by default a warning), else
// EXIT_CLEAN.
int findings_exit(const std::vector<Finding> &fs, Severity fail_on = SEV_WARNING);
// EXIT_TROUBLE when a finding's kind says the command could not read what it needs,
// else what findings_exit gives.
int findings_status(const std::vector<Finding> &fs, Severity fail_on);

// Whether standard output gets colour: a terminal, and NO_COLOR not set or empty.
bool use_colour();

std::string finding_line(const Finding &f, bool colour);
nlohmann::json finding_json(const Finding &f);
nlohmann::json findings_json(const std::vector<Finding> &fs);
// "2 errors, 1 warning, 0 notes".
std::string counts_text(const Counts &c);

// Each finding as a line on standard output, in colour where use_colour says.
void print_findings(const std::vector<Finding> &fs);
// The findings and their counts into a command's document: "findings", "errors",
// "warnings", "notes".
void put_counts(nlohmann::json &j, const std::vector<Finding> &fs);
// "sagebrush-world: FILE: TEXT" on standard error, the file escaped.
void tell_error(const std::string &file, const std::string &text);
