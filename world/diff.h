// What differs between two worlds, each a game directory or a snapshot archive: file
// by file, and for MAP.DAT and POST.DAT record by record and field by field.
#pragma once
#include <string>

// Exit 0 when the two are equal, 1 when they differ, 2 on trouble, as diff(1) does.
int run_diff(const std::string &a, const std::string &b, bool json);
// The same comparison without its output: 0 equal, 1 different (what names the files
// that differ), 2 when a side cannot be loaded (what says why).
int diff_quiet(const std::string &a, const std::string &b, std::string &what);
