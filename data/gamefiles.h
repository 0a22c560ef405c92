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

// Whether a directory entry's name is the game file `name`: the same letters in either
// case (ASCII only), nothing more or less. Both programs find the files by this match.
constexpr bool game_name_matches(std::string_view entry, std::string_view name)
{
    if (entry.size() != name.size())
        return false;
    for (size_t i = 0; i < name.size(); i++) {
        char a = entry[i], b = name[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}
