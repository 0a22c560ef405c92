// What the operator sees while the run waits in a file call: the screen's lines are
// held over the calls that cannot wait, but every line written before one that may
// wait is on the screen during it. The town list here is a FIFO that no one writes
// until the test has seen the answer's line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/gamedir.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

namespace
{

using Clock = std::chrono::steady_clock;

class ScreenBeforeWaits : public GameDir
{
};

TEST_F(ScreenBeforeWaits, TheAnswerIsShownWhileTheTownListsOpenWaits)
{
    ASSERT_EQ(mkfifo(path("MAP.LST").c_str(), 0644), 0);
    const std::string list = demo_map_lst();
    std::atomic<bool> shown{false};
    std::thread feeder([&] {
        // Only once the line is seen: the open goes on waiting until then.
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
        while (!shown && Clock::now() < deadline)
            usleep(2000);
        if (!shown)
            return;
        int fd = -1;
        while (fd < 0 && Clock::now() < deadline)
            fd = open(path("MAP.LST").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        fcntl(fd, F_SETFL, 0);
        EXPECT_EQ(write(fd, list.data(), list.size()), static_cast<ssize_t>(list.size()));
        close(fd);
    });
    ProcOptions o = run_options("00:00:00.00");
    o.timeout_ms = 10000;
    ProcResult r = run_pty(o, {{.keys = "y", .wait_for = kPrompt},
                               {.wait_for = "yes",
                                .until = [](pid_t p) { return sits_in(p, SYS_openat); },
                                .then = [&] { shown = true; }}});
    feeder.join();
    EXPECT_EQ(r.steps_taken, 2u) << "the answer's line was not on the screen during the wait:\n" << r.out;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(file("DUSTY.DAT"), kDusty);
}

} // namespace
