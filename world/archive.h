// Snapshot archives: a tar archive (POSIX pax, restricted to plain ustar headers where
// they suffice) compressed with gzip, holding the game files that existed, each under
// the name it had in the directory. Written and read through libarchive as streams, a
// run of bytes at a time, so that what is held is bounded by the work, not by the
// files: nothing here ever writes an archive's member to the disk.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One game file as an archive or a directory holds it. A file of at most HELD_MAX bytes
// is held whole in bytes; a larger one is known by its size and its SHA-256, and taken
// from a directory it is read from fd, the open file, when it is written.
struct Member {
    int index = -1;   // in GAME_FILES
    std::string name; // as the archive or the directory spells it
    std::string bytes;
    unsigned mode = 0644;
    long long mtime = 0;
    size_t size = 0;         // its length; for a member made by hand, bytes' length
    std::string digest = {}; // not held: the SHA-256 of its bytes
    int fd = -1;             // not held, from a directory: the caller's descriptor, read from 0
};
// The three record files and the DUSTY line are always held; a list or a player file
// only when small.
constexpr size_t HELD_MAX = size_t{64} << 10;
size_t member_size(const Member &m);
// Whether two members hold the same bytes: compared whole, or by their digests.
bool same_bytes(const Member &a, const Member &b);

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
// What the archive on fd, by the sum its gzip header carries, says of these members: 1
// that it holds others, 0 nothing sure (no sum, or the same: read it to know), -1 with
// errno when it cannot be read.
int sum_says_other(int fd, const std::vector<Member> &members);

struct ArchiveRead {
    bool ok = false;
    std::string error; // names the member at fault, escaped for a terminal
    std::vector<Member> members;
    Origin origin; // as its first member records it; empty in an archive made otherwise
    // The host's part, which the caller tells in its own words (error is then empty):
    // the errno of a read that failed, or a file larger than it may be.
    int read_err = 0;
    bool too_large = false;
    bool stopped = false;       // the caller's `each` asked to stop
    unsigned long long sum = 0; // of the archive's own bytes (world/digest.h)
};

// Takes the archive apart and checks every member: plain files only, none sparse, only
// the five game names (any case, bare or after one "./"), each at most once, no link,
// each no larger than that file can validly be, at least one member, and the archive
// whole: a gzip stream whose CRC-32 and length are right, a tar that ends in its two
// zero blocks, and nothing after either but zeros after the tar's end. A plain tar is
// taken as well as one compressed with gzip. Each member's bytes go past `each` as
// they come, then once with none (n 0) at its end; false from it stops the read. They
// are of use only once the read is ok: until the end is read, the archive may yet be
// refused. The members handed back are held as Member says.
using MemberBytes = std::function<bool(const Member &m, const char *data, size_t n)>;
// The archive on the open file fd, read from its start, at most max bytes.
ArchiveRead read_archive_fd(int fd, size_t max, const MemberBytes &each = {});
// The archive as bytes in memory; every member is held whole.
ArchiveRead read_archive(const std::string &bytes);

// The archive on fd, opened as f tells (open_host_file, open_entry_at; -1 for none),
// then closed: one known to be too large is not read, and a read or a close that fails
// is put in f.
struct HostFile;
ArchiveRead read_opened_archive(int fd, HostFile &f);
// The archive at path (a link followed), read as a stream; false with a message naming
// it on trouble.
bool load_archive(const std::string &path, std::vector<Member> &out, std::string &error);
