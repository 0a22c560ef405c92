// The line rules of MAP.LST, modelled by the tests: how its bytes part into lines and
// what a line is worth. Standard library only, so that a fuzz target can use it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The first 600 lines of a town list: a line ends at CR (an LF right after belongs to
// it), Ctrl-Z or the end ends the text, and only 255 characters of a line count.
// Always 600 lines: those past the end are empty.
std::vector<std::string> town_lines(const std::string &bytes);

// A line's digits read as one number, kept to its low 16 bits; 0 once past 2147483647.
int16_t value_of(const std::string &line);
