// The snapshots command, and `restore latest`'s look into the folder: what the folder
// holds, read and never written. Each archive is read whole, as a restore would read
// it, so that one listed as whole is one that restores.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>

#include <nlohmann/json.hpp>

#include "world/findings.h"
#include "world/gamecopy.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/jsontext.h"
#include "world/snapfolder.h"
#include "world/snapshot.h"
#include "world/termtext.h"

namespace
{

// Finds a snapshot folder's newest archive by name, or reads its archives one by one and weighs
// each against the game files. Both entry points go through open_folder, which hands back a
// descriptor that the caller must close, and a Folder that tells an error from a folder that is
// merely absent. The listing gathers its rows first and prints after the folder is closed, so that
// trouble with the folder gives one refusal and not half a list. The row printers take the world
// by pointer, null when there is nothing to compare with.
struct Listed {
    std::string name;
    long long time = 0;
    bool ahead = false;
    bool read = false; // whole, as a snapshot archive
    std::string error; // why not
    Origin origin;
    std::vector<Member> members;
};

// With error empty and there false, the folder does not exist. Callers treat that as an empty
// folder, not as a failure.
struct Folder {
    std::string path, error;
    bool there = false;
    std::vector<FolderEntry> entries;
};

// The folder, opened as a snapshot run would open it but never made nor tied.
Folder open_folder(const std::string &dir, const std::string &snapdir, int &fd)
{
    Folder f;
    f.path = snapdir.empty() ? default_snapdir(dir) : snapdir;
    const std::string where = term_safe(f.path);
    // The raw path is opened; the escaped one serves messages. The second argument tells whether
    // the user named the folder or it is the default.
    fd = open_snapshot_folder(f.path, !snapdir.empty(), f.error, false);
    if (fd < 0)
        return f;
    // From here fd stays open even when the tie or the listing fails, so callers close it by
    // testing fd, not error.
    f.there = true;
    f.error = tie_to_game(fd, where, dir, false);
    if (f.error.empty())
        f.error = list_folder(fd, where, f.entries);
    return f;
}

} // namespace

// Goes by the names alone: no archive is opened here, so the path returned may be of one that a
// restore then finds damaged. On success error is left as it was.
std::string latest_snapshot(const std::string &dir, const std::string &snapdir, std::string &error)
{
    int fd = -1;
    Folder f = open_folder(dir, snapdir, fd);
    // A failed close counts as a failure too, but does not replace an earlier error, which tells
    // more.
    if (fd >= 0 && world_ops.close(fd) != 0 && f.error.empty())
        f.error = term_safe(f.path) + ": " + errno_text(errno);
    if (!f.error.empty()) {
        error = f.error;
        return "";
    }
    std::vector<std::string> names;
    // A directory, say, that bears a snapshot's name must not be picked as the latest.
    for (const FolderEntry &e : f.entries)
        if (S_ISREG(e.st.st_mode))
            names.push_back(e.name);
    const std::string newest = newest_snapshot(names, time(nullptr));
    if (newest.empty())
        error = term_safe(f.path) + ": " + (f.there ? "holds no snapshot" : "no such folder") +
                ", so there is no latest to restore";
    // The path goes back unescaped, since it is for opening; only the messages above use the
    // escaped form.
    return newest.empty() ? "" : path_in(f.path, newest);
}

namespace
{

nlohmann::json listed_json(const Listed &l, const std::vector<Member> *world)
{
    nlohmann::json j;
    put_name(j, "name", l.name);
    j["time"] = utc_text(l.time);
    j["ahead_of_clock"] = l.ahead;
    // An archive that was not read whole ends here: its object has error, and the keys why, from,
    // files and equals_world are absent, not null.
    if (!l.read) {
        j["error"] = l.error;
        return j;
    }
    j["why"] = l.origin.why.empty() ? nlohmann::json(nullptr) : nlohmann::json(term_safe(l.origin.why));
    if (l.origin.dir.empty())
        j["from"] = nullptr;
    else
        put_name(j, "from", l.origin.dir);
    nlohmann::json files = nlohmann::json::array();
    for (const Member &m : l.members)
        files.push_back(name_and_size(m.name, member_size(m)));
    j["files"] = files;
    // Null means not compared, which a reader must keep apart from false, compared and different.
    j["equals_world"] =
        world == nullptr ? nlohmann::json(nullptr) : nlohmann::json(same_files(l.members, *world));
    return j;
}

void listed_text(const Listed &l, const std::vector<Member> *world)
{
    std::cout << term_safe(l.name) << "  " << utc_text(l.time);
    if (l.ahead)
        std::cout << " (ahead of the clock)";
    if (!l.read) {
        std::cout << "  cannot be read: " << l.error << "\n";
        return;
    }
    std::cout << "  " << why_text(l.origin.why);
    if (world != nullptr)
        std::cout << (same_files(l.members, *world) ? "  equals the world" : "  differs from the world");
    std::cout << "\n  ";
    if (!l.origin.dir.empty())
        std::cout << "from " << term_safe(l.origin.dir) << ": ";
    // Two members of 1 and 20 bytes come out as "a 1 byte, b 20 bytes".
    for (size_t i = 0; i < l.members.size(); i++)
        std::cout << (i == 0 ? "" : ", ") << term_safe(l.members[i].name) << " " << member_size(l.members[i])
                  << (member_size(l.members[i]) == 1 ? " byte" : " bytes");
    std::cout << "\n";
}

} // namespace

int run_snapshots(const std::string &dir, const std::string &snapdir, bool json)
{
    int fd = -1;
    Folder f = open_folder(dir, snapdir, fd);
    const std::string where = term_safe(f.path);
    std::vector<Listed> list;
    const long long now = time(nullptr);
    std::sort(f.entries.begin(), f.entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    for (const FolderEntry &e : f.entries) {
        SnapName n = parse_snapshot_name(e.name);
        // An error from open_folder stops the loop before any archive is opened; one set further
        // down ends it by its own break.
        if (!f.error.empty())
            break;
        // Other files in the folder are passed over without a word.
        if (!n.ok)
            continue;
        Listed l;
        l.name = e.name;
        l.time = n.time;
        l.ahead = dated_ahead(e.name, now);
        HostFile h;
        int afd = open_entry_at(fd, e.name, h);
        ArchiveRead r = read_opened_archive(afd, h);
        // An archive that cannot be read at all fails the whole command, while one that was read
        // but is not a whole snapshot becomes a row with its error.
        if (h.state == FILE_UNREADABLE) {
            f.error = where + "/" + term_safe(e.name) + ": " + file_state_text(h);
            break;
        }
        l.read = r.ok;
        // The most basic cause wins: first the state of the file, then its size, then what the
        // archive reader found.
        l.error = h.state != FILE_READ ? file_state_text(h)
                  : h.size > SNAPSHOT_MAX || r.too_large
                      ? "more than " + std::to_string(SNAPSHOT_MAX) + " bytes, more than a snapshot holds"
                      : r.error;
        l.origin = r.origin;
        l.members = std::move(r.members);
        if (l.read || h.state != FILE_MISSING) // gone since the listing: nothing to tell
            list.push_back(std::move(l));
    }
    if (fd >= 0 && world_ops.close(fd) != 0 && f.error.empty())
        f.error = where + ": " + errno_text(errno);
    // Nothing has been printed yet, so the refusal stands alone. A missing folder has no error and
    // goes on to an empty list.
    if (!f.error.empty()) {
        refused("snapshots", json, f.error);
        return EXIT_TROUBLE;
    }
    // The world they are weighed against; one that cannot be taken whole is told, the
    // list given without that column, and the exit is 2 as for any file not read.
    std::vector<Member> world;
    std::string why_not;
    const bool have_world = take_game_files(dir, world, why_not);
    int damaged = 0;
    for (const Listed &l : list)
        damaged += l.read ? 0 : 1;
    if (json) {
        nlohmann::json j{{"command", "snapshots"}};
        put_name(j, "dir", shown_dir(dir));
        put_name(j, "folder", f.path);
        nlohmann::json a = nlohmann::json::array();
        for (const Listed &l : list)
            a.push_back(listed_json(l, have_world ? &world : nullptr));
        j["snapshots"] = a;
        j["world_error"] = have_world ? nlohmann::json(nullptr) : nlohmann::json(why_not);
        std::cout << json_text(j) << "\n";
    } else {
        for (const Listed &l : list)
            listed_text(l, have_world ? &world : nullptr);
        const size_t n = list.size();
        // Gives "no snapshots in", "1 snapshot in" or "2 snapshots in".
        std::cout << (n == 0 ? "no" : std::to_string(n)) << (n == 1 ? " snapshot in " : " snapshots in ")
                  << where << (f.there ? "" : " (no such folder)") << "\n";
    }
    // Puts the list out ahead of the notes on stderr when both go to one terminal.
    if (!have_world || damaged > 0)
        std::cout << std::flush;
    if (!have_world)
        std::cerr << "sagebrush-world: " << why_not << ": the snapshots are not compared with the world\n";
    if (damaged > 0)
        std::cerr << "sagebrush-world: " << damaged << (damaged == 1 ? " snapshot" : " snapshots") << " in "
                  << where << " cannot be read\n";
    // The world not being taken outranks damaged snapshots: one damaged of three gives EXIT_FOUND,
    // but EXIT_TROUBLE if the world could not be taken either.
    return !have_world ? EXIT_TROUBLE : damaged > 0 ? EXIT_FOUND : EXIT_CLEAN;
}
