// A town list read exactly as the init program reads it (the text-file line rule and
// the digit rule of data/), with what an operator should know about it. It is read as
// a stream, in pieces of any size, so a list of any length takes bounded memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/gamefiles.h"
#include "world/findings.h"

constexpr int LIST_LINES = TOWN_COUNT * LINES_PER_TOWN;

// What a town list gives: the values MAP.DAT gets and what an operator should know.
struct TownList {
    std::string name; // how findings name the file
    int16_t values[TOWN_COUNT][LINES_PER_TOWN];
    long lines = 0;     // lines the text holds, up to its end (a Ctrl-Z or the last byte)
    long lf_alone = 0;  // LFs in lines 1-600 that follow no CR: each joins two lines
    long cr_cr_lf = 0;  // line ends CR CR LF in lines 1-600: a list converted twice
    long after_600 = 0; // lines past line 600, which are never read
    std::vector<Finding> findings;
};

// One list is read at a time, into the list list_start was given, which list_feed and
// list_finish are given too: what the reading needs between pieces is this module's.
// `name` is how findings name the file; `convert_name` is the file's name as the
// conversion command that a finding suggests gives it, shell-quoted ("" for a stream,
// which the command then filters).
void list_start(TownList &tl, const std::string &name, const std::string &convert_name);
void list_feed(TownList &tl, const char *bytes, size_t n);
void list_finish(TownList &tl);

// The list from a descriptor, to its end: 0, or the errno of a read that failed.
int read_town_list_fd(TownList &tl, int fd, const std::string &name, const std::string &convert_name);
