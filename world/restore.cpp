// Restore: the whole archive is checked before the directory is touched, the present
// state is snapshotted, then each file is written whole under a temporary name,
// flushed to the disk, and only then renamed over the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include <nlohmann/json.hpp>

#include "world/findings.h"
#include "world/gamecopy.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/snapshot.h"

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
            world_ops.unlinkat(dirfd, p.tmp.c_str(), 0);
}

// Writes one member to a new temporary file beside its target, flushed to the disk.
std::string write_temp(int dirfd, Placed &p, int n)
{
    mode_t mode = p.existed ? (p.old.st_mode & 07777) : 0666;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = ".sagebrush-restore-" + std::to_string(getpid()) + "-" + std::to_string(n) + "-" +
                           std::to_string(attempt);
        int fd =
            world_ops.openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errno_text(errno);
        p.tmp = name;
        std::string failure;
        if (p.existed) {
            // The file keeps its mode and, where the user may give it, its owner.
            if (world_ops.fchown(fd, p.old.st_uid, p.old.st_gid) != 0) {
                // Not ours to give: the restored file is the restorer's.
            }
            world_ops.fchmod(fd, p.old.st_mode & 07777);
        }
        if (!host_write_all(fd, p.m->bytes.data(), p.m->bytes.size()) || world_ops.fsync(fd) != 0)
            failure = errno_text(errno);
        if (world_ops.close(fd) != 0 && failure.empty())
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
        } else if (world_ops.fstatat(dirfd, p.target.c_str(), &p.old, AT_SYMLINK_NOFOLLOW) == 0) {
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
    Written before = write_snapshot(dir, snapdir, present, 0);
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
        if (world_ops.renameat2(dirfd, placed[i].tmp.c_str(), dirfd, placed[i].target.c_str(), 0) != 0) {
            r.error = in_dir(dir, placed[i].target) + ": cannot be replaced: " + errno_text(errno) + ": " +
                      std::to_string(i) + " of " + std::to_string(placed.size()) +
                      " files restored; the state before is in " + term_safe(r.before);
            remove_temps(dirfd, std::vector<Placed>(placed.begin() + static_cast<long>(i), placed.end()));
            return false;
        }
        placed[i].tmp.clear();
    }
    world_ops.fsync(dirfd);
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
    world_ops.close(dirfd);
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
