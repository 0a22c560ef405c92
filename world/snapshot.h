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
#include "world/gamecopy.h"
#include "world/snapname.h"
#include "world/told.h"

// Where snapshots go when no --to is given: this folder in the game directory. The
// game's other programs use only their five names, so it is in nobody's way.
constexpr std::string_view SNAPSHOT_FOLDER = "snapshots";

// Why a snapshot is made, as its archive records it (world/archive.h).
constexpr std::string_view WHY_RESET = "reset";
constexpr std::string_view WHY_HAND = "snapshot";
constexpr std::string_view WHY_RESTORE = "restore";
// "before a reset", "by hand", "before a restore", "not recorded" (an older snapshot).
std::string why_text(const std::string &why);

// Which of the folder's snapshots stay after a new one: --keep N and --keep-days D.
struct Pruning {
    int keep = 0; // 0: no limit
    int days = 0; // 0: no limit
};

struct Written {
    bool ok = false; // the snapshot is whole, named, on the disk: path
    std::string path, error;
    // The game files equal those of the newest snapshot: path is that one, and nothing
    // new was written; --keep counts it as the newest.
    bool reused = false;
    std::vector<std::string> removed;  // by --keep and --keep-days
    std::vector<std::string> warnings; // told; the snapshot is made all the same
    // The snapshot made (ok), but what followed it failed: a removal of --keep, or the
    // folder's close. Told, and the command's exit is not 0.
    std::string after_error;
};
// The members of the game directory dir as a new snapshot in snapdir ("" for
// DIR/snapshots, made when missing; a folder that is unsafe or serves another game is
// refused), then, when keep > 0, --keep: of the snapshots this user made (plain files
// of the running user's, gzip streams) the newest keep, the new one always first, are
// kept and the others removed (and, with days, those older); one dated ahead of the
// clock is told, never counted and never removed. Temporary files of dead runs are
// removed first. Members equal to those of the newest snapshot are not written again.
// The archive records why and dir's absolute path. The members' open files
// (take_game_files with keep) are closed.
Written write_snapshot(const std::string &dir, const std::string &snapdir, std::vector<Member> &members,
                       Pruning prune, std::string_view why = WHY_HAND);
// What write_snapshot would do, and nothing written: path the name it would take (or
// the snapshot that holds the members already, reused), removed what pruning would
// remove; a folder that is not there is not made, and path is in it.
Written plan_snapshot(const std::string &dir, const std::string &snapdir, std::vector<Member> &members,
                      Pruning prune);
// Whether two sets of game files are the same files, byte for byte.
bool same_files(const std::vector<Member> &a, const std::vector<Member> &b);

// The commands. dir "" is the current directory, snapdir "" the default.
int run_snapshot(const std::string &dir, const std::string &snapdir, Pruning prune, bool json);
// The folder's snapshots, oldest first: time, why, where from, files, and whether each
// equals the world in dir.
int run_snapshots(const std::string &dir, const std::string &snapdir, bool json);
// The newest snapshot of the folder (by name, those dated ahead of the clock passed
// over), for `restore latest`: its path, or "" with error set.
std::string latest_snapshot(const std::string &dir, const std::string &snapdir, std::string &error);

// What snapshot and restore share: an errno's text, DIR/snapshots, a directory opened for the *at calls (-1 with errno), and file-size
// limits told as a failed write rather than by a signal.
std::string errno_text(int e);
std::string default_snapdir(const std::string &dir);
int open_dir(const std::string &dir);
void no_size_signal();
