// The game's record layouts, byte for byte as the game's other programs read them:
// the 85-byte town record of MAP.DAT and the 45-byte post record of POST.DAT.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/pstr.h"

static_assert(std::endian::native == std::endian::little, "records are stored as they lie in memory");

#pragma pack(push, 1)
struct TownRec {
    int16_t MapValues[6];
    PStr<32> NameA;
    PStr<32> NameB;
    uint8_t HasPost;
    int16_t PostNo;
    uint8_t Spare;
    uint8_t Toss;
    int16_t PostKind;
};

struct PostRec {
    PStr<32> PostName;
    int32_t PostValues[3];
};
#pragma pack(pop)

// The names a run stores: NAME_UNKNOWN in NameA and PostName, NAME_KID in NameB.
constexpr std::string_view NAME_UNKNOWN = "Unknown";
constexpr std::string_view NAME_KID = "Dusty The Kid";

static_assert(sizeof(TownRec) == 85);
static_assert(offsetof(TownRec, MapValues) == 0);
static_assert(offsetof(TownRec, NameA) == 12);
static_assert(offsetof(TownRec, NameB) == 45);
static_assert(offsetof(TownRec, HasPost) == 78);
static_assert(offsetof(TownRec, PostNo) == 79);
static_assert(offsetof(TownRec, Spare) == 81);
static_assert(offsetof(TownRec, Toss) == 82);
static_assert(offsetof(TownRec, PostKind) == 83);

static_assert(sizeof(PostRec) == 45);
static_assert(offsetof(PostRec, PostName) == 0);
static_assert(offsetof(PostRec, PostValues) == 33);
