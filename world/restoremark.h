// What restore reads and writes relative to a descriptor of the game directory: bounded
// reads that never follow a link at the last name, a listing whose errors are told,
// and the mark of a restore cut short between its renames.
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

enum ReadState { READ_OK, READ_GONE, READ_NOT_PLAIN, READ_TOO_LARGE, READ_FAILED };

struct ReadAt {
    ReadState state = READ_GONE;
    std::string bytes, reason;
    struct stat st {
    };
};

// Closes fd; its failure, when failure holds none yet, is put there.
int close_checked(int fd, std::string &failure);
// The file `name` of dirfd, at most max bytes. With looked, it must still be the file
// that was looked at (a link in its place is never opened); without, a link is
// followed, and a file that is not regular is looked at but never opened.
ReadAt read_at(int dirfd, const char *name, size_t max, const struct stat *looked);
// The open half of read_at: the descriptor (r.st its file), or -1 with r told why.
int open_at(int dirfd, const char *name, const struct stat *looked, ReadAt &r);
// r as a read that failed for failure (an errno's text).
void read_failed(ReadAt &r, const std::string &failure);
// The entries of dirfd; false with the errno's text when they cannot all be listed.
bool list_at(int dirfd, std::vector<std::string> &names, std::string &failure);
bool same_file(const struct stat &a, const struct stat &b);

// What the mark says: the archive of the cut restore (as it was given, and by a sum of
// its bytes) and the snapshot of the state before it (by its path and its file).
struct Mark {
    bool there = false, readable = false;
    std::string archive, before, reason;
    unsigned long long sum = 0, before_dev = 0, before_ino = 0;
};

// The mark's bytes as written, and as read back from dirfd (there false when none).
std::string mark_text(const Mark &m);
Mark read_mark(int dirfd);
// "a restore of ARCHIVE was cut short: run it again", escaped for a terminal.
std::string cut_text(const Mark &m);
