// Temporary directories, whole files and what a directory holds, for every test that
// puts files down or reads them back: one reader and one writer, so that what
// "missing" means is said once.
#pragma once
#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>

// A fresh directory under /tmp, or "" when none could be made; rm_tree removes it.
std::string make_temp_dir();
// Removes dir and everything under it, write bits or not; links are not followed.
void rm_tree(const std::string &dir);

// What read_file gives for a file that cannot be opened, where a test must tell a
// missing file from an empty one.
inline const std::string kMissing = "<missing>";

// A file's bytes; `missing` when it cannot be opened (no such file, no right to read
// it). A directory reads as "".
std::string read_file(const std::string &path, const std::string &missing = "");
// The same with kMissing for a file that is not there.
inline std::string file_bytes(const std::string &path)
{
    return read_file(path, kMissing);
}

// Puts bytes in path, created or emptied first; mode, unless -1, is the file's mode
// afterwards whatever the umask or the mode it had. A failure fails the test.
void write_file(const std::string &path, const std::string &bytes, int mode = -1);

// What a directory holds, to compare before and after.
struct DirEntry {
    char type = 0; // f file, d directory, l link, p fifo or other
    mode_t mode = 0;
    uid_t owner = 0;
    std::string bytes; // a file's contents, a link's target
    // Changed, even to the same bytes: a file rewritten or touched is not left alone.
    long long mtime_ns = 0, ctime_ns = 0;
    bool operator==(const DirEntry &o) const = default;
};
void PrintTo(const DirEntry &e, std::ostream *os);

// Every entry under dir, by its path relative to dir; directories are listed through.
using DirState = std::map<std::string, DirEntry>;
DirState dir_state(const std::string &dir);
