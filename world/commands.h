// The commands that read a game directory and never write it: lint a town list, show
// a world, check it. Each takes in what it needs, works out what it tells, then tells
// it in one of two forms: lines for a person, or one JSON document for a script.
#pragma once
#include <string>

#include "world/findings.h"

// What a run prints, and how it ends.
struct Options {
    bool json = false;
    Severity fail_on = SEV_WARNING;
};

// file "" is MAP.LST here, "-" standard input. values adds the 600 values stored.
int run_lint(const std::string &file, bool values, const Options &o);
// dir "" is the current directory; only is the one town to show, 0 for all.
int run_show(const std::string &dir, int only, const Options &o);
int run_check(const std::string &dir, const Options &o);
