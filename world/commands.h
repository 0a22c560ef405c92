// The commands that read a game directory and never write it: lint a town list, show
// a world, check it. Each takes in what it needs, works out what it tells, then tells
// it in one of two forms: lines for a person, or one JSON document for a script.
#pragma once
#include <string>
#include <vector>

#include "world/findings.h"

// What a run prints, and how it ends.
struct Options {
    bool json = false;
    Severity fail_on = SEV_WARNING;
};

// Each takes one operand or many: none is the default one, and many are told a line
// each, then a total (world/fleet.h); the exit code is the worst of them.
// file "" is MAP.LST here, "-" standard input. values adds the 600 values stored.
int run_lint(const std::vector<std::string> &files, bool values, const Options &o);
// dir "" is the current directory; only is the one town to show, 0 for all.
int run_show(const std::vector<std::string> &dirs, int only, const Options &o);
int run_check(const std::vector<std::string> &dirs, const Options &o);
