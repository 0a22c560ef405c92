// The host's own calls behind the world tool's table.
#include "world/host.h"

#include <dlfcn.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace
{

// The host's openat is declared with a variable argument list, so its address does not fit the
// table's four-argument entry; this wrapper gives it that fixed form.
int real_openat(int dirfd, const char *path, int flags, mode_t mode)
{
    return openat(dirfd, path, flags, mode);
}

} // namespace

// Constant-initialised, so it is set before any code runs.
WorldOps world_ops = {
    real_openat, read,      write,    fsync,  close,       fstat,   fstatat,   renameat2,
    linkat,      unlinkat,  mkdirat,  fchmod, fchown,      dup,     fdopendir, readdir,
    closedir,    getcwd,    readlink, pipe2,  posix_spawn, waitpid, flock,     realpath,
    geteuid,     setgroups, setgid,   setuid, dlopen,      dlsym,   dlerror,   pread,
};

int host_open(const char *path, int flags, mode_t mode)
{
    return host_openat(AT_FDCWD, path, flags, mode);
}

// A signal that interrupts the open starts it again; any other failure returns -1 with errno from
// the last try. The mode counts only when flags may create a file.
int host_openat(int dirfd, const char *path, int flags, mode_t mode)
{
    int fd;
    do
        fd = world_ops.openat(dirfd, path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int host_stat(const char *path, struct stat *st)
{
    return world_ops.fstatat(AT_FDCWD, path, st, 0);
}

int host_lstat(const char *path, struct stat *st)
{
    return world_ops.fstatat(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
}

// May give fewer than n bytes, and 0 at the end of the file, so a caller wanting more must loop.
ssize_t host_read(int fd, void *buf, size_t n)
{
    ssize_t got;
    do
        got = world_ops.read(fd, buf, n);
    while (got < 0 && errno == EINTR);
    return got;
}

ssize_t host_pread(int fd, void *buf, size_t n, off_t at)
{
    ssize_t got;
    do
        got = world_ops.pread(fd, buf, n, at);
    while (got < 0 && errno == EINTR);
    return got;
}

bool host_write_all(int fd, const void *buf, size_t n)
{
    const char *p = static_cast<const char *>(buf);
    size_t done = 0;
    // A short write moves on by what was taken: of 10 bytes with 4 taken, the next call offers 6
    // from p + 4. With n 0 nothing is called and the result is true.
    while (done < n) {
        ssize_t put = world_ops.write(fd, p + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        // A write of 0 sets no errno and would repeat for ever, so it becomes a failure with an
        // errno of its own.
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

namespace
{

// The listing of a descriptor that is the caller's to give: on failure it is closed,
// errno kept.
DIR *listing_of(int fd)
{
    // A failed open or dup comes straight here, its errno untouched for the caller.
    if (fd < 0)
        return nullptr;
    DIR *d = world_ops.fdopendir(fd);
    if (d == nullptr) {
        int e = errno;
        world_ops.close(fd);
        errno = e;
    }
    return d;
}

} // namespace

DIR *host_opendir(const char *path)
{
    return listing_of(host_open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

DIR *host_opendir_at(int dirfd)
{
    // The listing owns the copy, so closing it leaves dirfd open.
    DIR *d = listing_of(world_ops.dup(dirfd));
    // The copy shares its position with dirfd: from the start each time.
    if (d != nullptr)
        rewinddir(d);
    return d;
}
