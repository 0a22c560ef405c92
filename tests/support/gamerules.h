// The suite's own model of the game's file rules, written independently of the program
// so that the expected files are not computed by the code under test.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/draws.h"
#include "tests/support/files.h"
#include "tests/support/linerules.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

// DUSTY.DAT as every run writes it, whole.
const std::string kDusty = "50000\r\n";

// ---- the town list ---------------------------------------------------------------

// The town list shipped in demo/. Only the test programs are told where the sources are.
#ifdef SB_SOURCE_DIR
inline std::string demo_map_lst()
{
    return read_file(std::string(SB_SOURCE_DIR) + "/demo/MAP.LST");
}
#endif

// ---- the records of MAP.DAT and POST.DAT -------------------------------------------

void put16(std::string &b, int v);
int16_t get16(const std::string &b, size_t at);
int32_t get32(const std::string &b, size_t at);

// A 33-byte name field: the length, the text, zeros to the end.
std::string name_field(const std::string &s);

// What the draws decided for one town.
struct Town {
    int has_post = 0, post_no = 0, toss = 0, post_kind = 0;
};

// The 78 bytes of town t's record that depend on nothing but its six lines.
std::string town_head(const std::vector<std::string> &lines, int t);
// Town t's whole record of 85 bytes.
std::string town_record(const std::vector<std::string> &lines, int t, const Town &w);
// One record of 45 bytes with these three values.
std::string post_record(int v0, int v1, int v2);

// Under a clock frozen at 00:00:00.00 every draw gives its lower bound: town t has post
// t of kind 1, toss 0, and every post value is 1. Record 0, never written, is zeros;
// then the first `towns` towns, or the first `posts` posts.
std::string midnight_map(const std::string &maplst, int towns = 100);
std::string midnight_post(int posts = 100);

// ---- a whole run under a clock that moves ------------------------------------------

// What a whole run writes when its clock readings come from `readings` one after
// another, the last one staying once they run out. Every draw reads the clock twice,
// the reseed before it and the draw's own, and takes its value from the second. A town
// draws its post, then for a post its kind and its three values, then its toss; a town
// without a post keeps the number and kind of the last town that had one.
struct ModelWorld {
    std::string map, post; // MAP.DAT and POST.DAT, whole
    int posts = 0;
    size_t readings = 0; // the clock readings the run took
};
ModelWorld model_world(const std::string &maplst, const std::vector<ClockReading> &readings);

// ---- a run under a clock known only within a span ----------------------------------

// What the draws of a run could give when each of its readings is one of these.
struct Drawable {
    bool post = false, no_post = false; // a town may draw a post; may draw none
    std::set<int> kinds, values, tosses;
};
Drawable drawable(const std::vector<ClockReading> &readings);

// ---- a run of the program ----------------------------------------------------------

// A run in the game directory dir with the time zone fixed; a clock other than "" is
// pinned, or scripted, from outside by the preloaded clock shim. On a terminal the
// steps begin once the question is there: a key typed before it is dropped.
#ifdef SB_CLOCKSHIM
inline ProcOptions game_run(const std::string &dir, const std::string &clock)
{
    ProcOptions o;
    o.dir = dir;
    o.env = {"TZ=UTC0"};
    o.wait_for = kPrompt;
    if (!clock.empty()) {
        o.preload = SB_CLOCKSHIM;
        o.env.push_back("SB_FAKE_CLOCK=" + clock);
    }
    return o;
}
#endif
