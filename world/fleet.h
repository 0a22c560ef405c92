// Many operands in one run of lint, show or check: a line for each (its verdict and
// counts) and a total, or one JSON document whose array holds each operand's own
// document; the exit code is the worst of them. Each operand is told as soon as it is
// done, so a fleet of any size takes the memory of one world.
#pragma once
#include <string>

#include "world/findings.h"

struct Fleet {
    const char *command; // "check"
    const char *key;     // what an operand is, for the JSON array: "worlds"
    bool json;
    long told = 0, passed = 0, failed = 0, unreadable = 0;
    Counts counts{};
    int worst = EXIT_CLEAN;
};

void fleet_begin(Fleet &f);
// One operand, by its exit code alone (0, 1 or 2) and its counts; extra is told in its
// line before the counts ("600 lines"), doc is its document with --json.
void fleet_add(Fleet &f, const std::string &name, int code, const Counts &c, const std::string &extra,
               const nlohmann::json &doc);
// The total told; the worst exit code of all.
int fleet_end(Fleet &f);
