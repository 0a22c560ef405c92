// The case-blind name match of the DOS file system that the stand-ins keep: the same
// letters in either case (ASCII only), nothing more or less. Pure, and so below both
// programs, which find a game file by this one rule: sagebrush-init through its DOS
// stand-ins (platform/), sagebrush-world through the host's calls (world/).
#pragma once
#include <cstddef>
#include <string_view>

constexpr char name_fold(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool names_match_blind(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (name_fold(a[i]) != name_fold(b[i]))
            return false;
    return true;
}

static_assert(names_match_blind("map.Lst", "MAP.LST") && !names_match_blind("MAP.LS", "MAP.LST") &&
              !names_match_blind("MAP.LS\xd4", "MAP.LST"));
