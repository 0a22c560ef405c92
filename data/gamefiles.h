// The five game files, the content of DUSTY.DAT and the size of each data file as a
// run leaves it, in one place; GAME_FILES is the one list of the five.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "data/pstr.h"
#include "data/records.h"

constexpr std::string_view MAP_LST_NAME = "MAP.LST";
constexpr std::string_view MAP_DAT_NAME = "MAP.DAT";
constexpr std::string_view POST_DAT_NAME = "POST.DAT";
constexpr std::string_view DUSTY_DAT_NAME = "DUSTY.DAT";
constexpr std::string_view PLAYERS_DAT_NAME = "PLAYERS.DAT";

// DUSTY.DAT is this one line, written with a CR LF end.
constexpr std::string_view DUSTY_LINE = "50000";

constexpr int TOWN_COUNT = 100;
constexpr int LINES_PER_TOWN = 6;
constexpr int WINDOW_RECORDS = 50;

// MAP.DAT: record 0, then one town record for each town.
constexpr size_t MAP_DAT_SIZE = (TOWN_COUNT + 1) * sizeof(TownRec);
// POST.DAT: record 0, then one post record for each of the posts, numbered 1 to P in
// town order; no file content at all when no town has a post.
constexpr uint64_t post_dat_size(uint64_t posts)
{
    return posts == 0 ? 0 : (posts + 1) * sizeof(PostRec);
}
constexpr size_t POST_DAT_MAX = post_dat_size(TOWN_COUNT);
// Whether size is that of a POST.DAT of some number of posts.
constexpr bool post_dat_size_valid(uint64_t size)
{
    return size == 0 || (size % sizeof(PostRec) == 0 && size > sizeof(PostRec) && size <= POST_DAT_MAX);
}
// DUSTY.DAT: its line and CR LF.
constexpr size_t DUSTY_DAT_SIZE = DUSTY_LINE.size() + 2;
// The most DUSTY.DAT can hold once the game has rewritten it: one text line of at
// most 255 characters, and CR LF.
constexpr size_t DUSTY_DAT_MAX = sizeof(PStr<255>::ch) + 2;

// The most each file can validly hold once the game has played on it, which snapshot,
// restore and diff take; MAP.LST and PLAYERS.DAT 16 MiB, far above any town list or
// player file of a game of 100 towns.
constexpr size_t MAP_LST_MAX = size_t{16} << 20;
constexpr size_t PLAYERS_DAT_MAX = size_t{16} << 20;

// One game file: its name, the most of it that the checks read (all that a run leaves
// in it that they look at; 0 for the player file, of which only the size is told, and
// for the town list, which is read as a stream), and the tool's bound on a copy of it.
struct GameFile {
    std::string_view name;
    size_t checked;
    size_t bound;
};

// The five, in the order snapshots hold them. A new file is one line here; the
// indices below name those that the tool takes by name.
constexpr GameFile GAME_FILES[] = {
    {MAP_LST_NAME, 0, MAP_LST_MAX},
    {MAP_DAT_NAME, MAP_DAT_SIZE, MAP_DAT_SIZE},
    {POST_DAT_NAME, POST_DAT_MAX, POST_DAT_MAX},
    {DUSTY_DAT_NAME, DUSTY_DAT_SIZE, DUSTY_DAT_MAX},
    {PLAYERS_DAT_NAME, 0, PLAYERS_DAT_MAX},
};
constexpr int GAME_FILE_COUNT = static_cast<int>(std::size(GAME_FILES));
enum GameFileIndex { GF_MAP_LST, GF_MAP_DAT, GF_POST_DAT, GF_DUSTY_DAT, GF_PLAYERS_DAT };
static_assert(GAME_FILES[GF_MAP_LST].name == MAP_LST_NAME && GAME_FILES[GF_MAP_DAT].name == MAP_DAT_NAME &&
              GAME_FILES[GF_POST_DAT].name == POST_DAT_NAME &&
              GAME_FILES[GF_DUSTY_DAT].name == DUSTY_DAT_NAME &&
              GAME_FILES[GF_PLAYERS_DAT].name == PLAYERS_DAT_NAME);

static_assert(MAP_DAT_SIZE == 8585 && POST_DAT_MAX == 4545 && DUSTY_DAT_SIZE == 7 && DUSTY_DAT_MAX == 257);
static_assert(post_dat_size(0) == 0 && post_dat_size(1) == 90);
