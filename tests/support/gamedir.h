// The fixture of the end-to-end tests: a fresh game directory of the test's own for the
// real program to run in, with what a test puts in it before the run (the town list,
// stale data files, things of the operator's own) and a look at what the run left.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/proc.h"

// Only the test programs are told where the sources and the clock shim are.
#if !defined(SB_SOURCE_DIR) || !defined(SB_CLOCKSHIM)
#error "the game-directory fixture is for the test programs"
#endif

// What the data files held before the run: each unlike what a run writes, and longer,
// so that a file written over but not emptied first shows.
const std::string kStaleDusty = "1234567890\r\n";
const std::string kStalePlayers(3000, 'p');
const std::string kStaleMap(9000, 'm');
const std::string kStalePost(5000, 'o');
// The operator's own, which no run may touch.
const std::string kSentinel = "keep me\r\n";
const std::string kSavedPost = "a saved post file";

// Public, so that the rows of a table may act on the directory through the fixture.
class GameDir : public ::testing::Test
{
public:
    std::string dir;

    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { rm_tree(dir); }

    // An empty directory in place of the one a row of a table has used.
    void fresh()
    {
        rm_tree(dir);
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }
    // A file's bytes ("" when it is missing or not a file).
    std::string file(const std::string &name) const { return read_file(path(name)); }
    void put(const std::string &name, const std::string &bytes) const { write_file(path(name), bytes); }
    // That the run emptied a file: it is there, a plain file (or a link to one), of 0
    // bytes. file(name) == "" alone would pass a file removed or a folder too.
    ::testing::AssertionResult emptied(const std::string &name) const
    {
        struct stat st;
        if (stat(path(name).c_str(), &st) != 0)
            return ::testing::AssertionFailure() << name << " is missing";
        if (!S_ISREG(st.st_mode))
            return ::testing::AssertionFailure() << name << " is not a plain file";
        if (st.st_size != 0)
            return ::testing::AssertionFailure() << name << " holds " << st.st_size << " bytes";
        return ::testing::AssertionSuccess();
    }

    void write_map_lst(const std::string &bytes = demo_map_lst()) const { put("MAP.LST", bytes); }

    // The four data files, stale; written again over whatever stands there.
    void stale_files() const
    {
        put("DUSTY.DAT", kStaleDusty);
        put("PLAYERS.DAT", kStalePlayers);
        put("MAP.DAT", kStaleMap);
        put("POST.DAT", kStalePost);
    }

    // A file and a folder of the operator's own beside the game's files.
    void sentinel() const
    {
        put("SENTINEL.TXT", kSentinel);
        ASSERT_TRUE(mkdir(path("SAVES").c_str(), 0755) == 0 || errno == EEXIST) << path("SAVES");
        put("SAVES/POST.DAT", kSavedPost);
    }

    // A game in play: the demo town list, stale data files and the operator's own.
    void game()
    {
        write_map_lst();
        stale_files();
        sentinel();
    }

    // Every entry in the directory: names, kinds, modes, owners, contents, change times.
    DirState snap() const { return dir_state(dir); }

    // A run of the real program here, its clock pinned or scripted unless clock is "".
    ProcOptions run_options(const std::string &clock) const { return game_run(dir, clock); }
};
