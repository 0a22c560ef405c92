// Host reads for sagebrush-world. The file is looked at (stat) before it is opened, so
// that a FIFO or a device is never opened at all, and again (fstat) after the open,
// non-blocking, so that one put in its place between the two is not read either.
#include "world/hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/gamefiles.h"
#include "data/names.h"
#include "world/findings.h"
#include "world/host.h"
#include "world/termtext.h"

char run_buf[RUN_SIZE];

namespace
{

const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a regular file";
}

// Whether st is a regular file; else f says what it is.
bool regular(const struct stat &st, HostFile &f)
{
    if (S_ISREG(st.st_mode))
        return true;
    f.state = FILE_NOT_REGULAR;
    f.kind = kind_of(st.st_mode);
    f.link = S_ISLNK(st.st_mode);
    return false;
}

} // namespace

void set_open(HostFile &f, const struct stat &st)
{
    f.state = FILE_READ;
    f.size = static_cast<uint64_t>(st.st_size);
    f.mode = static_cast<uint32_t>(st.st_mode & 07777);
    f.mtime = st.st_mtime;
}

int open_host_file(const std::string &path, HostFile &f)
{
    f = HostFile{};
    f.path = path;
    struct stat st;
    if (path.empty() || path.find('\0') != std::string::npos) {
        f.err = ENOENT;
        return -1;
    }
    if (host_stat(path.c_str(), &st) != 0) {
        f.err = errno;
        f.state = errno == ENOENT || errno == ENOTDIR ? FILE_MISSING : FILE_UNREADABLE;
        return -1;
    }
    if (!regular(st, f))
        return -1;
    int fd = host_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        f.err = errno;
        f.state = errno == ENOENT ? FILE_MISSING : FILE_UNREADABLE;
        return -1;
    }
    if (world_ops.fstat(fd, &st) != 0 || !regular(st, f)) {
        if (f.state != FILE_NOT_REGULAR) {
            f.err = errno;
            f.state = FILE_UNREADABLE;
        }
        world_ops.close(fd);
        return -1;
    }
    set_open(f, st);
    return fd;
}

void read_rest(int fd, size_t limit, HostFile &f)
{
    // One byte past the limit says whether there is more, for a file whose size the
    // file system does not tell.
    size_t want = limit + 1;
    while (f.bytes.size() < want) {
        size_t ask = want - f.bytes.size();
        ssize_t got = host_read(fd, run_buf, ask < sizeof run_buf ? ask : sizeof run_buf);
        if (got < 0) {
            f.state = FILE_UNREADABLE;
            f.err = errno;
            f.bytes.clear();
            break;
        }
        if (got == 0)
            break;
        f.bytes.append(run_buf, static_cast<size_t>(got));
    }
    if (world_ops.close(fd) != 0 && f.state == FILE_READ) {
        f.state = FILE_UNREADABLE;
        f.err = errno;
        f.bytes.clear();
    }
    if (f.state == FILE_READ) {
        if (f.bytes.size() > f.size)
            f.size = f.bytes.size();
        if (f.bytes.size() > limit)
            f.bytes.resize(limit);
    }
}

HostFile read_host_file(const std::string &path, size_t limit)
{
    HostFile f;
    int fd = open_host_file(path, f);
    if (fd >= 0)
        read_rest(fd, limit, f);
    return f;
}

int open_entry_at(int dirfd, const std::string &name, HostFile &f)
{
    f = HostFile{};
    f.path = name;
    struct stat entry, st;
    if (name.empty() || name.find('\0') != std::string::npos) {
        f.err = ENOENT;
        return -1;
    }
    if (world_ops.fstatat(dirfd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        f.err = errno;
        f.state = errno == ENOENT ? FILE_MISSING : FILE_UNREADABLE;
        return -1;
    }
    if (!regular(entry, f))
        return -1;
    int fd = host_openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        f.err = errno;
        // A link or a file of another kind came in between: not what was looked at.
        f.state = errno == ELOOP || errno == ENOENT ? FILE_REPLACED : FILE_UNREADABLE;
        return -1;
    }
    if (world_ops.fstat(fd, &st) != 0) {
        f.err = errno;
        f.state = FILE_UNREADABLE;
        world_ops.close(fd);
        return -1;
    }
    if (st.st_dev != entry.st_dev || st.st_ino != entry.st_ino || !S_ISREG(st.st_mode)) {
        f.state = FILE_REPLACED;
        world_ops.close(fd);
        return -1;
    }
    set_open(f, st);
    return fd;
}

HostFile read_entry_at(int dirfd, const std::string &name, size_t limit)
{
    HostFile f;
    int fd = open_entry_at(dirfd, name, f);
    if (fd >= 0)
        read_rest(fd, limit, f);
    return f;
}

int find_game_entry_at(int dirfd, std::string_view name, std::string &found)
{
    found.clear();
    struct stat st;
    std::string exact(name);
    if (world_ops.fstatat(dirfd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        found = exact;
        return 0;
    }
    if (errno != ENOENT)
        return errno;
    DIR *d = host_opendir_at(dirfd);
    if (d == nullptr)
        return errno;
    int err = 0;
    for (;;) {
        errno = 0;
        dirent *e = world_ops.readdir(d);
        if (e == nullptr) {
            err = errno;
            break;
        }
        if (names_match_blind(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    if (world_ops.closedir(d) != 0 && err == 0)
        err = errno;
    if (err != 0)
        found.clear();
    return err;
}

std::string file_state_text(const HostFile &f)
{
    switch (f.state) {
    case FILE_READ:
        return "read";
    case FILE_MISSING:
        return f.err == ENOTDIR ? "no such file (a part of the path is not a directory)" : "no such file";
    case FILE_NOT_REGULAR:
        return std::string("is ") + f.kind + ", not a regular file: not read";
    case FILE_REPLACED:
        return "was replaced by another file while it was opened: not read (run it again)";
    case FILE_UNREADABLE:
        break;
    }
    return std::string("cannot be read: ") + std::strerror(f.err);
}

std::string too_large_text(size_t max)
{
    return "is larger than " + std::to_string(max) + " bytes, more than it can validly hold";
}

std::string shown_dir(const std::string &dir)
{
    return dir.empty() ? "." : dir;
}

std::string path_in(const std::string &dir, std::string_view name)
{
    if (dir.empty())
        return std::string(name);
    std::string p = dir;
    if (p.back() != '/')
        p += '/';
    p += name;
    return p;
}

std::string in_dir(const std::string &dir, std::string_view name)
{
    return term_safe(path_in(dir, name));
}

// The init program scans by the same name match in platform/dosfs.cpp, with stat, for
// its DOS calls; this scan stays here so that world/ reaches the host through its own
// table only, and looks at a link itself rather than through it.
std::string find_game_file(const std::string &dir, std::string_view name, int *dir_err)
{
    *dir_err = 0;
    std::string exact = path_in(dir, name);
    struct stat st;
    if (host_lstat(exact.c_str(), &st) == 0)
        return exact;
    // Only "no such name" sends the search on; any other failure to look is told.
    if (errno != ENOENT && errno != ENOTDIR) {
        *dir_err = errno;
        return exact;
    }
    DIR *d = host_opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        *dir_err = errno;
        return exact;
    }
    std::string found = exact;
    for (;;) {
        errno = 0;
        dirent *e = world_ops.readdir(d);
        if (e == nullptr) {
            *dir_err = errno;
            break;
        }
        if (names_match_blind(e->d_name, name)) {
            found = path_in(dir, e->d_name);
            break;
        }
    }
    if (world_ops.closedir(d) != 0 && *dir_err == 0)
        *dir_err = errno;
    return found;
}
