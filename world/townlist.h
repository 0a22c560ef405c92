// A town list read exactly as the init program reads it (the text-file line rule and
// the digit rule of data/), with what an operator should know about it. It is read as
// a stream, in pieces of any size, so a list of any length takes bounded memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/gamefiles.h"
#include "data/pstr.h"
#include "world/findings.h"

constexpr int LIST_LINES = TOWN_COUNT * LINES_PER_TOWN;

struct TownList {
    int16_t values[TOWN_COUNT][LINES_PER_TOWN]; // what MAP.DAT gets
    long lines = 0;    // lines the text holds, up to its end (a Ctrl-Z or the last byte)
    long lf_alone = 0; // LFs in lines 1-600 that follow no CR: each joins two lines
    long cr_cr_lf = 0; // line ends CR CR LF in lines 1-600: a list converted twice
    std::vector<Finding> findings;

    // The reading's state between pieces.
    std::string name, convert_name;
    long no = 1;             // the line being read, from 1
    bool in_line = false;    // it has begun (its first byte was no Ctrl-Z)
    PStr<255> kept;          // its first 255 characters
    long len = 0;            // all its characters
    bool late_digit = false; // a digit after its 255th
    bool after_cr = false;   // the last byte was the CR that ended a line
    bool cr_cr = false;      // ... and the byte before that CR was a CR too
    uint8_t last = 0;        // the last byte taken
    bool ended = false;      // a Ctrl-Z ended the text
    long z_line = 0, z_offset = 0, after_end = 0, after_600 = 0;
    long long pos = 0; // bytes taken
    std::vector<Finding> line_findings;
};

// `name` is how findings name the file; `convert_name` is the file's name as the
// conversion command that a finding suggests gives it, shell-quoted ("" for a stream,
// which the command then filters).
void list_start(TownList &tl, const std::string &name, const std::string &convert_name);
void list_feed(TownList &tl, const char *bytes, size_t n);
void list_finish(TownList &tl);

// The whole list at once.
void read_town_list(TownList &tl, const std::string &bytes, const std::string &name);
// The list from a descriptor, to its end: 0, or the errno of a read that failed.
int read_town_list_fd(TownList &tl, int fd, const std::string &name, const std::string &convert_name);
