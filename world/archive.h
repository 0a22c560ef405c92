// Snapshot archives: a tar archive (POSIX pax, restricted to plain ustar headers where
// they suffice) compressed with gzip, holding the game files that existed, each under
// the name it had in the directory. Written and read through libarchive, in memory:
// nothing here ever writes an archive's member to the disk.
#pragma once
#include <string>
#include <vector>

struct Member {
    int index = -1;   // in GAME_FILES
    std::string name; // as the archive or the directory spells it
    std::string bytes;
    unsigned mode = 0644;
    long long mtime = 0;
};

// Why a snapshot was made and the game directory it came from, recorded with its
// first member as extended attributes (user.sagebrush.why, user.sagebrush.dir), which
// tar lists and extracts past as it does any: none of them lands on a file unless
// tar is asked for attributes.
struct Origin {
    std::string why; // "reset", "snapshot", "restore"; "" when not recorded
    std::string dir; // the game directory's absolute path
};
constexpr size_t ORIGIN_MAX = 4096; // a value longer than this is not ours: not read

// The members as one compressed archive on fd. "" on success, else what failed.
std::string write_archive(int fd, const std::vector<Member> &members, const Origin &origin = {});

struct ArchiveRead {
    bool ok = false;
    std::string error; // names the member at fault, escaped for a terminal
    std::vector<Member> members;
    Origin origin; // as its first member records it; empty in an archive made otherwise
};

// Takes the archive's bytes apart and checks every member before any is handed back:
// plain files only, none sparse, only the five game names (any case, bare or after one
// "./"), each at most once, no link, each no larger than that file can validly be, at
// least one member, and the archive whole: a gzip stream whose CRC-32 and length are
// right, a tar that ends in its two zero blocks, and nothing after either but zeros
// after the tar's end. A plain tar is taken as well as one compressed with gzip.
ArchiveRead read_archive(const std::string &bytes);
