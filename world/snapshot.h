// Snapshots of a game directory and restores from them. A snapshot is one archive of
// the game files that exist (world/archive.h), named by its UTC time so that names
// sort by age (world/snapname.h), in a folder that serves that game alone
// (world/snapfolder.h); a restore checks the whole archive before it touches the
// directory, snapshots the present state, then replaces each file through a temporary
// name.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/archive.h"
#include "world/snapname.h"

// Where snapshots go when no --to is given: this folder in the game directory. The
// game's other programs use only their five names, so it is in nobody's way.
constexpr std::string_view SNAPSHOT_FOLDER = "snapshots";

// The game files of dir that exist, each whole, each opened relative to dir as the
// entry that was looked at. False, with a message naming DIR/FILE, when one is there
// but cannot be taken (not a plain file, too large, unreadable, replaced while it was
// opened), or when dir is no directory.
bool take_game_files(const std::string &dir, std::vector<Member> &out, std::string &error);

struct Written {
    bool ok = false; // the snapshot is whole, named, on the disk: path
    std::string path, error;
    std::vector<std::string> removed;  // by --keep
    std::vector<std::string> warnings; // told; the snapshot is made all the same
    // The snapshot made (ok), but what followed it failed: a removal of --keep, or the
    // folder's close. Told, and the command's exit is not 0.
    std::string after_error;
};
// The members of the game directory dir as a new snapshot in snapdir ("" for
// DIR/snapshots, made when missing; a folder that is unsafe or serves another game is
// refused), then, when keep > 0, --keep: of the snapshots this user made (plain files
// of the running user's, gzip streams) the newest keep, the new one always first, are
// kept and the others removed; one dated ahead of the clock is told, never counted and
// never removed. Temporary files of dead runs are removed first.
Written write_snapshot(const std::string &dir, const std::string &snapdir, const std::vector<Member> &members,
                       int keep);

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
