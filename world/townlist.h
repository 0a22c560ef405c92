// A town list read exactly as the init program reads it (the text-file line rule and
// the digit rule of data/), with what an operator should know about it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/gamefiles.h"
#include "world/findings.h"

constexpr int LIST_LINES = TOWN_COUNT * LINES_PER_TOWN;

struct TownList {
    int16_t values[TOWN_COUNT][LINES_PER_TOWN]; // what MAP.DAT gets
    long lines = 0;    // lines the text holds, up to its end (a Ctrl-Z or the last byte)
    long lf_alone = 0; // LFs in the text that follow no CR: each joins two lines
    std::vector<Finding> findings;
};

// Reads the bytes as the init program would; `name` is how findings name the file.
TownList read_town_list(const std::string &bytes, const std::string &name);
