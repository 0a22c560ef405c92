// A game directory loaded: each game file found by the init program's name match and
// read up to what the checks look at, MAP.LST as a stream, the directory's own trouble
// told once.
#include "world/gamedir.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "world/host.h"
#include "world/termtext.h"

// Finds and reads a game directory's files into GameFiles, and cuts the bytes of MAP.DAT and
// POST.DAT into records. load_game_dir comes first and world_in then works on what it left;
// failures stay as states and errno values until file_finding or dir_finding words them.
World world_of(const std::string &map_dat, const std::string &post_dat)
{
    World w;
    w.map_size = map_dat.size();
    w.post_size = post_dat.size();
    // Starting one record in skips record 0, so towns[0] is town 1. A file of three and a half
    // records gives two towns: the half fails the length test.
    for (size_t at = sizeof(TownRec); at + sizeof(TownRec) <= map_dat.size() && w.towns.size() < TOWN_COUNT;
         at += sizeof(TownRec)) {
        TownRec t;
        memcpy(&t, map_dat.data() + at, sizeof t);
        w.towns.push_back(t);
    }
    for (size_t at = sizeof(PostRec); at + sizeof(PostRec) <= post_dat.size() && w.posts.size() < TOWN_COUNT;
         at += sizeof(PostRec)) {
        PostRec p;
        memcpy(&p, post_dat.data() + at, sizeof p);
        w.posts.push_back(p);
    }
    return w;
}

World world_in(const GameFiles &g)
{
    const HostFile &map = g.file[GF_MAP_DAT], &post = g.file[GF_POST_DAT];
    World w = world_of(map.bytes, post.bytes);
    // The bytes may stop at the bound given to read_host_file, so the sizes come from the files
    // themselves.
    w.map_size = map.size;
    w.post_size = post.size;
    return w;
}

void load_game_dir(GameFiles &g, const std::string &dir, bool read_list)
{
    // Clears whatever an earlier load left in g.
    g = GameFiles{};
    g.dir = dir;
    struct stat st;
    if (host_stat(dir.empty() ? "." : dir.c_str(), &st) != 0)
        g.dir_err = errno;
    else if (!S_ISDIR(st.st_mode))
        g.dir_err = ENOTDIR;
    if (g.dir_err != 0)
        return;
    for (int i = 0; i < GAME_FILE_COUNT; i++) {
        int err = 0;
        std::string path = find_game_file(dir, GAME_FILES[i].name, &err);
        // A failed lookup is put down to the directory and ends the load; the files after it keep
        // their default state.
        if (err != 0) {
            g.dir_err = err;
            return;
        }
        HostFile &f = g.file[i];
        if (i != GF_MAP_LST) {
            f = read_host_file(path, GAME_FILES[i].checked);
            continue;
        }
        int fd = open_host_file(path, f);
        if (fd < 0)
            continue;
        if (!read_list) {
            if (world_ops.close(fd) != 0) {
                f.state = FILE_UNREADABLE;
                f.err = errno;
            }
            continue;
        }
        err = read_town_list_fd(g.town_list, fd, path, shell_quoted(path));
        // An error from the read is kept over one from the close, being the earlier cause.
        if (world_ops.close(fd) != 0 && err == 0)
            err = errno;
        // The state must leave FILE_READ here, as callers take town_list as filled by it.
        if (err != 0) {
            f.state = FILE_UNREADABLE;
            f.err = err;
        }
    }
}

// Meant for a file that was not read: the state is not checked, and any but FILE_MISSING gives
// F_UNREADABLE.
Finding file_finding(const HostFile &f, FindingCode when_missing)
{
    return make_finding(f.state == FILE_MISSING ? when_missing : F_UNREADABLE, f.path, file_state_text(f));
}

Finding dir_finding(const GameFiles &g)
{
    return make_finding(F_UNREADABLE, shown_dir(g.dir),
                        g.dir_err == ENOENT    ? "no such directory"
                        : g.dir_err == ENOTDIR ? "not a directory"
                                               : std::string("cannot be read: ") + std::strerror(g.dir_err));
}
