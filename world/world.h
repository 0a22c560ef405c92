// A world as sagebrush-init leaves it: MAP.DAT and POST.DAT taken apart into the
// records of data/, shown, and checked against every property the run guarantees.
#pragma once
#include <string>
#include <vector>

#include "data/gamefiles.h"
#include "data/records.h"
#include "world/findings.h"
#include "world/hostfile.h"
#include "world/townlist.h"

struct World {
    std::vector<TownRec> towns; // the whole records after record 0: towns 1 to 100 at most
    std::vector<PostRec> posts; // posts 1 to 100 at most
    uint64_t map_size = 0, post_size = 0;
};

// The whole records of the two files' bytes; a cut-off record at the end is left out.
// The sizes are the bytes' own; a caller that read only part of a file sets them.
World world_of(const std::string &map_dat, const std::string &post_dat);

// A game directory's five files, each found as sagebrush-init finds it and read as far
// as can matter. The town list, which may be of any length, is read as a stream into
// town_list; its HostFile holds no bytes.
struct GameFiles {
    std::string dir; // as given ("" for the current directory)
    int dir_err = 0; // errno when the directory is not there or cannot be listed
    HostFile dusty, players, map, post, list;
    TownList town_list; // when list.state is FILE_READ
};
// The directory's files; read_list false leaves MAP.LST found but unread.
void load_game_dir(GameFiles &g, const std::string &dir, bool read_list);

// The whole records of the directory's MAP.DAT and POST.DAT, with the files' sizes.
World world_in(const GameFiles &g);

// One finding for a file that is not there or cannot be read, or for the directory.
// check goes on without a file that is not there, told as `missing`; lint and show,
// which have nothing to tell without theirs, pass F_UNREADABLE.
Finding file_finding(const HostFile &f, FindingCode when_missing = F_MISSING);
Finding dir_finding(const GameFiles &g);

// Every file that was read is checked; each that was not is one finding.
std::vector<Finding> check_world(const GameFiles &g);

// What show tells of a world: its records, the town of each post, what it counts, and
// why a file is shown in part or not at all.
struct Summary {
    World world;
    bool have_map = false;  // MAP.DAT was read
    std::vector<int> owner; // owner[p]: the first town that has post p, 0 for none
    int posts = 0, tosses = 0;
    std::vector<Finding> findings;
};
// only is the one town asked for, 0 for all.
Summary summarise(const GameFiles &g, int only);
