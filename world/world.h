// A world as sagebrush-init leaves it: MAP.DAT and POST.DAT taken apart into the
// records of data/, shown, and checked against every property the run guarantees.
#pragma once
#include <string>
#include <vector>

#include "data/records.h"
#include "world/findings.h"
#include "world/hostfile.h"
#include "world/townlist.h"

// The most of each file that can matter: beyond it no file is valid.
constexpr size_t MAP_DAT_LIMIT = (TOWN_COUNT + 1) * sizeof(TownRec);
constexpr size_t POST_DAT_LIMIT = (TOWN_COUNT + 1) * sizeof(PostRec);
constexpr size_t DUSTY_DAT_LIMIT = DUSTY_LINE.size() + 2;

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
// "game1" or "." for a message about the directory itself.
std::string dir_shown(const std::string &dir);

// One finding for a file that is not there or cannot be read, or for the directory.
Finding file_finding(const HostFile &f);
Finding dir_finding(const GameFiles &g);

// Every file that was read is checked; each that was not is one finding.
std::vector<Finding> check_world(const GameFiles &g);
