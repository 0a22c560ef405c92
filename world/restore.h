// Restore: a snapshot's game files put back into a game directory, whole or not at
// all as far as a crash allows, and a restore cut short between its renames told by
// a mark in the directory until it is run again.
#pragma once
#include <string>
#include <string_view>

// The mark a restore leaves in the game directory from just before its first rename
// until just after its last: while it is there, some files may be new and some old.
constexpr std::string_view RESTORE_MARK = ".sagebrush-restoring";

// The command. dir "" is the current directory, snapdir "" the default. archive
// "latest" is the newest snapshot of the folder. dry_run tells what would change,
// from diff's comparison of the archive with the directory, and writes nothing.
constexpr std::string_view LATEST = "latest";
int run_restore(const std::string &archive, const std::string &dir, const std::string &snapdir, bool json,
                bool dry_run = false);

// "" when no restore of dir was cut short, else what to tell: "a restore of ARCHIVE
// was cut short: run it again", escaped for a terminal.
std::string cut_restore(const std::string &dir);
