// The snapshot folder over the tool's host table. It holds the players' data and a
// restore puts back what it holds, so whoever may write it may write the game: it is
// trusted only as far as its owner and mode say that nobody else can.
#include "world/snapfolder.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "world/host.h"
#include "world/hostfile.h"
#include "world/termtext.h"

namespace
{

std::string errno_says(int e)
{
    return std::strerror(e);
}

std::string octal(unsigned mode)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%04o", mode & 07777);
    return buf;
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process number of a temporary name ".sagebrush-snapshot-PID-N", or 0.
long leftover_pid(std::string_view name)
{
    if (!name.starts_with(TEMP_PREFIX))
        return 0;
    std::string_view rest = name.substr(TEMP_PREFIX.size());
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size())
        return 0;
    long pid = 0;
    for (size_t i = 0; i < rest.size(); i++) {
        if (i == dash)
            continue;
        if (rest[i] < '0' || rest[i] > '9')
            return 0;
        if (i < dash)
            pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

int close_checked(int fd, std::string &failure)
{
    if (world_ops.close(fd) != 0 && failure.empty())
        failure = errno_says(errno);
    return failure.empty() ? 0 : -1;
}

// The record's text for the game directory: "..", "../.." while the game directory
// holds the folder, else the game directory's absolute path. "" with error on trouble.
std::string record_for(int folderfd, const std::string &dir, const struct stat &game, std::string &error)
{
    constexpr int MAX_DEPTH = 64;
    struct stat prev, st;
    if (world_ops.fstat(folderfd, &prev) != 0) {
        error = errno_says(errno);
        return "";
    }
    std::string up;
    int cur = -1;
    for (int depth = 0; depth < MAX_DEPTH; depth++) {
        int next = world_ops.openat(cur < 0 ? folderfd : cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        std::string failure = next < 0 ? errno_says(errno) : "";
        if (cur >= 0)
            close_checked(cur, failure);
        if (failure.empty() && world_ops.fstat(next, &st) != 0)
            failure = errno_says(errno);
        if (!failure.empty()) {
            if (next >= 0)
                world_ops.close(next);
            error = failure;
            return "";
        }
        cur = next;
        up += up.empty() ? ".." : "/..";
        if (same_file(st, game) || same_file(st, prev))
            break;
        prev = st;
    }
    std::string failure;
    if (close_checked(cur, failure) != 0) {
        error = failure;
        return "";
    }
    if (same_file(st, game))
        return up;
    char *abs = world_ops.realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (abs == nullptr) {
        error = errno_says(errno);
        return "";
    }
    std::string path = abs;
    free(abs);
    return path;
}

// Writes the record of a folder used for the first time. "" or the message.
std::string write_record(int folderfd, const std::string &where, const std::string &dir,
                         const struct stat &game)
{
    std::string failure;
    std::string text = record_for(folderfd, dir, game, failure);
    if (!failure.empty())
        return where + ": cannot tell where the game directory lies from it: " + failure;
    text += '\n';
    auto fill = [&text](int fd) {
        return host_write_all(fd, text.data(), text.size()) ? "" : errno_says(errno);
    };
    // Taken meanwhile: by another run of this game or of another, so the tie is told again.
    auto names = [](int i) { return i == 0 ? std::string(GAME_RECORD) : ""; };
    if (write_whole_file(folderfd, fill, names, failure).empty())
        return where + "/" + std::string(GAME_RECORD) + ": cannot be written: " +
               (failure == NO_FREE_NAME ? "another run wrote it at the same time: run it again" : failure);
    return "";
}

} // namespace

int open_snapshot_folder(const std::string &path, bool named, std::string &error, bool make)
{
    const std::string where = term_safe(path);
    // The folder holds the players' data: for the game's user alone.
    if (make && world_ops.mkdirat(AT_FDCWD, path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = where + ": cannot make the snapshot folder: " + errno_says(errno);
        return -1;
    }
    int fd = host_open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (named ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        int e = errno;
        if (!make && e == ENOENT)
            return -1;
        struct stat st;
        if (!named && (e == ELOOP || e == ENOTDIR) && host_lstat(path.c_str(), &st) == 0 &&
            S_ISLNK(st.st_mode))
            error = where +
                    ": is a symbolic link: the snapshot folder must be a folder of its own; put a folder in "
                    "its place, or name the folder with --to";
        else if (e == ENOTDIR)
            error = where + ": is not a folder: no snapshot folder";
        else
            error = where + ": " + errno_says(e);
        return -1;
    }
    struct stat st;
    if (world_ops.fstat(fd, &st) != 0) {
        error = where + ": " + errno_says(errno);
        world_ops.close(fd);
        return -1;
    }
    const uid_t me = geteuid();
    if (st.st_uid != me)
        error = where + ": is owned by user " + std::to_string(st.st_uid) + ", not by the user running (" +
                std::to_string(me) +
                "): a snapshot there could be replaced by its owner; make it yours (chown " +
                std::to_string(me) + ") or give a folder of your own with --to";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        error = where + ": may be written by its group or by others (mode " + octal(st.st_mode) +
                "): any of them could replace a snapshot; make it yours alone (chmod go-w)";
    if (!error.empty()) {
        world_ops.close(fd);
        return -1;
    }
    return fd;
}

std::string tie_to_game(int folderfd, const std::string &where, const std::string &dir, bool write)
{
    const std::string record = where + "/" + std::string(GAME_RECORD);
    struct stat game, st;
    int gamefd = host_open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gamefd < 0)
        return term_safe(dir.empty() ? "." : dir) + ": " + errno_says(errno);
    std::string failure;
    if (world_ops.fstat(gamefd, &game) != 0)
        failure = errno_says(errno);
    close_checked(gamefd, failure);
    if (!failure.empty())
        return term_safe(dir.empty() ? "." : dir) + ": " + failure;

    HostFile f = read_entry_at(folderfd, std::string(GAME_RECORD), 4096);
    if (f.state == FILE_MISSING)
        return write ? write_record(folderfd, where, dir, game) : "";
    if (f.state != FILE_READ)
        return record + ": " + file_state_text(f) + "; it records which game directory the folder serves";
    if (f.size > 4096 || f.bytes.empty() || f.bytes.back() != '\n')
        return record + ": is not a record of this tool's: remove it, and the next snapshot writes it again";
    const std::string served = f.bytes.substr(0, f.bytes.size() - 1);
    const std::string shown = term_safe(served);
    // The record is read relative to the folder: ".." is the folder's own parent.
    int fd = world_ops.openat(folderfd, served.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return where + ": serves the game directory " + shown + " (" + record +
               "), which is not there: if this game was moved from there, remove " + record +
               "; else give this game a snapshot folder of its own with --to";
    if (fd < 0)
        return where + ": serves the game directory " + shown +
               ", which cannot be opened: " + errno_says(errno);
    if (world_ops.fstat(fd, &st) != 0)
        failure = errno_says(errno);
    close_checked(fd, failure);
    if (!failure.empty())
        return where + ": serves the game directory " + shown + ", which cannot be looked at: " + failure;
    if (!same_file(st, game))
        return where + ": holds the snapshots of another game directory, " + shown + " (" + record +
               "): --keep there would remove that game's snapshots; give this game a snapshot folder "
               "of its own with --to";
    return "";
}

std::string list_folder(int folderfd, const std::string &where, std::vector<FolderEntry> &out)
{
    DIR *d = host_opendir_at(folderfd);
    if (d == nullptr)
        return where + ": cannot be listed: " + errno_says(errno);
    std::string failure;
    for (;;) {
        errno = 0;
        dirent *e = world_ops.readdir(d);
        if (e == nullptr) {
            if (errno != 0)
                failure = errno_says(errno);
            break;
        }
        std::string_view name = e->d_name;
        if (!name.starts_with("sagebrush-") && !name.starts_with(TEMP_PREFIX))
            continue;
        FolderEntry fe;
        fe.name = e->d_name;
        if (world_ops.fstatat(folderfd, fe.name.c_str(), &fe.st, AT_SYMLINK_NOFOLLOW) == 0)
            out.push_back(fe);
        else if (errno != ENOENT) { // gone since the listing: nothing to act on
            failure = term_safe(fe.name) + ": " + errno_says(errno);
            break;
        }
    }
    if (world_ops.closedir(d) != 0 && failure.empty())
        failure = errno_says(errno);
    return failure.empty() ? "" : where + ": cannot be listed: " + failure;
}

void clear_leftovers(int folderfd, const std::string &where, const std::vector<FolderEntry> &entries,
                     long long now, std::vector<std::string> &warnings)
{
    for (const FolderEntry &e : entries) {
        long pid = leftover_pid(e.name);
        if (pid == 0 || !S_ISREG(e.st.st_mode) || e.st.st_uid != geteuid() || pid == getpid())
            continue;
        const bool alive = kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
        if (alive && now - e.st.st_mtime < LEFTOVER_AGE_SECONDS)
            continue;
        if (world_ops.unlinkat(folderfd, e.name.c_str(), 0) != 0 && errno != ENOENT)
            warnings.push_back(where + "/" + term_safe(e.name) +
                               ": left by a run that is gone, cannot be removed: " + errno_says(errno));
    }
}

int removable_snapshot(int folderfd, const FolderEntry &e, std::string &why)
{
    if (!S_ISREG(e.st.st_mode)) {
        why = "is not a plain file";
        return 0;
    }
    if (e.st.st_uid != geteuid()) {
        why = "is owned by user " + std::to_string(e.st.st_uid) + ", not by the user running";
        return 0;
    }
    HostFile f = read_entry_at(folderfd, e.name, 3);
    if (f.state == FILE_MISSING) {
        why = "is gone";
        return 0;
    }
    if (f.state != FILE_READ) {
        why = file_state_text(f);
        return f.state == FILE_UNREADABLE ? -1 : 0;
    }
    if (f.bytes != std::string("\x1f\x8b\x08", 3)) {
        why = "is no gzip stream, so no snapshot";
        return 0;
    }
    return 1;
}

namespace
{

int new_named_file(int folderfd, std::string &tmp)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        tmp = std::string(TEMP_PREFIX) + std::to_string(getpid()) + "-" + std::to_string(attempt);
        int fd =
            world_ops.openat(folderfd, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    tmp.clear();
    return -1;
}

// A nameless file in the folder, or where the file system has none a temporary name,
// put in tmp: the descriptor, or -1 with errno.
int new_whole_file(int folderfd, bool nameless, std::string &tmp)
{
    tmp.clear();
    if (!nameless)
        return new_named_file(folderfd, tmp);
    int fd = world_ops.openat(folderfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // A file system or a kernel without nameless files says so in one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;
    return new_named_file(folderfd, tmp);
}

// Gives the file its name, never over another: 0, or -1 with errno (EEXIST when the name
// is taken; ENOTSUP for a nameless file that cannot be named here).
int name_whole_file(int folderfd, int fd, const std::string &tmp, const std::string &name)
{
    if (!tmp.empty()) {
        // A file system without the no-replace rename gets a link and an unlink, which
        // refuse an existing name just as well.
        if (world_ops.renameat2(folderfd, tmp.c_str(), folderfd, name.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return -1;
        if (world_ops.linkat(folderfd, tmp.c_str(), folderfd, name.c_str(), 0) != 0)
            return -1;
        if (world_ops.unlinkat(folderfd, tmp.c_str(), 0) != 0) {
            int e = errno;
            world_ops.unlinkat(folderfd, name.c_str(), 0);
            errno = e;
            return -1;
        }
        return 0;
    }
    // A link never replaces a name. Linking by the descriptor itself needs a privilege
    // that the service's user lacks; /proc names the same file for anyone.
    if (world_ops.linkat(fd, "", folderfd, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return -1;
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (world_ops.linkat(AT_FDCWD, proc, folderfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno == ENOENT)
        errno = ENOTSUP;
    return -1;
}

// One try of write_whole_file; unnamed is set when a nameless file could not be named.
std::string write_once(int folderfd, bool nameless, const std::function<std::string(int)> &fill,
                       const std::function<std::string(int)> &names, std::string &failure, bool &unnamed)
{
    std::string tmp, named;
    int fd = new_whole_file(folderfd, nameless, tmp);
    if (fd < 0) {
        failure = errno_says(errno);
        return "";
    }
    failure = fill(fd);
    if (failure.empty() && world_ops.fsync(fd) != 0)
        failure = errno_says(errno);
    for (int i = 0; failure.empty(); i++) {
        std::string name = names(i);
        if (name.empty()) {
            failure = NO_FREE_NAME;
        } else if (name_whole_file(folderfd, fd, tmp, name) == 0) {
            named = name;
            tmp.clear();
            break;
        } else if (errno != EEXIST) {
            unnamed = errno == ENOTSUP;
            failure = errno_says(errno);
        }
    }
    close_checked(fd, failure);
    // The new name reaches the disk before the caller goes on (and --keep removes any).
    if (failure.empty() && world_ops.fsync(folderfd) != 0)
        failure = errno_says(errno);
    if (failure.empty())
        return named;
    if (!named.empty())
        world_ops.unlinkat(folderfd, named.c_str(), 0);
    if (!tmp.empty())
        world_ops.unlinkat(folderfd, tmp.c_str(), 0);
    return "";
}

} // namespace

std::string write_whole_file(int folderfd, const std::function<std::string(int fd)> &fill,
                             const std::function<std::string(int i)> &names, std::string &failure)
{
    bool unnamed = false;
    std::string named = write_once(folderfd, true, fill, names, failure, unnamed);
    if (unnamed)
        named = write_once(folderfd, false, fill, names, failure, unnamed);
    return named;
}
