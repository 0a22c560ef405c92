// The fixture of the unit tests that work on real files: a fresh directory of their
// own as the current one, the platform hooks back to normal, and a wait that never
// ends turned into a failed test program instead of a hang.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/test/hooks.h"

class InTempDir : public ::testing::Test
{
protected:
    std::string dir, old_cwd;
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir + "/" + name; }
};

// A file's bytes, or "<missing>" when there is no such file.
std::string file_bytes(const std::string &path);

// The INT 21h calls logged since the last clear whose AH is ah.
std::vector<HookCall> calls_of(uint8_t ah);
