// A signal that cuts a DOS call's host call short: the program catches SIGINT without
// SA_RESTART, so a blocking open or read sees EINTR, and the file services must take
// the call up again rather than report it as a refusal. A FIFO makes both calls block;
// a second thread sends the signal once the first is inside the host call.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/intr.h"
#include "tests/support/files.h"
#include "tests/support/proc.h"

namespace
{

char name_buf[16];
char data_buf[16];

// Signals handled: each cut a blocked call short.
volatile sig_atomic_t handled;

void on_signal(int)
{
    handled = handled + 1;
}

TEST(PlatformEintr, OpenAndReadCutShortBySignalAreTakenUpAgain)
{
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string fifo = dir + "/PIPE";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    memcpy(name_buf, "PIPE", 5);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    struct sigaction sa = {}, old = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART, as the program's own SIGINT handler
    sigaction(SIGUSR1, &sa, &old);

    pid_t main_tid = static_cast<pid_t>(syscall(SYS_gettid));
    pthread_t main_thread = pthread_self();
    std::thread writer([&] {
        // Into the blocked open, cut short by the signal, and back in it; then let it
        // through with a writer.
        if (!blocked_in(main_tid, SYS_openat)) {
            ADD_FAILURE() << "the open never blocked";
            return;
        }
        pthread_kill(main_thread, SIGUSR1);
        while (handled < 1)
            std::this_thread::yield();
        EXPECT_TRUE(blocked_in(main_tid, SYS_openat)) << "the open was not taken up again";
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            ADD_FAILURE() << "no writer for the FIFO: " << strerror(errno);
            return;
        }
        // Into the blocked read, the same again; then give it its bytes.
        if (blocked_in(main_tid, SYS_read)) {
            pthread_kill(main_thread, SIGUSR1);
            while (handled < 2)
                std::this_thread::yield();
            EXPECT_TRUE(blocked_in(main_tid, SYS_read)) << "the read was not taken up again";
            EXPECT_EQ(write(fd, "AB", 2), 2);
        } else {
            ADD_FAILURE() << "the read never blocked";
        }
        close(fd);
    });

    IntRegs r{};
    FarAddr name = plat_far(name_buf, sizeof name_buf);
    r.ax = reg_ax(DOS_OPEN, DOS_ACCESS_READ);
    r.ds = name.seg;
    r.dx = name.off;
    plat_int21(&r);
    bool open_refused = (r.flags & FLAG_CARRY) != 0;
    EXPECT_FALSE(open_refused) << "code " << r.ax;

    std::string got;
    if (!open_refused) {
        uint16_t handle = r.ax;
        FarAddr data = plat_far(data_buf, sizeof data_buf);
        r = IntRegs{};
        r.ax = reg_ax(DOS_READ);
        r.bx = handle;
        r.cx = 2;
        r.ds = data.seg;
        r.dx = data.off;
        plat_int21(&r);
        EXPECT_FALSE(r.flags & FLAG_CARRY) << "code " << r.ax;
        if (!(r.flags & FLAG_CARRY))
            got.assign(data_buf, r.ax);
        r = IntRegs{};
        r.ax = reg_ax(DOS_CLOSE);
        r.bx = handle;
        plat_int21(&r);
    }
    writer.join();
    EXPECT_EQ(got, "AB");

    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(chdir(here), 0);
    rm_tree(dir);
}

} // namespace
