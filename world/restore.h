// Restore: a snapshot's game files put back into a game directory, whole or not at
// all as far as a crash allows, and a restore cut short between its renames told by
// a mark in the directory until it is run again.
#pragma once
#include <string>
#include <string_view>

// The mark a restore leaves in the game directory from just before its first rename
// until just after its last: while it is there, some files may be new and some old.
constexpr std::string_view RESTORE_MARK = ".sagebrush-restoring";

// The command. dir "" is the current directory, snapdir "" the default.
int run_restore(const std::string &archive, const std::string &dir, const std::string &snapdir, bool json);

// "" when no restore of dir was cut short, else what to tell: "a restore of ARCHIVE
// was cut short: run it again", escaped for a terminal.
std::string cut_restore(const std::string &dir);
