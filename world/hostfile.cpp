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
#include "platform/names.h"
#include "world/host.h"

namespace
{

char read_buf[65536];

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
    return "not a regular file";
}

// Whether st is a regular file; else f says what it is.
bool regular(const struct stat &st, HostFile &f)
{
    if (S_ISREG(st.st_mode))
        return true;
    f.state = FILE_NOT_REGULAR;
    f.kind = kind_of(st.st_mode);
    return false;
}

} // namespace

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
    f.state = FILE_READ;
    f.size = static_cast<uint64_t>(st.st_size);
    return fd;
}

HostFile read_host_file(const std::string &path, size_t limit)
{
    HostFile f;
    int fd = open_host_file(path, f);
    if (fd < 0)
        return f;
    // One byte past the limit says whether there is more, for a file whose size the
    // file system does not tell.
    size_t want = limit + 1;
    while (f.bytes.size() < want) {
        size_t ask = want - f.bytes.size();
        ssize_t got = host_read(fd, read_buf, ask < sizeof read_buf ? ask : sizeof read_buf);
        if (got < 0) {
            f.state = FILE_UNREADABLE;
            f.err = errno;
            f.bytes.clear();
            break;
        }
        if (got == 0)
            break;
        f.bytes.append(read_buf, static_cast<size_t>(got));
    }
    world_ops.close(fd);
    if (f.state == FILE_READ) {
        if (f.bytes.size() > f.size)
            f.size = f.bytes.size();
        if (f.bytes.size() > limit)
            f.bytes.resize(limit);
    }
    return f;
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
    case FILE_UNREADABLE:
        break;
    }
    return std::string("cannot be read: ") + std::strerror(f.err);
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

std::string find_game_file(const std::string &dir, std::string_view name, int *dir_err)
{
    *dir_err = 0;
    std::string exact = path_in(dir, name);
    struct stat st;
    if (host_lstat(exact.c_str(), &st) == 0 || errno != ENOENT)
        return exact;
    DIR *d = host_opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        *dir_err = errno;
        return exact;
    }
    std::string found = exact;
    while (dirent *e = world_ops.readdir(d)) {
        if (names_match_blind(e->d_name, name)) {
            found = path_in(dir, e->d_name);
            break;
        }
    }
    world_ops.closedir(d);
    return found;
}
