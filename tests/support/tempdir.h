// The fixture of the unit tests that work on real files: a fresh directory of their
// own as the current one, the platform hooks back to normal, and a wait that never
// ends turned into a failed test program instead of a hang.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/test/hooks.h"

class InTempDir : public ::testing::Test
{
protected:
    std::string dir, old_cwd;
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir + "/" + name; }
};
