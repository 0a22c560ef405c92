// The game files taken for the commands that copy them (snapshot, restore, diff): held
// whole when small, else known by their digest and kept open to be copied from.
// They are found and read by the tool's shared rules (world/hostfile.h: the init
// program's name match, regular files only, never blocking), and beyond them each is
// taken only when it is no link and no larger than that file can validly be, and is
// opened relative to the directory as the very entry that was looked at.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/gamefiles.h"
#include "world/archive.h"
#include "world/hostfile.h"

// The five files and each one's bound are data/gamefiles.h's GAME_FILES; a snapshot of
// all five is read up to this.
constexpr size_t SNAPSHOT_MAX = size_t{40} << 20;

// The index in GAME_FILES of a name that is one of them in either case, or -1.
int game_file_index(std::string_view name);
// The most the file at that index can validly hold; 0 for no game file.
size_t game_file_max(int index);

enum CopyStatus { COPY_OK, COPY_MISSING, COPY_LINK, COPY_NOT_FILE, COPY_TOO_LARGE, COPY_FAILED };

struct GameCopy {
    CopyStatus status = COPY_MISSING;
    std::string name;   // the entry's own spelling in the directory
    std::string reason; // why it was not taken, for a message
    std::string bytes;
    unsigned mode = 0; // permission bits of the file read
    long long mtime = 0;
    // Larger than HELD_MAX (world/archive.h): read once for its size and digest, and
    // left open for the caller (keep) or closed.
    int fd = -1;
    size_t size = 0;
    std::string digest;
};

// The game file `name` of the directory open as dirfd, found as the init program finds
// it, at most max bytes, read only when it is the file looked at: a link in its place is
// never followed, and one swapped in while it is opened is refused (world/hostfile.h).
GameCopy read_game_copy_at(int dirfd, std::string_view name, size_t max, bool keep);

// The game files of dir that exist, each opened relative to dir as the entry that was
// looked at. False, with a message naming DIR/FILE, when one is there but cannot be
// taken (not a plain file, too large, unreadable, replaced while it was opened), or
// when dir is no directory. With keep, a file not held is left open to be copied
// from, until close_members.
bool take_game_files(const std::string &dir, std::vector<Member> &out, std::string &error, bool keep = false);
// Closes the files that take_game_files left open; false, with a message naming
// DIR/FILE, when a close fails.
bool close_members(const std::string &dir, std::vector<Member> &members, std::string &error);
// A file read once through from where it stands for its length and SHA-256, at most
// max bytes: not ok on a failed read (err) or a file longer than max (too_large).
struct Digested {
    bool ok = false;
    int err = 0;
    bool too_large = false;
    size_t size = 0;
    std::string digest;
};
Digested digest_file(int fd, size_t max);
