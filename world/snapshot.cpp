// The snapshot command, and what it shares with restore and diff: the game files taken
// whole, then written as one archive that has no name until it is whole on the disk
// (world/snapfolder.h), so that a crash or a kill never leaves half of one; then --keep.
#include "world/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include <nlohmann/json.hpp>

#include "world/archivelibs.h"
#include "world/findings.h"
#include "world/gamecopy.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/jsontext.h"
#include "world/restoremark.h"
#include "world/snapfolder.h"
#include "world/snapname.h"
#include "world/termtext.h"

namespace
{

nlohmann::json members_json(const std::vector<Member> &members)
{
    nlohmann::json a = nlohmann::json::array();
    for (const Member &m : members)
        a.push_back(name_and_size(m.name, member_size(m)));
    return a;
}

} // namespace

// ---- what the commands share -----------------------------------------------------------

std::string errno_text(int e)
{
    return std::strerror(e);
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

// ---- snapshots: taken, written, loaded -------------------------------------------------

namespace
{

// What the folder's names say before a snapshot is added: names dated ahead of the
// clock, and names of the form whose time is none, are told, since ls then lists them
// after the newest.
void tell_odd_names(const std::string &where, const std::vector<FolderEntry> &entries, long long now,
                    std::vector<std::string> &warnings)
{
    const std::string left =
        ": --keep neither counts nor removes it, and ls lists it after the newest snapshot";
    for (const FolderEntry &e : entries) {
        SnapName n = parse_snapshot_name(e.name);
        if (n.ok && dated_ahead(e.name, now))
            warnings.push_back(where + "/" + e.name + ": dated " + utc_text(n.time) +
                               ", ahead of the clock (now " + utc_text(now) + ")" + left);
        else if (!n.ok && n.form)
            warnings.push_back(where + "/" + e.name + ": has the form of a snapshot name but no real time" +
                               left);
    }
}

// The snapshots of ours that pruning weighs: snapshot names not dated ahead of the
// clock (told by tell_odd_names already), plain files of this user's that start as a
// gzip stream does. False, with w.after_error, when one cannot be looked at.
bool ours_of(int fd, const std::string &snapdir, const std::vector<FolderEntry> &entries, long long now,
             Written &w, std::vector<std::string> &ours)
{
    const std::string where = term_safe(snapdir);
    for (const FolderEntry &e : entries) {
        if (!is_snapshot_name(e.name) || dated_ahead(e.name, now))
            continue;
        std::string why;
        int r = removable_snapshot(fd, e, why);
        if (r < 0) {
            w.after_error = where + "/" + e.name + ": " + why + ": --keep removed nothing";
            return false;
        }
        if (r == 0)
            w.warnings.push_back(where + "/" + e.name + ": left alone by --keep: " + why);
        else
            ours.push_back(e.name);
    }
    return true;
}

// --keep and --keep-days after the snapshot `made`; dry, only what they would remove.
void prune_folder(int fd, const std::string &snapdir, const std::vector<FolderEntry> &entries,
                  const std::string &made, long long now, Pruning prune, bool dry, Written &w)
{
    const std::string where = term_safe(snapdir);
    std::vector<std::string> ours;
    if (!ours_of(fd, snapdir, entries, now, w, ours))
        return;
    KeepPlan plan = plan_keep(ours, made, now, prune.keep, prune.days);
    for (const std::string &name : plan.removed) {
        if (dry || world_ops.unlinkat(fd, name.c_str(), 0) == 0) {
            w.removed.push_back(path_in(snapdir, name));
        } else if (errno != ENOENT) {
            w.after_error = where + "/" + name + ": --keep cannot remove it: " + errno_text(errno);
            break;
        }
    }
    if (!dry && !w.removed.empty() && world_ops.fsync(fd) != 0 && w.after_error.empty())
        w.after_error = where + ": --keep's removals may not be on the disk: " + errno_text(errno);
}

// The newest snapshot of ours, when it holds exactly these members: its name, else "".
// A newest that is damaged is no match, and a new one is written; one that cannot be
// read for a host's failure stops the run (error set).
std::string newest_if_same(int fd, const std::string &where, const std::vector<FolderEntry> &entries,
                           long long now, const std::vector<Member> &members, std::string &error)
{
    std::vector<std::string> names;
    for (const FolderEntry &e : entries)
        if (S_ISREG(e.st.st_mode) && e.st.st_uid == geteuid())
            names.push_back(e.name);
    const std::string newest = newest_snapshot(names, now);
    if (newest.empty())
        return "";
    HostFile f;
    int afd = open_entry_at(fd, newest, f);
    if (afd < 0 && f.state == FILE_UNREADABLE)
        error = where + "/" + newest + ": cannot be read to compare with the world: " + file_state_text(f);
    if (afd < 0)
        return "";
    // Read as far as it holds these members: a first that differs ends the read.
    auto matches = [&members](const Member &m, const char *, size_t n) {
        if (n > 0)
            return true;
        auto it = std::find_if(members.begin(), members.end(),
                               [&m](const Member &o) { return o.index == m.index; });
        return it != members.end() && it->name == m.name && same_bytes(*it, m);
    };
    ArchiveRead r;
    // A size known too large is no snapshot of ours: not read. One whose sum tells other
    // members is not taken apart.
    const int other = f.size <= SNAPSHOT_MAX ? sum_says_other(afd, members) : 1;
    // Libraries that cannot be loaded are no damaged newest: told, and no snapshot.
    std::string missing = other == 0 ? archive_libs_load() : "";
    if (other == 0 && missing.empty())
        r = read_archive_fd(afd, SNAPSHOT_MAX, matches);
    if (!missing.empty()) {
        world_ops.close(afd);
        error = where + "/" + newest + ": cannot be read to compare with the world: " + missing;
        return "";
    }
    std::string failure = other < 0 ? errno_text(errno) : r.read_err != 0 ? errno_text(r.read_err) : "";
    close_checked(afd, failure);
    if (!failure.empty()) {
        error =
            where + "/" + newest + ": cannot be read to compare with the world: cannot be read: " + failure;
        return "";
    }
    return r.ok && same_files(r.members, members) ? newest : "";
}

// The game directory's absolute path, recorded in the archive; "" with error.
std::string origin_dir(const std::string &dir, std::string &error)
{
    char *abs = world_ops.realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (abs == nullptr) {
        error = term_safe(shown_dir(dir)) + ": cannot tell its absolute path: " + errno_text(errno);
        return "";
    }
    std::string path = abs;
    free(abs);
    return path;
}

Written snapshot_or_plan(const std::string &dir, const std::string &snapdir,
                         const std::vector<Member> &members, Pruning prune, std::string_view why, bool dry)
{
    Written w;
    const std::string folder = snapdir.empty() ? default_snapdir(dir) : snapdir;
    const std::string where = term_safe(folder);
    // One clock reading names the snapshot and judges the others' names.
    const long long now = time(nullptr);
    int fd = open_snapshot_folder(folder, !snapdir.empty(), w.error, !dry);
    if (fd < 0) {
        // Dry, a folder not there would be made, and holds nothing yet.
        if (dry && w.error.empty()) {
            w.ok = true;
            w.path = path_in(folder, snapshot_name(now, 0));
        }
        return w;
    }
    std::vector<FolderEntry> entries;
    w.error = tie_to_game(fd, where, dir, !dry);
    if (w.error.empty())
        w.error = list_folder(fd, where, entries);
    std::string made;
    if (w.error.empty()) {
        if (!dry)
            clear_leftovers(fd, where, entries, now, w.warnings);
        tell_odd_names(where, entries, now, w.warnings);
        made = newest_if_same(fd, where, entries, now, members, w.error);
    }
    w.reused = !made.empty();
    Origin origin;
    if (w.error.empty() && !w.reused && !dry) {
        origin.why = why;
        origin.dir = origin_dir(dir, w.error);
    }
    if (!w.error.empty()) {
        world_ops.close(fd);
        return w;
    }
    std::vector<std::string> names;
    for (const FolderEntry &e : entries)
        names.push_back(e.name);
    const int first = next_sequence(names, now);
    auto fill = [&members, &origin](int out) { return write_archive(out, members, origin); };
    auto name = [first, now](int i) { return first + i > MAX_SEQUENCE ? "" : snapshot_name(now, first + i); };
    if (made.empty() && dry)
        made = name(0);
    std::string failure;
    if (made.empty())
        made = write_whole_file(fd, fill, name, failure);
    if (made.empty()) {
        if (failure == NO_FREE_NAME)
            failure = "more than " + std::to_string(MAX_SEQUENCE + 1) + " snapshots in one second";
        w.error = where + ": the snapshot could not be written: " + failure;
        world_ops.close(fd);
        return w;
    }
    w.ok = true;
    w.path = path_in(folder, made);
    if (prune.keep > 0 || prune.days > 0)
        prune_folder(fd, folder, entries, made, now, prune, dry, w);
    if (world_ops.close(fd) != 0 && w.after_error.empty())
        w.after_error = where + ": " + errno_text(errno);
    return w;
}

} // namespace

std::string why_text(const std::string &why)
{
    if (why == WHY_RESET)
        return "before a reset";
    if (why == WHY_HAND)
        return "by hand";
    if (why == WHY_RESTORE)
        return "before a restore";
    return why.empty() ? "why not recorded" : "made for " + quote_bytes(why, 64);
}

bool same_files(const std::vector<Member> &a, const std::vector<Member> &b)
{
    if (a.size() != b.size())
        return false;
    for (const Member &m : a) {
        auto it = std::find_if(b.begin(), b.end(), [&m](const Member &o) { return o.index == m.index; });
        if (it == b.end() || it->name != m.name || !same_bytes(*it, m))
            return false;
    }
    return true;
}

namespace
{

// The files left open to be copied from are closed once the snapshot is made or found:
// one that fails is told, and the snapshot is not taken as sound.
Written closing(const std::string &dir, std::vector<Member> &members, Written w)
{
    std::string failure;
    if (!close_members(dir, members, failure) && w.ok && w.after_error.empty())
        w.after_error = failure;
    return w;
}

} // namespace

Written write_snapshot(const std::string &dir, const std::string &snapdir, std::vector<Member> &members,
                       Pruning prune, std::string_view why)
{
    return closing(dir, members, snapshot_or_plan(dir, snapdir, members, prune, why, false));
}

Written plan_snapshot(const std::string &dir, const std::string &snapdir, std::vector<Member> &members,
                      Pruning prune)
{
    return closing(dir, members, snapshot_or_plan(dir, snapdir, members, prune, WHY_HAND, true));
}

namespace
{

// ---- the snapshot command --------------------------------------------------------------

void snapshot_json(const std::string &dir, const std::vector<Member> &members, const Written &w)
{
    nlohmann::json j{{"command", "snapshot"}};
    put_name(j, "dir", shown_dir(dir));
    put_name(j, "archive", w.path);
    j["written"] = !w.reused;
    j["members"] = members_json(members);
    j["removed"] = w.removed; // our own names, in the folder given
    j["warnings"] = w.warnings;
    if (!w.after_error.empty())
        j["error"] = w.after_error;
    std::cout << json_text(j) << "\n";
}

void snapshot_text(const Written &w)
{
    std::cout << term_safe(w.path) << "\n";
    if (w.reused)
        std::cout << "the game files equal this snapshot, the newest: not written again\n";
    for (const std::string &r : w.removed)
        std::cout << "removed " << term_safe(r) << "\n";
}

} // namespace

int run_snapshot(const std::string &dir, const std::string &snapdir, Pruning prune, bool json)
{
    no_size_signal();
    std::vector<Member> members;
    std::string error;
    if (!take_game_files(dir, members, error, true)) {
        refused("snapshot", json, error + ": no snapshot made");
        return EXIT_TROUBLE;
    }
    // An archive of nothing would count toward --keep as a world.
    if (members.empty()) {
        std::string names;
        for (const GameFile &gf : GAME_FILES)
            names += (names.empty() ? "" : ", ") + std::string(gf.name);
        refused("snapshot", json,
                term_safe(shown_dir(dir)) + ": holds none of the game files (" + names +
                    "): no snapshot made; is it the game directory?");
        return EXIT_TROUBLE;
    }
    Written w = write_snapshot(dir, snapdir, members, prune, WHY_HAND);
    if (!w.ok) {
        refused("snapshot", json, w.error);
        return EXIT_TROUBLE;
    }
    if (json)
        snapshot_json(dir, members, w);
    else
        snapshot_text(w);
    // After the path, so that where both go to one place the path is the first line;
    // only then, so that an output that fails is told with its reason at the end.
    if (!w.warnings.empty() || !w.after_error.empty())
        std::cout << std::flush;
    for (const std::string &warning : w.warnings)
        std::cerr << "sagebrush-world: warning: " << warning << "\n";
    if (!w.after_error.empty()) {
        std::cerr << "sagebrush-world: " << w.after_error << " (the snapshot " << term_safe(w.path)
                  << " is made)\n";
        return EXIT_TROUBLE;
    }
    return EXIT_CLEAN;
}
