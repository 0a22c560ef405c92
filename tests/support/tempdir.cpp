// The temporary-directory fixture of the unit tests.
#include "tests/support/tempdir.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "tests/support/files.h"

void InTempDir::SetUp()
{
    // A refused open waits between attempts, and a clock whose last scripted reading
    // stays would make that wait endless: end the test program with a message.
    signal(SIGALRM, [](int) {
        const char m[] = "\nhung: a wait or retry loop never ended\n";
        (void)!write(2, m, sizeof m - 1);
        _exit(1);
    });
    alarm(60);
    hook_reset();
    dir = make_temp_dir();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd = buf;
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void InTempDir::TearDown()
{
    alarm(0);
    hook_reset();
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    rm_tree(dir);
}
