// What the commands of archives tell in common: a command that could not be done, and a
// game file by its name and size. Apart from the snapshot command, so that diff and the
// listing tell things as snapshot and restore do without taking snapshot's code in.
#pragma once
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

// A command that could not be done: its message on standard error, and with --json
// a document {"command", "error"} on standard output, so that every run prints one.
void refused(const char *command, bool json, const std::string &text);

// {"name", "size"} of a game file, the name as JSON names are put (world/findings.h).
nlohmann::json name_and_size(const std::string &name, size_t size);
