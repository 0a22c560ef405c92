// The DOS file-handle services over POSIX: the DOS handle table, DOS names (drive
// prefix, backslashes, case-blind matching, the NUL device) turned into host paths,
// and the one mapping of host errors to the codes DOS would report.
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/names.h"
#include "platform/dosint.h"
#include "platform/intr.h"

namespace
{

enum : uint8_t { H_FREE = 0, H_HOST, H_NULL };

struct Handle {
    uint8_t kind;
    uint8_t access; // DOS_ACCESS_*
    bool regular;   // a plain file on the host, as it was opened
    int fd;
    // The host descriptor's position, -1 when not known: a plain file's moves only by
    // this process, so a positioning to where it already is needs no host call.
    int64_t pos;
};

constexpr int NHANDLES = 20;
constexpr int FIRST_FILE = 5;
Handle handles[NHANDLES];
bool handles_ready;

// The standard devices: 0-2 are the host's own streams, 3 and 4 (the serial and
// printer devices on a PC) have nothing behind them here.
void ready()
{
    if (handles_ready)
        return;
    handles_ready = true;
    for (int i = 0; i < 3; i++)
        handles[i] = Handle{H_HOST, DOS_ACCESS_RW, false, i, -1};
    handles[3] = Handle{H_NULL, DOS_ACCESS_RW, false, -1, -1};
    handles[4] = Handle{H_NULL, DOS_ACCESS_RW, false, -1, -1};
}

Handle *lookup(uint16_t h)
{
    ready();
    if (h >= NHANDLES || handles[h].kind == H_FREE)
        return nullptr;
    return &handles[h];
}

int free_slot()
{
    ready();
    for (int i = FIRST_FILE; i < NHANDLES; i++)
        if (handles[i].kind == H_FREE)
            return i;
    return -1;
}

// ---- read-ahead ------------------------------------------------------------------------
//
// A text file is read by DOS in pieces of its 128-byte buffer: a host read per piece would
// be most of a run's system calls. A plain file opened for reading alone is read a block
// ahead, and its DOS reads are served from the block; nothing written through this
// process can change it, since no handle of it may write. One handle holds the block at a
// time; the others read straight. The host's position runs ahead of the handle's by the
// bytes not yet given, which a positioning of the handle takes into account.

constexpr size_t AHEAD_SIZE = 16384; // whole pieces of 128, whole pages
static_assert(AHEAD_SIZE % 128 == 0);

struct Ahead {
    int handle; // the DOS handle whose bytes these are, -1 for none
    size_t pos, end;
    bool at_end; // the last fill was short: the file ended there when it was read
    char buf[AHEAD_SIZE];
};
Ahead ahead = {-1, 0, 0, false, {}};

// The bytes read ahead and not yet given.
int64_t ahead_left(uint16_t h)
{
    return ahead.handle == h ? static_cast<int64_t>(ahead.end - ahead.pos) : 0;
}

void ahead_drop(uint16_t h)
{
    if (ahead.handle != h)
        return;
    ahead.handle = -1;
    ahead.pos = ahead.end = 0;
}

// A read of handle h through the block, when h may hold it: the bytes given, minus the
// host's errno, or -1 when h reads straight. As a host read of a plain file, it gives
// fewer bytes than asked only at the file's end, or before a refusal, which then comes
// with the next read.
ssize_t ahead_read(uint16_t h, Handle &e, void *buf, size_t count)
{
    if (ahead.handle != h) {
        if (!e.regular || e.access != DOS_ACCESS_READ || ahead.handle >= 0)
            return -1;
        ahead.handle = h;
        ahead.pos = ahead.end = 0;
    }
    size_t done = 0;
    while (done < count) {
        if (ahead.pos == ahead.end) {
            // As a host read that ended short: the end is not asked for again at once.
            if (done > 0 && ahead.at_end)
                break;
            ssize_t n = host_again([&] { return read(e.fd, ahead.buf, sizeof ahead.buf); }, false);
            if (n < 0) {
                e.pos = -1;
                if (done == 0)
                    return -static_cast<ssize_t>(errno);
            }
            if (n <= 0)
                break;
            if (e.pos >= 0)
                e.pos += n;
            ahead.pos = 0;
            ahead.end = static_cast<size_t>(n);
            ahead.at_end = ahead.end < sizeof ahead.buf;
        }
        size_t n = count - done < ahead.end - ahead.pos ? count - done : ahead.end - ahead.pos;
        memcpy(static_cast<char *>(buf) + done, ahead.buf + ahead.pos, n);
        ahead.pos += n;
        done += n;
    }
    return static_cast<ssize_t>(done);
}

// ---- the current directory's names -----------------------------------------------------
//
// A name that nothing has as spelt is looked for in another case: a read of the
// directory for each would be most of the system calls of a run in a fresh directory.
// While this process holds the directory's lock (dirlock.cpp) no other run changes it,
// so the current directory is read once and the names this process creates in it are
// added; a create anywhere else, or more names than fit, drops the copy, and the
// directory is read as before.

constexpr size_t NAMES_SIZE = 32768;

struct Names {
    bool held; // the lock is held, on dir_fd, a descriptor of the current directory
    int dir_fd;
    bool read;   // dir_fd has been read from: it is no longer at the start
    bool loaded; // pool holds every entry of the current directory but . and ..
    // A copy could not be kept once (more names than fit, a refused read): the run reads
    // the directory as without one from then on, rather than try again at every name.
    bool unfit;
    size_t used;
    // Each name followed by a NUL, in the order the host gives them.
    alignas(dirent64) char pool[NAMES_SIZE];
};
Names names; // zero-filled: the pool takes no room in the program file

// A name this process made; with no room for it, no copy is kept.
void names_add(const char *n, size_t len)
{
    if (len + 1 > NAMES_SIZE - names.used) {
        names.loaded = false;
        names.unfit = true;
        return;
    }
    memcpy(names.pool + names.used, n, len + 1);
    names.used += len + 1;
}

// Reads the current directory into the copy; false when it cannot be kept. The host's
// entries are read into the free end of the pool and their names moved down to where
// they belong: a name takes less room than its entry, so no other buffer is needed.
bool names_load()
{
    names.loaded = false;
    names.used = 0;
    int fd = names.dir_fd;
    if (names.read && lseek(fd, 0, SEEK_SET) != 0) {
        names.unfit = true;
        return false;
    }
    names.read = true;
    bool ok = true;
    for (;;) {
        size_t start = (names.used + alignof(dirent64) - 1) & ~(alignof(dirent64) - 1);
        if (start >= NAMES_SIZE) {
            ok = false;
            break;
        }
        ssize_t n = getdents64(fd, names.pool + start, NAMES_SIZE - start);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0; // a refusal, or an entry too long for the room left
            break;
        }
        for (size_t at = start; at < start + static_cast<size_t>(n);) {
            const dirent64 *e = reinterpret_cast<const dirent64 *>(names.pool + at);
            at += e->d_reclen;
            size_t len = strlen(e->d_name);
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            memmove(names.pool + names.used, e->d_name, len + 1);
            names.used += len + 1;
        }
    }
    names.loaded = ok;
    names.unfit = !ok;
    return ok;
}

// The copy, read now if it is not yet there; null when none can be kept.
const Names *names_here()
{
    if (!names.held || names.unfit)
        return nullptr;
    if (!names.loaded && !names_load())
        return nullptr;
    return &names;
}

// The first name of the copy that matches n ignoring case; with exact, only n as
// spelt. Null for none.
const char *names_find(const Names &c, std::string_view n, bool exact)
{
    for (size_t at = 0; at < c.used;) {
        const char *e = c.pool + at;
        size_t len = strlen(e);
        if (exact ? n == std::string_view(e, len) : names_match_blind({e, len}, n))
            return e;
        at += len + 1;
    }
    return nullptr;
}

// ---- names --------------------------------------------------------------------------------

int open_retry(const char *p, int flags, mode_t mode, bool may_wait = true)
{
    return host_again([&] { return open(p, flags | O_CLOEXEC, mode); }, may_wait);
}

// A DOS name as a host path, and where its last component starts: what a refusal
// needs to tell a missing file from a missing directory.
struct HostPath {
    char path[4096];
    size_t last_at;
};

bool is_sep(char c)
{
    return c == '\\' || c == '/';
}

// The device name NUL, with or without an extension.
bool is_nul_device(const char *c, size_t n)
{
    size_t base = 0;
    while (base < n && c[base] != '.')
        base++;
    return base == 3 && names_match_blind({c, 3}, "NUL");
}

// sagebrush-world scans a game directory by the same name match on its own side of the
// layer line (world/hostfile.cpp), with lstat and its fault-tested host table; this one
// serves DOS paths, where a link is followed as DOS sees through it.
// path[at..at+n) names something in the directory path[0..at): when nothing has that
// exact name but an entry matches it ignoring ASCII case, the entry's spelling is
// taken. Equal ignoring case means equal in length, so it is rewritten in place.
// known_missing: the exact name is known not to be there, and is not looked for.
// True when the spelling changed.
bool match_case(char *path, size_t at, size_t n, bool known_missing)
{
    struct stat st;
    if (!known_missing && (stat(path, &st) == 0 || errno != ENOENT))
        return false;
    if (const Names *c = at == 0 ? names_here() : nullptr) {
        const char *e = names_find(*c, {path, n}, false);
        if (!e)
            return false;
        bool changed = memcmp(path, e, n) != 0;
        memcpy(path, e, n);
        return changed;
    }
    char save = path[at];
    path[at] = '\0';
    DIR *d = opendir(at == 0 ? "." : path);
    path[at] = save;
    if (!d)
        return false;
    bool changed = false;
    while (dirent *e = readdir(d)) {
        if (names_match_blind(e->d_name, {path + at, n})) {
            changed = memcmp(path + at, e->d_name, n) != 0;
            memcpy(path + at, e->d_name, n);
            break;
        }
    }
    closedir(d);
    return changed;
}

// A DOS name into hp, each component as it is spelt; with blind, each component that
// nothing has by that exact name is spelt as an entry that matches it ignoring case,
// and *changed tells whether one was. Returns 0, 1 for the NUL device, or minus a DOS code.
int resolve(const char *name, size_t len, HostPath &hp, bool blind = false, bool *changed = nullptr)
{
    char *path = hp.path;
    hp.last_at = 0;
    if (changed)
        *changed = false;
    if (len >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        name += 2; // one drive: the current directory's
        len -= 2;
    }
    if (len == 0)
        return -DOS_ERR_FILE_NOT_FOUND;
    if (is_sep(name[len - 1]))
        return -DOS_ERR_PATH_NOT_FOUND;
    size_t out = 0;
    size_t i = 0;
    if (is_sep(name[0])) {
        path[out++] = '/';
        i = 1;
    }
    path[out] = '\0';
    bool any_changed = false;
    while (i < len) {
        while (i < len && is_sep(name[i]))
            i++;
        size_t start = i;
        while (i < len && !is_sep(name[i]))
            i++;
        size_t n = i - start;
        if (n == 0)
            break;
        bool last = i >= len;
        if (last && is_nul_device(name + start, n))
            return 1;
        if (out && path[out - 1] != '/')
            path[out++] = '/';
        if (out + n + 1 > sizeof hp.path)
            return -DOS_ERR_PATH_NOT_FOUND;
        memcpy(path + out, name + start, n);
        path[out + n] = '\0';
        hp.last_at = out;
        bool dots =
            (n == 1 && name[start] == '.') || (n == 2 && name[start] == '.' && name[start + 1] == '.');
        // A blind pass follows a refusal of the name as spelt: with the directories
        // before it as spelt and there, it is the last component that is missing.
        if (blind && !dots)
            any_changed |= match_case(path, out, n, last && !any_changed);
        out += n;
    }
    if (changed)
        *changed = any_changed;
    return 0;
}

// Opens the file hp names, which resolve made of name, with flags; when nothing has the
// name as spelt, the name spelt as entries that match it ignoring case is tried, and hp
// holds it from then on. An exact name wins: the directory is read only when it is
// missing.
int open_blind(const char *name, size_t len, HostPath &hp, int flags)
{
    int fd = open_retry(hp.path, flags, 0);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    bool changed = false;
    resolve(name, len, hp, true, &changed);
    if (!changed) {
        errno = ENOENT;
        return -1;
    }
    return open_retry(hp.path, flags, 0);
}

bool parent_is_dir(HostPath &hp)
{
    struct stat st;
    size_t at = hp.last_at;
    if (at == 0)
        return true; // the current directory
    char save = hp.path[at];
    hp.path[at] = '\0';
    bool ok = stat(at == 1 ? "/" : hp.path, &st) == 0 && S_ISDIR(st.st_mode);
    hp.path[at] = save;
    return ok;
}

// The refusal for a host error on the file hp names.
int64_t host_failure(int err, HostPath &hp)
{
    return -static_cast<int64_t>(fs_dos_code(err, err == ENOENT ? parent_is_dir(hp) : true));
}

// The refusal for a host error on an open handle.
int64_t handle_failure(int err)
{
    return -static_cast<int64_t>(fs_dos_code(err, true));
}

// No write permission for anyone stands for the DOS read-only attribute, which
// refuses writes whoever asks.
bool read_only(const struct stat &st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

int64_t take_handle(int64_t slot, int fd, uint8_t access, bool regular)
{
    handles[slot] = Handle{H_HOST, access, regular, fd, regular ? 0 : -1};
    return slot;
}

// The file hp names is known not to be there in any case: the copy of the current
// directory has no such name. Only a copy read already is asked.
bool known_absent(const HostPath &hp)
{
    std::string_view n = hp.path;
    return names.loaded && hp.last_at == 0 && n != "." && n != ".." && !names_find(names, n, false);
}

// This process has just made the file hp names.
void names_created(const HostPath &hp)
{
    if (!names.loaded)
        return;
    if (hp.last_at == 0)
        names_add(hp.path, strlen(hp.path));
    else
        names.loaded = false; // perhaps the current directory by another way
}

// What every create and open does first: the name resolved into hp and a free
// handle found. Gives minus the DOS code on refusal, else the free handle; for the
// null device that handle is made here and *done is set.
int64_t begin_open(const char *name, size_t len, uint8_t access, HostPath &hp, bool *done)
{
    *done = false;
    int r = resolve(name, len, hp);
    if (r < 0)
        return r;
    int slot = free_slot();
    if (slot < 0)
        return -DOS_ERR_TOO_MANY_OPEN;
    if (r == 1) {
        handles[slot] = Handle{H_NULL, access, false, -1, -1};
        *done = true;
    }
    return slot;
}

} // namespace

void fs_dir_held(int dir_fd)
{
    names.held = true;
    names.dir_fd = dir_fd;
}

uint16_t fs_dos_code(int err, bool parent_exists)
{
    switch (err) {
    case ENOENT:
        return parent_exists ? DOS_ERR_FILE_NOT_FOUND : DOS_ERR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DOS_ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return DOS_ERR_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
        return DOS_ERR_ACCESS_DENIED;
    case EBADF:
        return DOS_ERR_INVALID_HANDLE;
    case EROFS:
        return DOS_ERR_WRITE_PROTECTED;
    // Faults of the device or the medium are what DOS calls a general failure;
    // every other refusal is one of access.
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE:
    case ESTALE:
    case ETIMEDOUT:
    case EREMOTEIO:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
        return DOS_ERR_GENERAL_FAILURE;
    default:
        return DOS_ERR_ACCESS_DENIED;
    }
}

int64_t fs_create(const char *name, size_t len, uint16_t attr)
{
    if (attr & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY))
        return -DOS_ERR_ACCESS_DENIED; // a volume label or a directory is not made by this call
    HostPath hp;
    bool done;
    int64_t slot = begin_open(name, len, DOS_ACCESS_RW, hp, &done);
    if (slot < 0 || done)
        return slot;
    // An existing file is truncated, but only after it is known to be a writable
    // plain file: a read-only one keeps its contents.
    // Under the lock the directory's names are read first: in a fresh directory that
    // spares each missing file its refused open.
    if (hp.last_at == 0)
        (void)names_here();
    int fd = -1;
    errno = ENOENT;
    if (!known_absent(hp))
        fd = open_blind(name, len, hp, O_RDWR);
    if (fd < 0 && errno == ENOENT) {
        // An exclusive create opens nothing that is there, so it cannot wait on a FIFO.
        fd = open_retry(hp.path, O_RDWR | O_CREAT | O_EXCL, (attr & DOS_ATTR_READ_ONLY) ? 0444 : 0666, false);
        if (fd < 0 && errno == EEXIST)
            fd = open_retry(hp.path, O_RDWR, 0); // made meanwhile by another
        if (fd >= 0) {
            names_created(hp);
            return take_handle(slot, fd, DOS_ACCESS_RW, true);
        }
    }
    if (fd < 0)
        return host_failure(errno, hp);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || read_only(st)) {
        close(fd);
        return -DOS_ERR_ACCESS_DENIED;
    }
    if (S_ISREG(st.st_mode)) {
        // The attribute before the length, so that a refused one leaves the contents.
        // The open descriptor stays writable after the mode has lost its write bits.
        if ((attr & DOS_ATTR_READ_ONLY) && fchmod(fd, st.st_mode & ~0222) != 0) {
            int err = errno;
            close(fd);
            return host_failure(err, hp);
        }
        if (host_again([&] { return ftruncate(fd, 0); }) < 0) {
            int err = errno;
            close(fd);
            return host_failure(err, hp);
        }
    }
    return take_handle(slot, fd, DOS_ACCESS_RW, S_ISREG(st.st_mode));
}

int64_t fs_open(const char *name, size_t len, uint8_t al)
{
    uint8_t access = al & DOS_ACCESS_MASK;
    uint8_t share = al & DOS_SHARE_MASK;
    if (access > DOS_ACCESS_RW || share > DOS_SHARE_DENY_NONE)
        return -DOS_ERR_INVALID_ACCESS;
    HostPath hp;
    bool done;
    int64_t slot = begin_open(name, len, access, hp, &done);
    if (slot < 0 || done)
        return slot;
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = open_blind(name, len, hp, flags[access]);
    if (fd < 0)
        return host_failure(errno, hp);
    // The host opens a directory for reading; DOS opens no directory as a file.
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (access != DOS_ACCESS_READ && read_only(st))) {
        close(fd);
        return -DOS_ERR_ACCESS_DENIED;
    }
    return take_handle(slot, fd, access, S_ISREG(st.st_mode));
}

int64_t fs_close(uint16_t h)
{
    Handle *e = lookup(h);
    if (!e)
        return -DOS_ERR_INVALID_HANDLE;
    Handle was = *e;
    *e = Handle{H_FREE, 0, false, -1, -1};
    ahead_drop(h);
    // The host's own standard streams stay open for whoever else writes to them.
    if (was.kind == H_HOST && was.fd > 2 && close(was.fd) != 0 && errno == EIO)
        return -DOS_ERR_GENERAL_FAILURE;
    return 0;
}

int64_t fs_read(uint16_t h, void *buf, uint16_t count)
{
    Handle *e = lookup(h);
    if (!e)
        return -DOS_ERR_INVALID_HANDLE;
    if (e->access == DOS_ACCESS_WRITE)
        return -DOS_ERR_ACCESS_DENIED;
    if (e->kind == H_NULL || count == 0)
        return 0;
    ssize_t n = ahead_read(h, *e, buf, count);
    if (n >= 0)
        return n;
    if (n < -1)
        return handle_failure(static_cast<int>(-n));
    n = host_again([&] { return read(e->fd, buf, count); }, !e->regular);
    if (n < 0) {
        e->pos = -1;
        return handle_failure(errno);
    }
    if (e->pos >= 0)
        e->pos += n;
    return n;
}

int64_t fs_write(uint16_t h, const void *buf, uint16_t count)
{
    Handle *e = lookup(h);
    if (!e)
        return -DOS_ERR_INVALID_HANDLE;
    if (e->access == DOS_ACCESS_READ)
        return -DOS_ERR_ACCESS_DENIED;
    if (e->kind == H_NULL)
        return count;
    size_t done = 0;
    while (done < count) {
        ssize_t n =
            host_again([&] { return write(e->fd, static_cast<const uint8_t *>(buf) + done, count - done); },
                       !e->regular);
        if (n < 0) {
            // A full disk (or quota, or size limit) is no refusal on DOS: the
            // write succeeds with what fitted.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                break;
            e->pos = -1;
            return handle_failure(errno);
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
        if (e->pos >= 0)
            e->pos += n;
    }
    return static_cast<int64_t>(done);
}

int64_t fs_truncate_here(uint16_t h)
{
    Handle *e = lookup(h);
    if (!e)
        return -DOS_ERR_INVALID_HANDLE;
    if (e->access == DOS_ACCESS_READ)
        return -DOS_ERR_ACCESS_DENIED;
    if (e->kind == H_NULL)
        return 0;
    struct stat st;
    if (fstat(e->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0; // a device has no length to set
    // The position first: the length is set only once it is known, so a refused
    // lseek is told as its own error and nothing is cut.
    off_t pos = lseek(e->fd, 0, SEEK_CUR);
    if (pos < 0)
        return handle_failure(errno);
    if (host_again([&] { return ftruncate(e->fd, pos); }, false) < 0)
        return handle_failure(errno);
    return 0;
}

int64_t fs_seek(uint16_t h, uint8_t origin, uint32_t offset)
{
    Handle *e = lookup(h);
    if (!e)
        return -DOS_ERR_INVALID_HANDLE;
    if (origin > DOS_SEEK_END)
        return -DOS_ERR_INVALID_FUNCTION;
    if (e->kind == H_NULL)
        return 0;
    int64_t base = 0;
    int64_t off = origin == DOS_SEEK_START ? static_cast<int64_t>(offset)
                                           : static_cast<int64_t>(static_cast<int32_t>(offset));
    // The base is read without moving, so a refused move leaves the position be.
    if (origin == DOS_SEEK_CURRENT && e->pos >= 0) {
        base = e->pos - ahead_left(h);
    } else if (origin == DOS_SEEK_CURRENT) {
        off_t b = lseek(e->fd, 0, SEEK_CUR);
        if (b < 0)
            return errno == ESPIPE ? 0 : handle_failure(errno);
        base = b - ahead_left(h);
    } else if (origin == DOS_SEEK_END) {
        struct stat st;
        if (fstat(e->fd, &st) != 0)
            return handle_failure(errno);
        base = st.st_size;
    }
    int64_t target = base + off;
    // DX:AX holds no more than 32 bits of position, and none below the start.
    if (target < 0 || target > 0xFFFFFFFFll)
        return -DOS_ERR_SEEK;
    if (target == e->pos) {
        ahead_drop(h); // the host's position is the handle's again
        return target;
    }
    off_t got = lseek(e->fd, static_cast<off_t>(target), SEEK_SET);
    if (got < 0) {
        e->pos = -1;
        return errno == ESPIPE ? 0 : handle_failure(errno);
    }
    e->pos = got;
    ahead_drop(h); // the host's position is the handle's again
    return got;
}
