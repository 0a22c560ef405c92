// Files of a game directory read with the host's own calls, as hostile input: a name
// is opened exactly as given, nothing that is not a regular file is ever read (so
// nothing blocks), and no more is read than the caller can use.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

enum FileState : uint8_t {
    FILE_READ,        // a regular file, read up to the limit
    FILE_MISSING,     // no such file (err ENOENT) or no such directory on its path
    FILE_NOT_REGULAR, // a FIFO, a device, a socket or a directory: never read
    FILE_UNREADABLE,  // there, but it could not be opened or read (err says why)
    FILE_REPLACED,    // another file stood under the name when it was opened: not read
};

struct HostFile {
    FileState state = FILE_MISSING;
    int err = 0;           // errno for FILE_MISSING and FILE_UNREADABLE
    const char *kind = ""; // FILE_NOT_REGULAR: "a FIFO", "a directory", ...
    bool link = false;     // FILE_NOT_REGULAR: a symbolic link, not followed
    std::string path;      // the path as opened, byte for byte
    std::string bytes;     // FILE_READ: the first bytes, at most the limit
    uint64_t size = 0;     // FILE_READ: the whole file's size, read or not
    uint32_t mode = 0;     // FILE_READ: the mode bits of the file read
    int64_t mtime = 0;     // FILE_READ: its time of change, seconds since 1970
};

// Reads at most `limit` bytes of the file at path; size tells how long it is.
HostFile read_host_file(const std::string &path, size_t limit);
// Opens the file at path for reading to its end: the descriptor, or -1 with f told why.
// f.size is the size the file had when it was opened.
int open_host_file(const std::string &path, HostFile &f);

// The entry `name` of the directory open as dirfd, read without following a link and
// only when the file opened is the entry looked at (the same device and inode): a file
// or a link put in its place between the look and the open is refused, never read.
HostFile read_entry_at(int dirfd, const std::string &name, size_t limit);
// The open half of read_entry_at: the descriptor, or -1 with f told why.
int open_entry_at(int dirfd, const std::string &name, HostFile &f);
// Reads at most limit bytes of the open fd into f (opened by open_host_file or
// open_entry_at), then closes it: a close that fails fails the read too, since the
// bytes cannot then be trusted to be all there was.
void read_rest(int fd, size_t limit, HostFile &f);
// f as a regular file opened whose fstat is st, ready for read_rest.
void set_open(HostFile &f, const struct stat &st);
// The spelling in the directory dirfd of the game file `name`, found as find_game_file
// finds it: 0 with `found` set ("" when there is none), or the errno of a look or a
// listing that failed.
int find_game_entry_at(int dirfd, std::string_view name, std::string &found);

// The one buffer that the tool's reads and copies pass their runs of bytes through, one
// reader or copier at a time (none calls another while it holds it): a snapshot's
// memory is then bounded by one run, whatever the files' sizes.
constexpr size_t RUN_SIZE = 65536;
extern char run_buf[RUN_SIZE];

// What is wrong with a file that was not read, for a message: "no such file", ...
std::string file_state_text(const HostFile &f);
// "is larger than MAX bytes, more than it can validly hold"
std::string too_large_text(size_t max);

// The path of the game file `name` in dir ("" for the current directory): the entry of
// that exact name when there is one, else the first whose name matches it in either
// case, else dir/name. *dir_err is set to the errno when dir cannot be listed.
std::string find_game_file(const std::string &dir, std::string_view name, int *dir_err);
// A directory as messages show it: "." for the current one ("").
std::string shown_dir(const std::string &dir);
// A name in dir as a path: "MAP.DAT" here, "game1/MAP.DAT" elsewhere. What is opened,
// recorded and put in JSON, byte for byte; in a message for a terminal, in_dir.
std::string path_in(const std::string &dir, std::string_view name);
// path_in as a message shows it: escaped for a terminal (world/findings.h).
std::string in_dir(const std::string &dir, std::string_view name);
