// The snapshot folder: trusted only when it is safe, tied to the one game directory it
// serves, cleared of what dead runs left in it, and written into by whole files only,
// which have no name until they are flushed to the disk.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The folder's record of the game directory it serves, and the temporary names of a
// run on a file system that has no nameless files: ".sagebrush-snapshot-PID-N".
constexpr std::string_view GAME_RECORD = ".sagebrush-game";
constexpr std::string_view TEMP_PREFIX = ".sagebrush-snapshot-";
// A temporary file of a run that is still alive is left alone unless it is this old: no
// run takes a day, so its process number is another's by then.
constexpr long long LEFTOVER_AGE_SECONDS = 24 * 60 * 60;
// The failure of write_whole_file when names(i) ran out.
constexpr std::string_view NO_FREE_NAME = "no free name";

// Opens the folder at path, made (mode 0700) when missing. An existing one is trusted
// only when it is a folder owned by the running user that nobody else may write, and is
// no symbolic link unless it was named (--to): the descriptor, or -1 with the message,
// which says what to change, in error. make false never makes it: a missing folder is
// -1 with errno ENOENT and error "" (a run that writes nothing, or only reads).
int open_snapshot_folder(const std::string &path, bool named, std::string &error, bool make = true);

// Checks that the folder serves the game directory dir, and ties it to dir on first use
// by a record in the folder: the way up from the folder ("..") when dir holds it, so
// that a game moved or copied with its own folder keeps it; else dir's absolute path.
// "" when the folder serves dir; else why not, and the way out. write false leaves a
// folder without its record as it is ("" too: it would be tied on first use).
std::string tie_to_game(int folderfd, const std::string &where, const std::string &dir, bool write = true);

// The entries of the folder that a snapshot run may act on (names that begin as a
// snapshot name or a temporary name does), as lstat sees them.
struct FolderEntry {
    std::string name;
    struct stat st {
    };
};
// "" with out filled, or the message of a listing or a look that failed.
std::string list_folder(int folderfd, const std::string &where, std::vector<FolderEntry> &out);

// Removes the temporary files that runs gone before left (the running user's own, their
// process not alive or the file older than LEFTOVER_AGE_SECONDS); one that cannot be
// removed is a warning.
void clear_leftovers(int folderfd, const std::string &where, const std::vector<FolderEntry> &entries,
                     long long now, std::vector<std::string> &warnings);

// Whether --keep may remove a snapshot-named entry: a regular file of the running
// user's that starts as a gzip stream does. 1 yes, 0 no (why says), -1 a host call
// failed (why says).
int removable_snapshot(int folderfd, const FolderEntry &e, std::string &why);

// Writes a new file into the folder, whole or not at all: fill(fd) puts its bytes ("" or
// what failed); the file is flushed, then given the first free name of names(0),
// names(1), ... ("" when there are no more), never over another, and the folder is
// flushed. Until it is named it has none (where the file system has nameless files; a
// temporary name else). The name given, or "" with failure set and nothing left.
std::string write_whole_file(int folderfd, const std::function<std::string(int fd)> &fill,
                             const std::function<std::string(int i)> &names, std::string &failure);
