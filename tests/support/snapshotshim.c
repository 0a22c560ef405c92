/* Preloaded into sagebrush-world by the reset's tests to change the world between its
 * snapshot and the proof of it. The first time a snapshot archive
 * (sagebrush-*.tar.gz) is opened for reading, which is the reset reading its archive
 * back, SB_SHIM_APPEND="PATH" appends a byte to PATH (a game file), and
 * SB_SHIM_UNLINK=1 removes the archive, before the open goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int done;

static int is_archive(const char *path)
{
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    size_t n = strlen(base);
    return strncmp(base, "sagebrush-", 10) == 0 && n > 7 && strcmp(base + n - 7, ".tar.gz") == 0;
}

static void act(int dirfd, const char *path, int flags)
{
    if (done || (flags & O_ACCMODE) != O_RDONLY || !is_archive(path))
        return;
    done = 1;
    const char *append = getenv("SB_SHIM_APPEND");
    if (append) {
        int fd = open(append, O_WRONLY | O_APPEND);
        if (fd >= 0) {
            if (write(fd, "!", 1) != 1)
                abort();
            close(fd);
        }
    }
    if (getenv("SB_SHIM_UNLINK"))
        unlinkat(dirfd, path, 0);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    static int (*real)(int, const char *, int, ...);
    if (!real)
        real = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    act(dirfd, path, flags);
    return real(dirfd, path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return openat(AT_FDCWD, path, flags, mode);
}
