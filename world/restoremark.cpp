// Reads relative to the game directory's descriptor, and the restore's mark.
#include "world/restoremark.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "world/digest.h"
#include "world/findings.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/restore.h"
#include "world/snapshot.h"
#include "world/termtext.h"

namespace
{

// A longer mark is not parsed: read_at answers READ_TOO_LARGE, and read_mark then reports the mark
// as there but not readable, so it still counts as a cut restore.
constexpr size_t MARK_MAX = 16384;

// Paths may hold any byte but NUL: a newline and the escape byte itself are escaped,
// so that each field is one line.
std::string mark_escape(const std::string &s)
{
    std::string out;
    // The percent sign has to be escaped too, or a name that really holds "%0A" would come back
    // with a newline: "a%0A" is written as "a%250A" and read back unchanged.
    for (char c : s)
        out += c == '\n' ? std::string("%0A") : c == '%' ? std::string("%25") : std::string(1, c);
    return out;
}

std::string mark_unescape(const std::string &s)
{
    std::string out;
    // One pass from the left, never rescanning what was decoded, so "%250A" gives "%0A" and not a
    // newline. A percent sign that starts neither escape is kept as it is.
    for (size_t i = 0; i < s.size(); i++) {
        if (s.compare(i, 3, "%0A") == 0) {
            out += '\n';
            i += 2;
        } else if (s.compare(i, 3, "%25") == 0) {
            out += '%';
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

int close_checked(int fd, std::string &failure)
{
    int rc = world_ops.close(fd);
    // An earlier failure is the one worth telling, so a failed close does not replace it; the
    // return value still shows that the close failed.
    if (rc != 0 && failure.empty())
        failure = errno_text(errno);
    return rc;
}

int open_at(int dirfd, const char *name, const struct stat *looked, ReadAt &r)
{
    r = ReadAt{};
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (looked != nullptr) {
        flags |= O_NOFOLLOW;
    } else {
        // Links are followed here, and the type is checked before the open because opening a
        // device or FIFO can itself have effects.
        if (world_ops.fstatat(dirfd, name, &r.st, 0) != 0) {
            r.state = errno == ENOENT || errno == ENOTDIR ? READ_GONE : READ_FAILED;
            r.reason = errno == ENOENT ? "no such file" : "cannot be read: " + errno_text(errno);
            return -1;
        }
        if (!S_ISREG(r.st.st_mode)) {
            r.state = READ_NOT_PLAIN;
            r.reason = "is not a regular file: not read";
            return -1;
        }
    }
    int fd = host_openat(dirfd, name, flags);
    if (fd < 0) {
        r.state = errno == ENOENT ? READ_GONE : errno == ELOOP ? READ_NOT_PLAIN : READ_FAILED;
        r.reason = errno == ELOOP ? "is a symbolic link" : "cannot be read: " + errno_text(errno);
        return -1;
    }
    std::string failure;
    // The name may have changed hands since it was looked at, so the opened descriptor is checked
    // again, by type and, with looked, by device and inode.
    if (world_ops.fstat(fd, &r.st) != 0) {
        failure = errno_text(errno);
    } else if (!S_ISREG(r.st.st_mode) ||
               (looked != nullptr && (r.st.st_dev != looked->st_dev || r.st.st_ino != looked->st_ino))) {
        r.state = READ_NOT_PLAIN;
        r.reason = "was replaced while it was read";
    } else {
        r.state = READ_OK;
        return fd;
    }
    // Both refusals end here so that the descriptor does not leak. A replaced file stays
    // READ_NOT_PLAIN unless the close fails too, which turns it into READ_FAILED.
    close_checked(fd, failure);
    if (!failure.empty())
        read_failed(r, failure);
    return -1;
}

void read_failed(ReadAt &r, const std::string &failure)
{
    r.state = READ_FAILED;
    r.reason = "cannot be read: " + failure;
    r.bytes.clear();
}

ReadAt read_at(int dirfd, const char *name, size_t max, const struct stat *looked)
{
    ReadAt r;
    int fd = open_at(dirfd, name, looked, r);
    if (fd < 0)
        return r;
    HostFile f;
    set_open(f, r.st);
    read_rest(fd, max, f);
    // The state comes before the size, so a failed read is not told as a file too large. Past max,
    // r.bytes stays empty: callers never get a cut-off text.
    if (f.state != FILE_READ) {
        read_failed(r, errno_text(f.err));
    } else if (f.size > max) {
        r.state = READ_TOO_LARGE;
        r.reason = too_large_text(max);
    } else {
        r.bytes = std::move(f.bytes);
    }
    return r;
}

bool list_at(int dirfd, std::vector<std::string> &names, std::string &failure)
{
    DIR *d = host_opendir_at(dirfd);
    if (d == nullptr) {
        failure = errno_text(errno);
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // only clearing it before each call tells the two apart.
        errno = 0;
        dirent *e = world_ops.readdir(d);
        if (e == nullptr)
            break;
        names.emplace_back(e->d_name);
    }
    if (errno != 0)
        failure = errno_text(errno);
    // When this returns false, names may already hold part of the listing.
    if (world_ops.closedir(d) != 0 && failure.empty())
        failure = errno_text(errno);
    return failure.empty();
}

bool same_file(const struct stat &a, const struct stat &b)
{
    // An inode number is unique only within its file system, so the device must match as well.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- the mark ---------------------------------------------------------------------------

std::string mark_text(const Mark &m)
{
    // With 64-bit values the two lines take at most 21 and 54 characters, 75 and the closing NUL,
    // so they fit.
    char ids[96];
    snprintf(ids, sizeof ids, "sum %016llx\nbefore-file %llu:%llu\n", m.sum, m.before_dev, m.before_ino);
    return "sagebrush-world restore cut short\narchive " + mark_escape(m.archive) + "\n" + ids + "before " +
           mark_escape(m.before) + "\n";
}

Mark read_mark(int dirfd)
{
    Mark m;
    struct stat st;
    if (world_ops.fstatat(dirfd, std::string(RESTORE_MARK).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only ENOENT proves that there is no mark; after any other error one is assumed, so that
        // a cut restore is not passed over.
        if (errno != ENOENT) {
            m.there = true;
            m.reason = "its mark cannot be looked at: " + errno_text(errno);
        }
        return m;
    }
    m.there = true;
    ReadAt r = read_at(dirfd, std::string(RESTORE_MARK).c_str(), MARK_MAX, &st);
    if (r.state != READ_OK) {
        m.reason = "its mark " + (S_ISREG(st.st_mode) ? r.reason : std::string("is not a plain file"));
        return m;
    }
    size_t at = 0;
    int fields = 0;
    while (at < r.bytes.size()) {
        // A last line without its newline is dropped, so a mark that ends in the middle of its
        // "before" line yields three fields and is not readable.
        size_t end = r.bytes.find('\n', at);
        if (end == std::string::npos)
            break;
        std::string line = r.bytes.substr(at, end - at);
        at = end + 1;
        // The space in each prefix matters: "before-file 5:9" does not match "before " and falls
        // through to sscanf. The title line matches nothing and is not counted.
        if (line.rfind("archive ", 0) == 0) {
            m.archive = mark_unescape(line.substr(8));
            fields++;
        } else if (line.rfind("before ", 0) == 0) {
            m.before = mark_unescape(line.substr(7));
            fields++;
        } else if (sscanf(line.c_str(), "sum %llx", &m.sum) == 1 ||
                   sscanf(line.c_str(), "before-file %llu:%llu", &m.before_dev, &m.before_ino) == 2) {
            fields++;
        }
    }
    m.readable = fields == 4;
    if (!m.readable)
        m.reason = "its mark is not one that this tool wrote";
    return m;
}

std::string cut_text(const Mark &m)
{
    // The archive is left out here, since an unreadable mark may have given no name or only some
    // of its fields.
    if (!m.readable)
        return "a restore was cut short (" + m.reason + "): run it again, or remove " +
               std::string(RESTORE_MARK) + " once the world is whole";
    return "a restore of " + term_safe(m.archive) + " was cut short: run it again";
}

std::string cut_restore(const std::string &dir)
{
    // A directory that cannot be looked at may hold a mark: told, not taken as none.
    int dirfd = open_dir(dir);
    if (dirfd < 0)
        return term_safe(shown_dir(dir)) +
               ": cannot be looked at for a restore cut short: " + errno_text(errno);
    Mark m = read_mark(dirfd);
    // A failed close matters only when no mark was found; a mark already read is told regardless.
    if (world_ops.close(dirfd) != 0 && !m.there)
        return term_safe(shown_dir(dir)) +
               ": cannot be looked at for a restore cut short: " + errno_text(errno);
    return m.there ? cut_text(m) : "";
}
