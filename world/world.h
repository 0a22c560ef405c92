// A world as sagebrush-init leaves it: MAP.DAT and POST.DAT taken apart into the
// records of data/, shown, and checked against every property the run guarantees.
#pragma once
#include <string>
#include <vector>

#include "data/records.h"
#include "world/findings.h"

struct World {
    std::vector<TownRec> towns; // the whole records after record 0: towns 1, 2, ...
    std::vector<PostRec> posts; // posts 1, 2, ...
    size_t map_size = 0, post_size = 0;
};

// The whole records of the two files' bytes; a cut-off record at the end is left out.
World world_of(const std::string &map_dat, const std::string &post_dat);

// What a check of the directory's files gives. Each FileBytes-like pair is the DOS code
// (0 read, 2 missing) and the bytes.
struct GameFiles {
    uint16_t dusty_code, players_code, map_code, post_code, list_code;
    std::string dusty, players, map, post, list;
};
std::vector<Finding> check_world(const GameFiles &g);
