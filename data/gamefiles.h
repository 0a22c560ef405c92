// The names of the five game files and the content of DUSTY.DAT, in one place.
#pragma once
#include <string_view>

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
