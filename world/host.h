// The world tool's seam to its host: every file call of world/ goes through this one
// table, so that a test can wrap any entry from outside the tool and refuse the Nth
// call with an errno. The entries take the calls' own arguments and give their own
// results (-1 or nullptr with errno set); the helpers below are the table's calls in
// the forms the tool uses most.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

struct WorldOps {
    int (*openat)(int dirfd, const char *path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void *buf, size_t n);
    ssize_t (*write)(int fd, const void *buf, size_t n);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat *st);
    int (*fstatat)(int dirfd, const char *path, struct stat *st, int flags);
    int (*renameat2)(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned flags);
    int (*linkat)(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags);
    int (*unlinkat)(int dirfd, const char *path, int flags);
    int (*mkdirat)(int dirfd, const char *path, mode_t mode);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t uid, gid_t gid);
    int (*dup)(int fd);
    DIR *(*fdopendir)(int fd);
    struct dirent *(*readdir)(DIR *d);
    int (*closedir)(DIR *d);
    // The reset's: where it is, which program it is, and sagebrush-init as its child.
    char *(*getcwd)(char *buf, size_t size);
    ssize_t (*readlink)(const char *path, char *buf, size_t size);
    int (*pipe2)(int fds[2], int flags);
    // Gives an error number, not -1, as the host's own does.
    int (*posix_spawn)(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                       const posix_spawnattr_t *attr, char *const argv[], char *const envp[]);
    pid_t (*waitpid)(pid_t pid, int *status, int options);
    // Restore's lock on the game directory.
    int (*flock)(int fd, int op);
    // A path made absolute, links and dots resolved: malloc'd, or nullptr with errno.
    char *(*realpath)(const char *path, char *resolved);
    // The reset's change to the game directory's owner when started as root.
    uid_t (*geteuid)(); // cannot fail
    int (*setgroups)(size_t n, const gid_t *groups);
    int (*setgid)(gid_t gid);
    int (*setuid)(uid_t uid);
    // The archive libraries, loaded by the commands that use them (world/archivelibs.h):
    // nullptr on failure, the reason then from dlerror (itself nullptr when none is kept).
    void *(*dlopen)(const char *file, int flags);
    void *(*dlsym)(void *handle, const char *name);
    char *(*dlerror)();
    // A read at an offset, so that a file is read again from its start, or read by two
    // readers, with no position to keep.
    ssize_t (*pread)(int fd, void *buf, size_t n, off_t at);
};

// Holds the host's own entries from the start; the tool never changes it.
extern WorldOps world_ops;

// The table's calls in their everyday forms: a path from the current directory, a
// stat that follows links or not, a read or a write retried on EINTR.
int host_open(const char *path, int flags, mode_t mode = 0);
int host_openat(int dirfd, const char *path, int flags, mode_t mode = 0);
int host_stat(const char *path, struct stat *st);
int host_lstat(const char *path, struct stat *st);
ssize_t host_read(int fd, void *buf, size_t n);
ssize_t host_pread(int fd, void *buf, size_t n, off_t at);
// Writes all n bytes; false with errno set when the host took fewer.
bool host_write_all(int fd, const void *buf, size_t n);
// A directory's entries from its path, or from a descriptor that stays the caller's.
DIR *host_opendir(const char *path);
DIR *host_opendir_at(int dirfd);
