// The fixture of the tests that call the world tool's own functions in this process under
// its host hooks (world/test/hooks.h): a scratch directory `top` with the game directory
// `game` in it, the archive libraries loaded before any call is counted (they are loaded
// once a process, so that every run makes the same calls), and the game files read back
// as a world is told by.
#pragma once
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tests/support/files.h"
#include "world/archivelibs.h"
#include "world/test/hooks.h"

class HookedWorld : public ::testing::Test
{
protected:
    std::string top, game;
    // False for a test that counts the loading's own calls.
    virtual bool libs_loaded_first() const { return true; }
    void SetUp() override
    {
        top = make_temp_dir();
        ASSERT_FALSE(top.empty());
        game = top + "/game";
        if (libs_loaded_first()) {
            ASSERT_EQ(archive_libs_load(), "");
            ASSERT_EQ(digest_lib_load(), "");
        }
        whook_reset();
    }
    void TearDown() override
    {
        whook_reset();
        rm_tree(top);
    }
    // Names, kinds, modes and bytes (a restore writes new files, so their times are the
    // restore's); the snapshot folder left out.
    static DirState game_files(const std::string &dir)
    {
        DirState s = dir_state(dir);
        for (auto it = s.begin(); it != s.end();) {
            it->second.mtime_ns = it->second.ctime_ns = 0;
            it = it->first.rfind("snapshots", 0) == 0 ? s.erase(it) : std::next(it);
        }
        return s;
    }
    DirState game_files() const { return game_files(game); }
};
