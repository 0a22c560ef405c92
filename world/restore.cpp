// Restore. The whole archive is checked before the directory is touched; the run then
// holds a lock on the game directory, removes what killed runs left, snapshots the
// present state, and writes each file into a file with no name, flushed to the disk.
// Only when all are whole do they get names, a mark is written, whatever is in a game
// file's place that is not a plain file is moved aside, and the renames follow; the
// mark goes after the last. Every target is looked at and replaced relative to one
// descriptor of the directory, never through a link, and what was looked at is what
// is replaced.
#include "world/restore.h"

#include "world/restoremark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/names.h"
#include "world/diff.h"
#include "world/findings.h"
#include "world/gamecopy.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/jsontext.h"
#include "world/snapshot.h"
#include "world/termtext.h"

namespace
{

// Every name a restore gives its own files begins so; the mark does not.
constexpr std::string_view TEMP_PREFIX = ".sagebrush-restore-";
// Restored files that were not there hold the players: for the game's user alone.
constexpr mode_t NEW_FILE_MODE = 0600;

// ---- one restore ----------------------------------------------------------------------

// One game file of a restore: where its member goes, what was there, and the new file
// while it is written.
struct Target {
    const Member *m = nullptr; // the archive's, or null for a game file it does not hold
    int index = -1;
    std::string name;    // the entry in the directory, or the archive's spelling
    bool there = false;  // something is in its place
    struct stat looked { // what that was
    };
    std::string aside_why; // not a plain file the present snapshot can take: why
    std::string aside_to;  // where it went
    int fd = -1;           // the new file
    std::string tmp;       // its name, once it has one
};

struct Run {
    std::string archive, dir, snapdir;
    std::string error; // why it was not done, or not done whole
    std::vector<Member> members;
    unsigned long long sum = 0;
    struct stat archive_st {
    };
    std::vector<Target> targets; // one per game file, in GAME_FILES order
    std::vector<Member> present;
    std::string before;
    struct stat before_st {
    };
    Mark mark;
    bool completing = false; // the mark was this restore's own
    int leftovers = 0;       // files of killed runs removed
    int dirfd = -1, snapfd = -1;
    int archive_fd = -1; // open while a member not held is yet to be copied from it
    bool marked = false; // this run's mark is in the directory
};

std::string temp_name(int n)
{
    return std::string(TEMP_PREFIX) + std::to_string(getpid()) + "-" + std::to_string(n);
}

// An archive read as a stream from its path: its members (held as Member says), the
// file left open in *fd when one is not held and so is to be read again; false, with
// the reason for a message, when it is not whole or cannot be read.
bool stream_archive(const std::string &path, ArchiveRead &ar, struct stat &st, int *fd, std::string &why)
{
    ReadAt a;
    int afd = open_at(AT_FDCWD, path.c_str(), nullptr, a);
    st = a.st;
    if (afd < 0) {
        why = a.reason;
        return false;
    }
    // Its size is known: one too large is refused without a read.
    if (static_cast<unsigned long long>(a.st.st_size) <= SNAPSHOT_MAX)
        ar = read_archive_fd(afd, SNAPSHOT_MAX);
    std::string failure = ar.read_err != 0 ? errno_text(ar.read_err) : "";
    bool held = true;
    for (const Member &m : ar.members)
        held = held && m.digest.empty();
    if (fd != nullptr && failure.empty() && ar.ok && !held)
        *fd = afd;
    else
        close_checked(afd, failure);
    if (!failure.empty()) {
        read_failed(a, failure);
        why = a.reason;
    } else if (static_cast<unsigned long long>(a.st.st_size) > SNAPSHOT_MAX || ar.too_large) {
        why = too_large_text(SNAPSHOT_MAX);
    } else if (!ar.ok) {
        why = ar.error;
    }
    if (why.empty())
        return true;
    if (fd != nullptr && *fd >= 0)
        world_ops.close(*fd);
    if (fd != nullptr)
        *fd = -1;
    return false;
}

bool load(Run &r)
{
    ArchiveRead ar;
    std::string why;
    if (!stream_archive(r.archive, ar, r.archive_st, &r.archive_fd, why)) {
        r.error = term_safe(r.archive) + ": " + why;
        return false;
    }
    r.members = std::move(ar.members);
    r.sum = ar.sum;
    return true;
}

// One run at a time per directory: the lock goes with the process, however it ends, so
// every file of ours found while holding it is a dead run's.
bool lock_and_clean(Run &r, const std::vector<std::string> &names)
{
    if (world_ops.flock(r.dirfd, LOCK_EX | LOCK_NB) != 0) {
        r.error = term_safe(shown_dir(r.dir)) + ": " +
                  (errno == EWOULDBLOCK ? std::string("another restore of it is running")
                                        : "cannot be locked: " + errno_text(errno));
        return false;
    }
    for (const std::string &n : names) {
        struct stat st;
        if (n.rfind(TEMP_PREFIX, 0) != 0)
            continue;
        if (world_ops.fstatat(r.dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
        } else if (!S_ISREG(st.st_mode)) {
            continue; // not one of ours
        } else if (world_ops.unlinkat(r.dirfd, n.c_str(), 0) == 0) {
            r.leftovers++;
            continue;
        }
        r.error =
            in_dir(r.dir, n) + ": a leftover of a killed restore cannot be removed: " + errno_text(errno);
        return false;
    }
    return true;
}

// A plain file too large to hold in a game file's place: read through for its digest
// and left open in p for the snapshot of the present state, as read_at would take it.
ReadAt take_large(int dirfd, const Target &t, size_t max, Member &p)
{
    ReadAt got;
    int fd = open_at(dirfd, t.name.c_str(), &t.looked, got);
    if (fd < 0)
        return got;
    Digested d;
    if (static_cast<unsigned long long>(got.st.st_size) <= max)
        d = digest_file(fd, max);
    if (d.ok) {
        p.fd = fd;
        p.size = d.size;
        p.digest = d.digest;
        return got;
    }
    std::string failure = d.err != 0 ? errno_text(d.err) : "";
    close_checked(fd, failure);
    if (!failure.empty()) {
        read_failed(got, failure);
    } else {
        got.state = READ_TOO_LARGE;
        got.reason = too_large_text(max);
    }
    return got;
}

// What is in each game file's place, looked at without following a link; the plain
// files the present snapshot takes, and what must be moved aside before the member
// can take its place.
bool look(Run &r, const std::vector<std::string> &names)
{
    r.targets.resize(GAME_FILE_COUNT);
    for (int i = 0; i < GAME_FILE_COUNT; i++) {
        Target &t = r.targets[static_cast<size_t>(i)];
        t.index = i;
        for (const Member &m : r.members)
            if (m.index == i)
                t.m = &m;
        // The entry of that exact name, else the first of it in another case.
        for (const std::string &n : names)
            if (n == GAME_FILES[i].name)
                t.name = n;
        for (size_t k = 0; k < names.size() && t.name.empty(); k++)
            if (names_match_blind(names[k], GAME_FILES[i].name))
                t.name = names[k];
        if (t.name.empty()) {
            t.name = t.m != nullptr ? t.m->name : std::string(GAME_FILES[i].name);
            continue;
        }
        if (world_ops.fstatat(r.dirfd, t.name.c_str(), &t.looked, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            r.error = in_dir(r.dir, t.name) + ": cannot be looked at: " + errno_text(errno);
            return false;
        }
        t.there = true;
        ReadAt got;
        Member p;
        if (S_ISREG(t.looked.st_mode) && static_cast<unsigned long long>(t.looked.st_size) > HELD_MAX) {
            got = take_large(r.dirfd, t, game_file_max(i), p);
        } else if (S_ISREG(t.looked.st_mode)) {
            got = read_at(r.dirfd, t.name.c_str(), game_file_max(i), &t.looked);
        } else {
            got.state = READ_NOT_PLAIN;
            got.reason = S_ISLNK(t.looked.st_mode)   ? "is a symbolic link"
                         : S_ISDIR(t.looked.st_mode) ? "is a directory"
                                                     : "is not a plain file";
        }
        if (got.state == READ_FAILED || got.state == READ_GONE) {
            r.error = in_dir(r.dir, t.name) + ": " + got.reason;
            return false;
        }
        if (got.state == READ_OK) {
            p.index = i;
            p.name = t.name;
            p.size = p.digest.empty() ? got.bytes.size() : p.size;
            p.bytes = std::move(got.bytes);
            p.mode = t.looked.st_mode & 0777;
            p.mtime = t.looked.st_mtime;
            r.present.push_back(std::move(p));
        } else if (t.m != nullptr) {
            t.aside_why = got.reason;
        }
        // A file the archive does not hold stays as it is, whatever it is.
    }
    return true;
}

// The snapshot of the present state read back whole and member for member what was
// taken, before anything is replaced: the players are never put in no snapshot.
bool proved(Run &r)
{
    ArchiveRead ar;
    std::string why;
    bool same =
        stream_archive(r.before, ar, r.before_st, nullptr, why) && ar.members.size() == r.present.size();
    for (size_t i = 0; same && i < ar.members.size(); i++)
        same = ar.members[i].name == r.present[i].name && same_bytes(ar.members[i], r.present[i]);
    if (!same) {
        r.error = term_safe(r.before) + ": " +
                  (!why.empty() ? why : std::string("does not hold the game files as they were taken")) +
                  ": the snapshot of the present state does not read back";
        return false;
    }
    return true;
}

// The present state, so that the restore can be undone too; and the folder that takes
// what is moved aside, on the same file system so that a rename moves it.
bool save_present(Run &r)
{
    const std::string folder = r.snapdir.empty() ? default_snapdir(r.dir) : r.snapdir;
    bool aside = false;
    for (const Target &t : r.targets)
        aside = aside || !t.aside_why.empty();
    if (!r.present.empty()) {
        Written w = write_snapshot(r.dir, r.snapdir, r.present, {}, WHY_RESTORE);
        if (!w.ok) {
            r.error = w.error + ": no snapshot of the present state";
            return false;
        }
        // Made, but its folder in doubt: no restore rests on it.
        if (!w.after_error.empty()) {
            r.error = w.after_error + ": the snapshot of the present state is in doubt";
            return false;
        }
        r.before = w.path;
        if (!proved(r))
            return false;
    } else if (aside && world_ops.mkdirat(AT_FDCWD, folder.c_str(), 0700) != 0 && errno != EEXIST) {
        r.error = term_safe(folder) + ": cannot make the snapshot folder: " + errno_text(errno);
        return false;
    }
    if (!aside)
        return true;
    r.snapfd = open_dir(folder);
    struct stat here, there;
    if (r.snapfd < 0 || world_ops.fstat(r.snapfd, &there) != 0 || world_ops.fstat(r.dirfd, &here) != 0) {
        r.error = term_safe(folder) + ": " + errno_text(errno);
        return false;
    }
    if (here.st_dev != there.st_dev) {
        r.error = term_safe(folder) + ": is on another file system than " + term_safe(shown_dir(r.dir)) +
                  ", so what is in a game file's place cannot be moved aside into it";
        return false;
    }
    return true;
}

// A new file in the directory with no name yet, so that a killed run leaves nothing;
// a file system without such files gets a named one, which the next run removes.
int open_new(Run &r, Target &t, int n)
{
    int fd = world_ops.openat(r.dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    t.tmp = temp_name(n);
    fd = world_ops.openat(r.dirfd, t.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          NEW_FILE_MODE);
    if (fd < 0)
        t.tmp.clear();
    return fd;
}

// The members not held, copied from the archive into their new files: the archive read
// again, and to be the same as when it was checked (its sum and every member's digest).
bool copy_large(Run &r)
{
    std::string failure;
    const Target *failed = nullptr;
    auto into = [&r, &failure, &failed](const Member &m, const char *data, size_t n) {
        const Target &t = r.targets[static_cast<size_t>(m.index)];
        if (n == 0 || t.m == nullptr || t.m->digest.empty() || host_write_all(t.fd, data, n))
            return true;
        failure = errno_text(errno);
        failed = &t;
        return false;
    };
    ArchiveRead again = read_archive_fd(r.archive_fd, SNAPSHOT_MAX, into);
    const int fd = r.archive_fd;
    r.archive_fd = -1;
    if (failed != nullptr) {
        world_ops.close(fd);
        r.error = in_dir(r.dir, failed->name) + ": cannot be written: " + failure;
        return false;
    }
    std::string read_failure = again.read_err != 0 ? errno_text(again.read_err) : "";
    close_checked(fd, read_failure);
    if (!read_failure.empty()) {
        r.error = term_safe(r.archive) + ": cannot be read: " + read_failure;
        return false;
    }
    bool same = again.ok && again.sum == r.sum && again.members.size() == r.members.size();
    for (size_t i = 0; same && i < again.members.size(); i++)
        same = again.members[i].index == r.members[i].index && same_bytes(again.members[i], r.members[i]);
    if (!same) {
        r.error = term_safe(r.archive) + ": was changed during the restore";
        return false;
    }
    return true;
}

// Each member whole on the disk, its mode the old file's (no set-id or sticky bit
// survives) or, for a file that was not there, NEW_FILE_MODE whatever the umask.
bool write_new(Run &r)
{
    for (Target &t : r.targets) {
        if (t.m == nullptr)
            continue;
        bool plain = t.there && S_ISREG(t.looked.st_mode);
        bool other_owner = plain && (t.looked.st_uid != geteuid() || t.looked.st_gid != getegid());
        t.fd = open_new(r, t, t.index);
        // An owner refused (EPERM) is not ours to give: the restored file is the restorer's.
        bool ok = t.fd >= 0 && world_ops.fchmod(t.fd, plain ? t.looked.st_mode & 0777 : NEW_FILE_MODE) == 0 &&
                  (!other_owner || world_ops.fchown(t.fd, t.looked.st_uid, t.looked.st_gid) == 0 ||
                   errno == EPERM) &&
                  (!t.m->digest.empty() || host_write_all(t.fd, t.m->bytes.data(), t.m->bytes.size()));
        if (!ok) {
            r.error = in_dir(r.dir, t.name) + ": cannot be written: " + errno_text(errno);
            return false;
        }
    }
    if (r.archive_fd >= 0 && !copy_large(r))
        return false;
    for (Target &t : r.targets) {
        if (t.m != nullptr && world_ops.fsync(t.fd) != 0) {
            r.error = in_dir(r.dir, t.name) + ": cannot be written: " + errno_text(errno);
            return false;
        }
    }
    return true;
}

// Names for the files with none, now that all are whole.
bool name_new(Run &r)
{
    for (Target &t : r.targets) {
        if (t.fd < 0)
            continue;
        std::string failure;
        if (t.tmp.empty()) {
            std::string tmp = temp_name(t.index);
            int rc = world_ops.linkat(t.fd, "", r.dirfd, tmp.c_str(), AT_EMPTY_PATH);
            if (rc != 0 && (errno == ENOENT || errno == EPERM)) {
                // Without the right to link a descriptor, through its name in /proc.
                std::string proc = "/proc/self/fd/" + std::to_string(t.fd);
                rc = world_ops.linkat(AT_FDCWD, proc.c_str(), r.dirfd, tmp.c_str(), AT_SYMLINK_FOLLOW);
            }
            if (rc == 0)
                t.tmp = tmp;
            else
                failure = errno_text(errno);
        }
        int fd = t.fd;
        t.fd = -1;
        close_checked(fd, failure);
        if (!failure.empty()) {
            r.error = in_dir(r.dir, t.name) + ": cannot be written: " + failure;
            return false;
        }
    }
    return true;
}

// Whether each place holds what was looked at: the same file, or still nothing (a
// place moved aside holds nothing once moved).
bool unchanged(Run &r, const Target &t)
{
    struct stat now;
    bool gone_now = world_ops.fstatat(r.dirfd, t.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0;
    if (gone_now && errno != ENOENT) {
        r.error = in_dir(r.dir, t.name) + ": cannot be looked at: " + errno_text(errno);
        return false;
    }
    bool expect_gone = !t.there || !t.aside_to.empty();
    if (gone_now == expect_gone && (gone_now || same_file(now, t.looked)))
        return true;
    r.error = in_dir(r.dir, t.name) + ": was changed during the restore";
    return false;
}

bool write_mark(Run &r)
{
    // Completing a cut restore, the state before is still the one before the first run.
    Mark m = r.completing ? r.mark : Mark{};
    m.archive = r.archive;
    m.sum = r.sum;
    if (!r.completing)
        m.before = r.before;
    if (!r.completing && !r.before.empty()) {
        m.before_dev = r.before_st.st_dev;
        m.before_ino = r.before_st.st_ino;
    }
    const std::string text = mark_text(m), tmp = temp_name(GAME_FILE_COUNT);
    const std::string name(RESTORE_MARK);
    std::string failure;
    int fd =
        world_ops.openat(r.dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || !host_write_all(fd, text.data(), text.size()) || world_ops.fsync(fd) != 0)
        failure = errno_text(errno);
    if (fd >= 0)
        close_checked(fd, failure);
    if (failure.empty() && world_ops.renameat2(r.dirfd, tmp.c_str(), r.dirfd, name.c_str(), 0) != 0)
        failure = errno_text(errno);
    if (!failure.empty()) {
        world_ops.unlinkat(r.dirfd, tmp.c_str(), 0);
        r.error = in_dir(r.dir, name) + ": cannot be written: " + failure;
        return false;
    }
    r.marked = true;
    // The mark is on the disk before the first rename.
    if (world_ops.fsync(r.dirfd) != 0) {
        r.error = term_safe(shown_dir(r.dir)) + ": cannot be flushed: " + errno_text(errno);
        if (!r.completing && world_ops.unlinkat(r.dirfd, name.c_str(), 0) == 0)
            r.marked = false;
        return false;
    }
    return true;
}

// "aside-20261220T043000Z-MAP.DAT" in the snapshot folder, numbered when taken; never
// a snapshot's name, so that --keep leaves it alone.
bool move_aside(Run &r, Target &t)
{
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    for (int n = 0; n < 100; n++) {
        // Appended a part at a time: one expression of them all trips a false -Wrestrict.
        std::string to = "aside-";
        to.append(stamp).append("-").append(t.name);
        if (n > 0)
            to.append("-").append(std::to_string(n));
        if (world_ops.renameat2(r.dirfd, t.name.c_str(), r.snapfd, to.c_str(), RENAME_NOREPLACE) == 0) {
            t.aside_to = path_in(r.snapdir.empty() ? default_snapdir(r.dir) : r.snapdir, to);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    r.error =
        in_dir(r.dir, t.name) + ": " + t.aside_why + ", and it cannot be moved aside: " + errno_text(errno);
    return false;
}

void remove_named(Run &r)
{
    for (Target &t : r.targets) {
        if (t.fd >= 0)
            world_ops.close(t.fd);
        t.fd = -1;
        if (!t.tmp.empty())
            world_ops.unlinkat(r.dirfd, t.tmp.c_str(), 0);
        t.tmp.clear();
    }
}

// From the mark on, a failure leaves a world part new and part old: the mark stays and
// says so, and running the restore again completes it.
bool commit(Run &r)
{
    for (const Target &t : r.targets)
        if (t.m != nullptr && !unchanged(r, t))
            return false;
    if (!write_mark(r))
        return false;
    size_t done = 0;
    for (Target &t : r.targets) {
        if (t.m == nullptr)
            continue;
        if (!t.aside_why.empty() && !move_aside(r, t))
            break;
        if (!unchanged(r, t))
            break;
        if (world_ops.renameat2(r.dirfd, t.tmp.c_str(), r.dirfd, t.name.c_str(), 0) != 0) {
            r.error = in_dir(r.dir, t.name) + ": cannot be replaced: " + errno_text(errno);
            break;
        }
        t.tmp.clear();
        done++;
    }
    if (r.error.empty() && world_ops.fsync(r.dirfd) != 0)
        r.error = term_safe(shown_dir(r.dir)) + ": cannot be flushed: " + errno_text(errno);
    if (r.error.empty() && world_ops.unlinkat(r.dirfd, std::string(RESTORE_MARK).c_str(), 0) != 0)
        r.error = in_dir(r.dir, RESTORE_MARK) + ": cannot be removed: " + errno_text(errno);
    if (!r.error.empty()) {
        Mark m;
        m.readable = true;
        m.archive = r.archive;
        r.error += ": " + std::to_string(done) + " of " + std::to_string(r.members.size()) +
                   " files restored; " + cut_text(m);
        const std::string &before = r.completing ? r.mark.before : r.before;
        if (!before.empty())
            r.error += "; the state before it is in " + term_safe(before);
        return false;
    }
    r.marked = false;
    if (world_ops.fsync(r.dirfd) != 0) {
        r.error = term_safe(shown_dir(r.dir)) + ": cannot be flushed: " + errno_text(errno) +
                  ": the files are restored, but the end of the restore may not be on the disk";
        return false;
    }
    return true;
}

// A mark of an earlier run: this archive again completes that restore; the snapshot of
// the state before it takes the world back wholly; any other archive would mix three
// worlds, and is refused.
bool heed_mark(Run &r)
{
    r.mark = read_mark(r.dirfd);
    if (!r.mark.there)
        return true;
    if (r.mark.readable && r.mark.sum == r.sum) {
        r.completing = true;
        return true;
    }
    if (r.mark.readable && r.mark.before_ino != 0 && r.mark.before_dev == r.archive_st.st_dev &&
        r.mark.before_ino == r.archive_st.st_ino)
        return true;
    r.error = cut_text(r.mark);
    if (r.mark.readable && !r.mark.before.empty())
        r.error += ", or restore the state before it, " + term_safe(r.mark.before);
    if (r.mark.readable)
        r.error += "; " + term_safe(r.archive) + " is another archive";
    return false;
}

bool restore_world(Run &r)
{
    if (!load(r))
        return false;
    r.dirfd = open_dir(r.dir);
    if (r.dirfd < 0) {
        r.error = term_safe(shown_dir(r.dir)) + ": " + errno_text(errno);
        return false;
    }
    std::vector<std::string> names;
    std::string failure;
    if (!list_at(r.dirfd, names, failure)) {
        r.error = term_safe(shown_dir(r.dir)) + ": cannot be listed: " + failure;
        return false;
    }
    if (!lock_and_clean(r, names) || !heed_mark(r))
        return false;
    if (!look(r, names)) {
        r.error += ": no snapshot of the present state";
        return false;
    }
    bool done = save_present(r) && write_new(r) && name_new(r) && commit(r);
    remove_named(r);
    return done;
}

void restore_json(const Run &r)
{
    nlohmann::json files = nlohmann::json::array(), aside = nlohmann::json::array();
    for (const Target &t : r.targets) {
        if (t.m != nullptr)
            files.push_back(name_and_size(t.name, member_size(*t.m)));
        if (!t.aside_to.empty()) {
            nlohmann::json a;
            put_name(a, "name", t.name);
            put_name(a, "to", t.aside_to);
            a["why"] = t.aside_why;
            aside.push_back(a);
        }
    }
    nlohmann::json j{{"command", "restore"}};
    put_name(j, "archive", r.archive);
    put_name(j, "dir", shown_dir(r.dir));
    j["restored"] = files;
    j["moved_aside"] = aside;
    put_name(j, "before", r.before);
    j["completed_cut_restore"] = r.completing;
    j["leftovers_removed"] = r.leftovers;
    std::cout << json_text(j) << "\n";
}

void restore_text(const Run &r)
{
    if (r.leftovers > 0)
        std::cout << "removed " << r.leftovers << " leftover files of a restore that was killed\n";
    if (r.completing)
        std::cout << "completing the restore of " << term_safe(r.mark.archive) << " that was cut short\n";
    for (const Target &t : r.targets) {
        if (!t.aside_to.empty())
            std::cout << "moved " << in_dir(r.dir, t.name) << " aside to " << term_safe(t.aside_to) << ": it "
                      << t.aside_why << "\n";
        if (t.m != nullptr)
            std::cout << "restored " << in_dir(r.dir, t.name) << " (" << member_size(*t.m) << " bytes)\n";
    }
    if (r.before.empty())
        std::cout << "there was no game file to save before the restore\n";
    else
        std::cout << "the state before the restore is in " << term_safe(r.before) << "\n";
}

} // namespace

namespace
{

// One game file of a dry run: what the restore would do with it.
struct Change {
    std::string name, action; // "replace", "create", "same", "keep"
    long long size = -1, now = -1;
};

// What a restore of archive into dir would change, from diff's comparison, told and
// nothing written: no lock, no folder, no snapshot of the present state.
int dry_restore(const std::string &archive, const std::string &dir, bool json)
{
    std::vector<Member> from, here;
    std::string error, what;
    if (!load_archive(archive, from, error) || !take_game_files(dir, here, error)) {
        refused("restore", json, error + ": a restore would do nothing");
        return EXIT_TROUBLE;
    }
    if (diff_quiet(archive, shown_dir(dir), what) == EXIT_TROUBLE) {
        refused("restore", json, what + ": a restore would do nothing");
        return EXIT_TROUBLE;
    }
    auto differs = [&what](std::string_view file) {
        for (size_t at = 0; (at = what.find(file, at)) != std::string::npos; at += file.size())
            if ((at == 0 || what[at - 1] == ' ') &&
                (at + file.size() == what.size() || what[at + file.size()] == ','))
                return true;
        return false;
    };
    std::vector<Change> changes;
    for (int i = 0; i < GAME_FILE_COUNT; i++) {
        const Member *a = nullptr, *b = nullptr;
        for (const Member &m : from)
            a = m.index == i ? &m : a;
        for (const Member &m : here)
            b = m.index == i ? &m : b;
        if (a == nullptr && b == nullptr)
            continue;
        Change c;
        c.name = b != nullptr ? b->name : a->name;
        c.size = a != nullptr ? static_cast<long long>(member_size(*a)) : -1;
        c.now = b != nullptr ? static_cast<long long>(member_size(*b)) : -1;
        c.action = a == nullptr                  ? "keep"
                   : b == nullptr                ? "create"
                   : differs(GAME_FILES[i].name) ? "replace"
                                                 : "same";
        changes.push_back(c);
    }
    // A world a restore left half done is in doubt: whether this archive completes it
    // or is refused is the restore's to tell; the dry run tells the doubt.
    const std::string cut = cut_restore(dir);
    if (!cut.empty()) {
        refused("restore", json, cut + ": a dry run cannot tell what a restore would change");
        return EXIT_TROUBLE;
    }
    if (json) {
        nlohmann::json files = nlohmann::json::array();
        for (const Change &c : changes) {
            nlohmann::json f;
            put_name(f, "name", c.name);
            f["action"] = c.action;
            f["size"] = c.size < 0 ? nlohmann::json(nullptr) : nlohmann::json(c.size);
            f["now"] = c.now < 0 ? nlohmann::json(nullptr) : nlohmann::json(c.now);
            files.push_back(f);
        }
        nlohmann::json j{{"command", "restore"}, {"dry_run", true}};
        put_name(j, "archive", archive);
        put_name(j, "dir", shown_dir(dir));
        j["changes"] = files;
        j["equal"] = what.empty();
        std::cout << json_text(j) << "\n";
        return EXIT_CLEAN;
    }
    std::cout << "dry run: nothing is written; a restore of " << term_safe(archive) << " would\n";
    for (const Change &c : changes) {
        const std::string at = in_dir(dir, c.name);
        if (c.action == "replace")
            std::cout << "  replace " << at << " (" << c.now << " bytes now, " << c.size
                      << " from the snapshot)\n";
        else if (c.action == "create")
            std::cout << "  create " << at << " (" << c.size << " bytes)\n";
        else if (c.action == "same")
            std::cout << "  leave " << at << " as it is: the snapshot holds the same\n";
        else
            std::cout << "  leave " << at << " as it is: the snapshot does not hold it\n";
    }
    if (what.empty())
        std::cout << "the world equals the snapshot: a restore would change nothing\n";
    else if (!here.empty())
        std::cout << "and save the present state first in the snapshot folder\n";
    return EXIT_CLEAN;
}

} // namespace

int run_restore(const std::string &given, const std::string &dir, const std::string &snapdir, bool json,
                bool dry_run)
{
    no_size_signal();
    std::string archive = given;
    if (given == LATEST) {
        std::string error;
        archive = latest_snapshot(dir, snapdir, error);
        if (archive.empty()) {
            refused("restore", json, error + ": nothing restored");
            return EXIT_TROUBLE;
        }
        if (!json)
            std::cout << "the latest snapshot is " << term_safe(archive) << "\n";
    }
    if (dry_run)
        return dry_restore(archive, dir, json);
    Run r;
    r.archive = archive;
    r.dir = dir;
    r.snapdir = snapdir;
    bool done = restore_world(r);
    // What a run cut short left open; a run that got that far has told its failure.
    std::string unused;
    close_members(r.dir, r.present, unused);
    if (r.archive_fd >= 0)
        world_ops.close(r.archive_fd);
    // Until the mark is written, a failure leaves the world as it was.
    if (!done && !r.marked)
        r.error += ": nothing restored";
    if (r.snapfd >= 0 && world_ops.close(r.snapfd) != 0 && done) {
        r.error = term_safe(r.snapdir.empty() ? default_snapdir(dir) : snapdir) + ": " + errno_text(errno);
        done = false;
    }
    // The lock goes with the directory's descriptor.
    if (r.dirfd >= 0 && world_ops.close(r.dirfd) != 0 && done) {
        r.error = term_safe(shown_dir(dir)) + ": " + errno_text(errno);
        done = false;
    }
    if (!done) {
        refused("restore", json, r.error);
        return EXIT_TROUBLE;
    }
    if (json)
        restore_json(r);
    else
        restore_text(r);
    return EXIT_CLEAN;
}
