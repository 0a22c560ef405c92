// Snapshot and restore. Both write only through a temporary name that is flushed to
// the disk and then renamed, so a crash leaves either the old file or the new one
// under a final name, never half of one.
#include "world/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include <nlohmann/json.hpp>

#include "world/findings.h"
#include "world/gamecopy.h"
#include "world/host.h"
#include "world/hostfile.h"

// ---- names, folders and whole writes ---------------------------------------------------

namespace
{

constexpr std::string_view PREFIX = "sagebrush-";
constexpr std::string_view SUFFIX = ".tar.gz";
constexpr int MAX_SEQUENCE = 99;

bool digits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The UTC second as the names hold it, "20261220T043000Z".
std::string utc_stamp()
{
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// The snapshot names of a folder, sorted: oldest first.
std::vector<std::string> snapshot_names(int dirfd)
{
    std::vector<std::string> names;
    DIR *d = host_opendir_at(dirfd);
    if (d == nullptr)
        return names;
    while (dirent *e = world_ops.readdir(d)) {
        struct stat st;
        if (is_snapshot_name(e->d_name) &&
            world_ops.fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(e->d_name);
    }
    world_ops.closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A new temporary file in dirfd, its name put in name: ".sagebrush-snapshot-PID-N".
int make_temp(int dirfd, std::string &name)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        name = ".sagebrush-snapshot-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        int fd =
            world_ops.openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Renames without replacing: two snapshots of the same second never overwrite each
// other. A file system without the no-replace rename gets a link and an unlink, which
// refuse an existing name just as well.
int rename_new(int dirfd, const char *from, const char *to)
{
    if (world_ops.renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (world_ops.linkat(dirfd, from, dirfd, to, 0) != 0)
        return -1;
    world_ops.unlinkat(dirfd, from, 0);
    return 0;
}

nlohmann::json members_json(const std::vector<Member> &members)
{
    nlohmann::json a = nlohmann::json::array();
    for (const Member &m : members)
        a.push_back(name_and_size(m.name, m.bytes.size()));
    return a;
}

} // namespace

// ---- what the commands share -----------------------------------------------------------

std::string errno_text(int e)
{
    return std::strerror(e);
}

std::string shown_dir(const std::string &dir)
{
    return dir.empty() ? "." : dir;
}

std::string default_snapdir(const std::string &dir)
{
    return path_in(dir, SNAPSHOT_FOLDER);
}

int open_dir(const std::string &dir)
{
    return host_open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void no_size_signal()
{
    // A file-size limit makes a write fail, which is told, instead of ending the
    // program by a signal with a temporary file left behind.
    signal(SIGXFSZ, SIG_IGN);
}

void refused(const char *command, bool json, const std::string &text)
{
    std::cerr << "sagebrush-world: " << text << "\n";
    if (json)
        std::cout << json_text(nlohmann::json{{"command", command}, {"error", text}}) << "\n";
}

nlohmann::json name_and_size(const std::string &name, size_t size)
{
    nlohmann::json j;
    put_name(j, "name", name);
    j["size"] = size;
    return j;
}

// ---- snapshots: taken, written, loaded -------------------------------------------------

bool is_snapshot_name(std::string_view name)
{
    // sagebrush- 8 digits T 6 digits Z - 2 digits .tar.gz
    constexpr size_t stamp = 16, seq = 2;
    if (name.size() != PREFIX.size() + stamp + 1 + seq + SUFFIX.size() ||
        name.substr(0, PREFIX.size()) != PREFIX || name.substr(name.size() - SUFFIX.size()) != SUFFIX)
        return false;
    std::string_view s = name.substr(PREFIX.size(), stamp + 1 + seq);
    return digits(s.substr(0, 8)) && s[8] == 'T' && digits(s.substr(9, 6)) && s[15] == 'Z' && s[16] == '-' &&
           digits(s.substr(17, 2));
}

bool take_game_files(const std::string &dir, std::vector<Member> &out, std::string &error)
{
    int dirfd = open_dir(dir);
    if (dirfd < 0) {
        error = term_safe(shown_dir(dir)) + ": " + errno_text(errno);
        return false;
    }
    bool ok = true;
    for (int i = 0; i < GAME_FILE_COUNT && ok; i++) {
        GameCopy f = read_game_copy(dir, GAME_FILES[i], game_file_max(i));
        if (f.status == COPY_MISSING)
            continue;
        if (f.status != COPY_OK) {
            error = in_dir(dir, f.name) + ": " + f.reason;
            ok = false;
            break;
        }
        Member m;
        m.index = i;
        m.name = f.name;
        m.bytes = std::move(f.bytes);
        m.mode = f.mode & 0777;
        m.mtime = f.mtime;
        out.push_back(std::move(m));
    }
    world_ops.close(dirfd);
    return ok;
}

Written write_snapshot(const std::string &snapdir, const std::vector<Member> &members, int keep)
{
    Written w;
    const std::string where = term_safe(snapdir);
    // The folder holds the players' data: for the game's user alone.
    if (world_ops.mkdirat(AT_FDCWD, snapdir.c_str(), 0700) != 0 && errno != EEXIST) {
        w.error = where + ": cannot make the snapshot folder: " + errno_text(errno);
        return w;
    }
    int dirfd = open_dir(snapdir);
    if (dirfd < 0) {
        w.error = where + ": " + errno_text(errno);
        return w;
    }
    std::string tmp;
    int fd = make_temp(dirfd, tmp);
    if (fd < 0) {
        w.error = where + ": cannot write in the snapshot folder: " + errno_text(errno);
        world_ops.close(dirfd);
        return w;
    }
    std::string failure = write_archive(fd, members);
    if (failure.empty() && world_ops.fsync(fd) != 0)
        failure = errno_text(errno);
    if (world_ops.close(fd) != 0 && failure.empty())
        failure = errno_text(errno);

    if (failure.empty()) {
        // The next number after the newest of this second, so that names sort by age
        // even when --keep has removed the first of the second.
        std::string stamp = utc_stamp();
        int seq = 0;
        for (const std::string &n : snapshot_names(dirfd))
            if (n.compare(PREFIX.size(), stamp.size(), stamp) == 0)
                seq = std::max(seq, std::stoi(n.substr(PREFIX.size() + stamp.size() + 1, 2)) + 1);
        for (;; seq++) {
            if (seq > MAX_SEQUENCE) {
                failure = "more than " + std::to_string(MAX_SEQUENCE + 1) + " snapshots in one second";
                break;
            }
            char buf[16]; // room for any int, though seq stays within 0..MAX_SEQUENCE
            snprintf(buf, sizeof buf, "-%02d", seq);
            std::string name = std::string(PREFIX) + stamp + buf + std::string(SUFFIX);
            if (rename_new(dirfd, tmp.c_str(), name.c_str()) == 0) {
                w.path = path_in(snapdir, name);
                break;
            }
            if (errno != EEXIST) {
                failure = errno_text(errno);
                break;
            }
        }
    }
    if (!failure.empty()) {
        world_ops.unlinkat(dirfd, tmp.c_str(), 0);
        w.error = where + ": the snapshot could not be written: " + failure;
        world_ops.close(dirfd);
        return w;
    }
    // The new name reaches the disk before any old snapshot goes.
    world_ops.fsync(dirfd);
    w.ok = true;
    if (keep > 0) {
        std::vector<std::string> names = snapshot_names(dirfd);
        for (size_t i = 0; i + static_cast<size_t>(keep) < names.size(); i++) {
            if (world_ops.unlinkat(dirfd, names[i].c_str(), 0) == 0)
                w.removed.push_back(path_in(snapdir, names[i]));
        }
        if (!w.removed.empty())
            world_ops.fsync(dirfd);
    }
    world_ops.close(dirfd);
    return w;
}

bool load_archive(const std::string &path, std::vector<Member> &out, std::string &error)
{
    GameCopy f = read_copy_path(path, SNAPSHOT_MAX);
    if (f.status != COPY_OK) {
        error = term_safe(path) + ": " + f.reason;
        return false;
    }
    ArchiveRead r = read_archive(f.bytes);
    if (!r.ok) {
        error = term_safe(path) + ": " + r.error;
        return false;
    }
    out = std::move(r.members);
    return true;
}

namespace
{

// ---- the snapshot command --------------------------------------------------------------

void snapshot_json(const std::string &dir, const std::vector<Member> &members, const Written &w)
{
    nlohmann::json j{{"command", "snapshot"}};
    put_name(j, "dir", shown_dir(dir));
    put_name(j, "archive", w.path);
    j["members"] = members_json(members);
    j["removed"] = w.removed; // our own names, in the folder given
    std::cout << json_text(j) << "\n";
}

void snapshot_text(const Written &w)
{
    std::cout << term_safe(w.path) << "\n";
    for (const std::string &r : w.removed)
        std::cout << "removed " << term_safe(r) << "\n";
}

} // namespace

int run_snapshot(const std::string &dir, const std::string &snapdir, int keep, bool json)
{
    no_size_signal();
    std::vector<Member> members;
    std::string error;
    if (!take_game_files(dir, members, error)) {
        refused("snapshot", json, error + ": no snapshot made");
        return EXIT_TROUBLE;
    }
    Written w = write_snapshot(snapdir.empty() ? default_snapdir(dir) : snapdir, members, keep);
    if (!w.ok) {
        refused("snapshot", json, w.error);
        return EXIT_TROUBLE;
    }
    if (json)
        snapshot_json(dir, members, w);
    else
        snapshot_text(w);
    return EXIT_CLEAN;
}
