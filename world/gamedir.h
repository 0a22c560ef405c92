// A game directory loaded: its five files found as sagebrush-init finds them and read
// as far as the checks look, and MAP.DAT and POST.DAT taken apart into the records of
// data/. What is made of them (checked, shown) is the callers'.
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

// A game directory's five files, each in its place in GAME_FILES, found as
// sagebrush-init finds it and read as far as can matter. The town list, which may be of
// any length, is read as a stream into town_list; its HostFile holds no bytes.
struct GameFiles {
    std::string dir; // as given ("" for the current directory)
    int dir_err = 0; // errno when the directory is not there or cannot be listed
    HostFile file[GAME_FILE_COUNT];
    TownList town_list; // when file[GF_MAP_LST].state is FILE_READ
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
