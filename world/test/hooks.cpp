// The world tool's test hooks: wrappers around the entries of its host table,
// installed before main. The real entries are kept and called through.
#include "world/test/hooks.h"

#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "world/host.h"

namespace
{

// Stands between the tool and the system calls in its host table, counting and naming the calls
// and making a chosen one fail with a chosen errno. The initializer near the end saves the table
// in real and puts the wrappers in its place; each counted wrapper asks refused() first, then
// either returns its function's failure value or calls through. A test resets the count, may arm
// one refusal, runs the code and reads back the count and names. All of this is plain shared state
// with no lock.
WorldOps real;
long calls;
long refuse_at; // 0: none
int refuse_err;
std::vector<const char *> names;
// Bounds the memory a long run takes; calls goes on counting past it, but later names are not
// kept.
constexpr size_t NAMES_CAP = 65536;

// Counts the call; true when it is the one to refuse, with errno set.
bool refused(const char *name)
{
    // Counted before the comparison, so the first call after a reset is number 1, and a refused
    // call is counted and named like the others.
    calls++;
    if (names.size() < NAMES_CAP)
        names.push_back(name);
    // Only an exact match refuses, so a refusal happens once and the calls after it go through.
    if (refuse_at == 0 || calls != refuse_at)
        return false;
    errno = refuse_err;
    return true;
}

int h_openat(int d, const char *p, int f, mode_t m)
{
    return refused("openat") ? -1 : real.openat(d, p, f, m);
}
ssize_t h_read(int fd, void *b, size_t n)
{
    return refused("read") ? -1 : real.read(fd, b, n);
}
ssize_t h_write(int fd, const void *b, size_t n)
{
    return refused("write") ? -1 : real.write(fd, b, n);
}
int h_fsync(int fd)
{
    return refused("fsync") ? -1 : real.fsync(fd);
}
int h_close(int fd)
{
    // The descriptor is really closed even when failure is reported, so a refusal leaks nothing.
    // The errno is saved because the real close may overwrite it.
    if (refused("close")) {
        int e = errno;
        real.close(fd);
        errno = e;
        return -1;
    }
    return real.close(fd);
}
int h_fstat(int fd, struct stat *st)
{
    return refused("fstat") ? -1 : real.fstat(fd, st);
}
int h_fstatat(int d, const char *p, struct stat *st, int f)
{
    return refused("fstatat") ? -1 : real.fstatat(d, p, st, f);
}
int h_renameat2(int od, const char *op, int nd, const char *np, unsigned f)
{
    return refused("renameat2") ? -1 : real.renameat2(od, op, nd, np, f);
}
int h_linkat(int od, const char *op, int nd, const char *np, int f)
{
    return refused("linkat") ? -1 : real.linkat(od, op, nd, np, f);
}
int h_unlinkat(int d, const char *p, int f)
{
    return refused("unlinkat") ? -1 : real.unlinkat(d, p, f);
}
int h_mkdirat(int d, const char *p, mode_t m)
{
    return refused("mkdirat") ? -1 : real.mkdirat(d, p, m);
}
int h_fchmod(int fd, mode_t m)
{
    return refused("fchmod") ? -1 : real.fchmod(fd, m);
}
int h_fchown(int fd, uid_t u, gid_t g)
{
    return refused("fchown") ? -1 : real.fchown(fd, u, g);
}
int h_dup(int fd)
{
    return refused("dup") ? -1 : real.dup(fd);
}
DIR *h_fdopendir(int fd)
{
    return refused("fdopendir") ? nullptr : real.fdopendir(fd);
}
struct dirent *h_readdir(DIR *d)
{
    // Null is also how readdir tells the end of a directory; only the errno set by refused() marks
    // this one as a failure.
    return refused("readdir") ? nullptr : real.readdir(d);
}
int h_closedir(DIR *d)
{
    // As with close, the stream is really released and the chosen errno put back.
    if (refused("closedir")) {
        int e = errno;
        real.closedir(d);
        errno = e;
        return -1;
    }
    return real.closedir(d);
}

char *h_getcwd(char *b, size_t n)
{
    return refused("getcwd") ? nullptr : real.getcwd(b, n);
}
ssize_t h_readlink(const char *p, char *b, size_t n)
{
    return refused("readlink") ? -1 : real.readlink(p, b, n);
}
int h_pipe2(int fds[2], int f)
{
    return refused("pipe2") ? -1 : real.pipe2(fds, f);
}
int h_posix_spawn(pid_t *pid, const char *p, const posix_spawn_file_actions_t *fa,
                  const posix_spawnattr_t *at, char *const argv[], char *const envp[])
{
    // posix_spawn returns its error number instead of -1, so the errno just set is the result. No
    // child is started and pid is left unwritten.
    return refused("posix_spawn") ? errno : real.posix_spawn(pid, p, fa, at, argv, envp);
}
pid_t h_waitpid(pid_t pid, int *status, int options)
{
    // The child is still waited for, so that a refusal leaves no zombie behind; status may be
    // filled in although -1 is returned.
    if (refused("waitpid")) {
        int e = errno;
        real.waitpid(pid, status, options);
        errno = e;
        return -1;
    }
    return real.waitpid(pid, status, options);
}
int h_flock(int fd, int op)
{
    return refused("flock") ? -1 : real.flock(fd, op);
}
char *h_realpath(const char *p, char *r)
{
    return refused("realpath") ? nullptr : real.realpath(p, r);
}
// Asked, not done: it cannot fail, so it is neither counted nor refused.
uid_t h_geteuid()
{
    return real.geteuid();
}
int h_setgroups(size_t n, const gid_t *g)
{
    return refused("setgroups") ? -1 : real.setgroups(n, g);
}
int h_setgid(gid_t g)
{
    return refused("setgid") ? -1 : real.setgid(g);
}
int h_setuid(uid_t u)
{
    return refused("setuid") ? -1 : real.setuid(u);
}
void *h_dlopen(const char *f, int flags)
{
    return refused("dlopen") ? nullptr : real.dlopen(f, flags);
}
void *h_dlsym(void *h, const char *name)
{
    // A refusal never reaches the loader, so a dlerror after it has no text about this failure.
    return refused("dlsym") ? nullptr : real.dlsym(h, name);
}
char *h_dlerror()
{
    return refused("dlerror") ? nullptr : real.dlerror();
}
ssize_t h_pread(int fd, void *b, size_t n, off_t at)
{
    return refused("pread") ? -1 : real.pread(fd, b, n, at);
}

// Exists for the side effect of its initializer, which runs during static initialization.
[[maybe_unused]] const bool installed = [] {
    // Must come before the replacement: saved afterwards, real would hold the wrappers and each
    // would call itself without end.
    real = world_ops;
    // Filled by position, so the order here must be that of the fields in WorldOps.
    world_ops = WorldOps{h_openat,    h_read,    h_write,    h_fsync,   h_close,     h_fstat,  h_fstatat,
                         h_renameat2, h_linkat,  h_unlinkat, h_mkdirat, h_fchmod,    h_fchown, h_dup,
                         h_fdopendir, h_readdir, h_closedir, h_getcwd,  h_readlink,  h_pipe2,  h_posix_spawn,
                         h_waitpid,   h_flock,   h_realpath, h_geteuid, h_setgroups, h_setgid, h_setuid,
                         h_dlopen,    h_dlsym,   h_dlerror,  h_pread};
    return true;
}();

} // namespace

void whook_reset()
{
    // The wrappers stay installed. refuse_err may keep its old value, since it is not used while
    // refuse_at is 0.
    calls = 0;
    refuse_at = 0;
    names.clear();
}

void whook_refuse_call(long n, int err)
{
    // Counts from now: after 10 calls, n = 3 gives 13, so the third call from here fails. With n =
    // 0 nothing is refused, as that number has already passed.
    refuse_at = calls + n;
    refuse_err = err;
}

long whook_calls()
{
    return calls;
}

std::string whook_call_name(long i)
{
    // i is the call's number, counted from 1 as in calls, hence i - 1. Out of range, or past the
    // cap on names, gives "".
    return i >= 1 && static_cast<size_t>(i) <= names.size() ? names[static_cast<size_t>(i - 1)] : "";
}
