// Snapshots of a game directory and restores from them. A snapshot is one archive of
// the game files that exist (world/archive.h), named by its UTC time so that names
// sort by age; a restore checks the whole archive before it touches the directory,
// snapshots the present state, then replaces each file through a temporary name.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/archive.h"

// Where snapshots go when no --to is given: this folder in the game directory. The
// game's other programs use only their five names, so it is in nobody's way.
constexpr std::string_view SNAPSHOT_FOLDER = "snapshots";

// "sagebrush-20261220T043000Z-00.tar.gz": the UTC second, then a sequence number
// for snapshots made within the same second.
bool is_snapshot_name(std::string_view name);

// The game files of dir that exist, each whole. False, with a message naming
// DIR/FILE, when one is there but cannot be taken (not a plain file, too large,
// unreadable), or when dir is no directory.
bool take_game_files(const std::string &dir, std::vector<Member> &out, std::string &error);

struct Written {
    bool ok = false;
    std::string path, error;
    std::vector<std::string> removed; // by --keep
};
// The members as a new snapshot in snapdir (made when missing), then, when keep > 0,
// every snapshot of the folder but the newest keep removed.
Written write_snapshot(const std::string &snapdir, const std::vector<Member> &members, int keep);

// The commands. dir "" is the current directory, snapdir "" the default.
int run_snapshot(const std::string &dir, const std::string &snapdir, int keep, bool json);

// A command that could not be done: its message on standard error, and with --json
// a document {"command", "error"} on standard output, so that every run prints one.
void refused(const char *command, bool json, const std::string &text);

// {"name", "size"} of a game file, the name as JSON names are put (world/findings.h).
nlohmann::json name_and_size(const std::string &name, size_t size);

// What snapshot and restore share: an errno's text, "." for the current directory,
// DIR/snapshots, a directory opened for the *at calls (-1 with errno), and file-size
// limits told as a failed write rather than by a signal.
std::string errno_text(int e);
std::string shown_dir(const std::string &dir);
std::string default_snapdir(const std::string &dir);
int open_dir(const std::string &dir);
void no_size_signal();

// An archive's bytes, bounded, from its path; false with a message on trouble.
bool load_archive(const std::string &path, std::vector<Member> &out, std::string &error);
