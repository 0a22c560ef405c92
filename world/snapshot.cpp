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
#include "world/hostfile.h"

// ---- names, folders and whole writes ---------------------------------------------------

namespace
{

constexpr std::string_view PREFIX = "sagebrush-";
constexpr std::string_view SUFFIX = ".tar.gz";
constexpr int MAX_SEQUENCE = 99;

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
    int fd = dup(dirfd);
    DIR *d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        if (fd >= 0)
            close(fd);
        return names;
    }
    // The copy shares its position with dirfd: from the start each time.
    rewinddir(d);
    while (dirent *e = readdir(d)) {
        struct stat st;
        if (is_snapshot_name(e->d_name) && fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Renames without replacing: two snapshots of the same second never overwrite each
// other. A file system without the no-replace rename gets a link and an unlink, which
// refuse an existing name just as well.
int rename_new(int dirfd, const char *from, const char *to)
{
    if (renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (linkat(dirfd, from, dirfd, to, 0) != 0)
        return -1;
    unlinkat(dirfd, from, 0);
    return 0;
}

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int open_dir(const std::string &dir)
{
    return open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    close(dirfd);
    return ok;
}

Written write_snapshot(const std::string &snapdir, const std::vector<Member> &members, int keep)
{
    Written w;
    const std::string where = term_safe(snapdir);
    // The folder holds the players' data: for the game's user alone.
    if (mkdir(snapdir.c_str(), 0700) != 0 && errno != EEXIST) {
        w.error = where + ": cannot make the snapshot folder: " + errno_text(errno);
        return w;
    }
    int dirfd = open_dir(snapdir);
    if (dirfd < 0) {
        w.error = where + ": " + errno_text(errno);
        return w;
    }
    std::string tmp = ".sagebrush-snapshot-" + std::to_string(getpid()) + "-XXXXXX";
    std::string tmp_path = path_in(snapdir, tmp);
    int fd = mkostemp(tmp_path.data(), O_CLOEXEC);
    if (fd < 0) {
        w.error = where + ": cannot write in the snapshot folder: " + errno_text(errno);
        close(dirfd);
        return w;
    }
    tmp = tmp_path.substr(tmp_path.size() - tmp.size());
    std::string failure = write_archive(fd, members);
    if (failure.empty() && fsync(fd) != 0)
        failure = errno_text(errno);
    if (close(fd) != 0 && failure.empty())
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
        unlinkat(dirfd, tmp.c_str(), 0);
        w.error = where + ": the snapshot could not be written: " + failure;
        close(dirfd);
        return w;
    }
    // The new name reaches the disk before any old snapshot goes.
    fsync(dirfd);
    w.ok = true;
    if (keep > 0) {
        std::vector<std::string> names = snapshot_names(dirfd);
        for (size_t i = 0; i + static_cast<size_t>(keep) < names.size(); i++) {
            if (unlinkat(dirfd, names[i].c_str(), 0) == 0)
                w.removed.push_back(path_in(snapdir, names[i]));
        }
        if (!w.removed.empty())
            fsync(dirfd);
    }
    close(dirfd);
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

// A file-size limit makes a write fail, which is told, instead of ending the program
// by a signal with a temporary file left behind.
void no_size_signal()
{
    signal(SIGXFSZ, SIG_IGN);
}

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

// ---- restore ---------------------------------------------------------------------------

namespace
{

// One file of a restore: where it goes, and its temporary name while it is written.
struct Placed {
    const Member *m;
    std::string target, tmp;
    bool existed = false;
    struct stat old {
    };
};

void remove_temps(int dirfd, const std::vector<Placed> &placed)
{
    for (const Placed &p : placed)
        if (!p.tmp.empty())
            unlinkat(dirfd, p.tmp.c_str(), 0);
}

// Writes one member to a new temporary file beside its target, flushed to the disk.
std::string write_temp(int dirfd, Placed &p, int n)
{
    mode_t mode = p.existed ? (p.old.st_mode & 07777) : 0666;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = ".sagebrush-restore-" + std::to_string(getpid()) + "-" + std::to_string(n) + "-" +
                           std::to_string(attempt);
        int fd = openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errno_text(errno);
        p.tmp = name;
        std::string failure;
        if (p.existed) {
            // The file keeps its mode and, where the user may give it, its owner.
            if (fchown(fd, p.old.st_uid, p.old.st_gid) != 0) {
                // Not ours to give: the restored file is the restorer's.
            }
            fchmod(fd, p.old.st_mode & 07777);
        }
        if (!write_all(fd, p.m->bytes) || fsync(fd) != 0)
            failure = errno_text(errno);
        if (close(fd) != 0 && failure.empty())
            failure = errno_text(errno);
        return failure;
    }
    return "no free temporary name";
}

// What a restore did: the files put back, and where the state before it went.
struct Restored {
    std::string error; // why it was not done, or not done whole
    std::vector<Member> members;
    std::vector<Placed> placed; // point into members
    std::string before;
};

// Where each member goes: over the file of that name in any case, keeping the case
// found, or under the archive's spelling. Only plain files are replaced.
bool place_members(const std::string &dir, int dirfd, Restored &r)
{
    for (const Member &m : r.members) {
        Placed p{&m, find_game_entry(dir, m.name), "", false, {}};
        if (p.target.empty()) {
            p.target = m.name;
        } else if (fstatat(dirfd, p.target.c_str(), &p.old, AT_SYMLINK_NOFOLLOW) == 0) {
            p.existed = true;
            if (!S_ISREG(p.old.st_mode)) {
                r.error = in_dir(dir, p.target) + ": is not a plain file: nothing restored";
                return false;
            }
        }
        r.placed.push_back(p);
    }
    return true;
}

// The present state first, so that the restore can be undone too; then every file
// whole on the disk under a temporary name; then the renames.
bool put_back(const std::string &dir, const std::string &snapdir, int dirfd, Restored &r)
{
    std::vector<Member> present;
    std::string error;
    if (!take_game_files(dir, present, error)) {
        r.error = error + ": no snapshot of the present state, nothing restored";
        return false;
    }
    Written before = write_snapshot(snapdir.empty() ? default_snapdir(dir) : snapdir, present, 0);
    if (!before.ok) {
        r.error = before.error + ": no snapshot of the present state, nothing restored";
        return false;
    }
    r.before = before.path;
    std::vector<Placed> &placed = r.placed;
    for (size_t i = 0; i < placed.size(); i++) {
        std::string failure = write_temp(dirfd, placed[i], static_cast<int>(i));
        if (!failure.empty()) {
            r.error =
                in_dir(dir, placed[i].target) + ": cannot be written: " + failure + ": nothing restored";
            remove_temps(dirfd, placed);
            return false;
        }
    }
    for (size_t i = 0; i < placed.size(); i++) {
        if (renameat(dirfd, placed[i].tmp.c_str(), dirfd, placed[i].target.c_str()) != 0) {
            r.error = in_dir(dir, placed[i].target) + ": cannot be replaced: " + errno_text(errno) + ": " +
                      std::to_string(i) + " of " + std::to_string(placed.size()) +
                      " files restored; the state before is in " + term_safe(r.before);
            remove_temps(dirfd, std::vector<Placed>(placed.begin() + static_cast<long>(i), placed.end()));
            return false;
        }
        placed[i].tmp.clear();
    }
    fsync(dirfd);
    return true;
}

bool restore_world(const std::string &archive, const std::string &dir, const std::string &snapdir,
                   Restored &r)
{
    std::string error;
    if (!load_archive(archive, r.members, error)) {
        r.error = error + ": nothing restored";
        return false;
    }
    int dirfd = open_dir(dir);
    if (dirfd < 0) {
        int e = errno;
        r.error = term_safe(shown_dir(dir)) + ": " + errno_text(e) + ": nothing restored";
        return false;
    }
    bool done = place_members(dir, dirfd, r) && put_back(dir, snapdir, dirfd, r);
    close(dirfd);
    return done;
}

void restore_json(const std::string &archive, const std::string &dir, const Restored &r)
{
    nlohmann::json files = nlohmann::json::array();
    for (const Placed &p : r.placed)
        files.push_back(name_and_size(p.target, p.m->bytes.size()));
    nlohmann::json j{{"command", "restore"}};
    put_name(j, "archive", archive);
    put_name(j, "dir", shown_dir(dir));
    j["restored"] = files;
    put_name(j, "before", r.before);
    std::cout << json_text(j) << "\n";
}

void restore_text(const std::string &dir, const Restored &r)
{
    for (const Placed &p : r.placed)
        std::cout << "restored " << in_dir(dir, p.target) << " (" << p.m->bytes.size() << " bytes)\n";
    std::cout << "the state before the restore is in " << term_safe(r.before) << "\n";
}

} // namespace

int run_restore(const std::string &archive, const std::string &dir, const std::string &snapdir, bool json)
{
    no_size_signal();
    Restored r;
    if (!restore_world(archive, dir, snapdir, r)) {
        refused("restore", json, r.error);
        return EXIT_TROUBLE;
    }
    if (json)
        restore_json(archive, dir, r);
    else
        restore_text(dir, r);
    return EXIT_CLEAN;
}
