// The names of the five game files, the content of DUSTY.DAT and the size of each
// data file as a run leaves it, in one place.
#pragma once
#include <cstddef>
#include <cstdint>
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

static_assert(MAP_DAT_SIZE == 8585 && POST_DAT_MAX == 4545 && DUSTY_DAT_SIZE == 7 && DUSTY_DAT_MAX == 257);
static_assert(post_dat_size(0) == 0 && post_dat_size(1) == 90);
