// Interruptions of the real program on a terminal: SIGINT, SIGTERM and SIGHUP at the
// question, in the pause between two tries of a refused open, in the middle of the
// town loop and in a file call that waits; SIGCONT over and over; and a second run
// that finds the game directory taken. SIGINT ends the program as Ctrl-Break does, the
// other two as their default would; every time the terminal gets its modes and
// colours back, and the files are left as far as the run had taken them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

namespace
{

const std::string kReset = "\x1b[0m";

struct Sig {
    int number;
    const char *name;
};
const Sig kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// The programs under test, found by their working directory: the game directory is a
// fresh temporary one, so nothing else stands in it.
std::vector<pid_t> programs_in(const std::string &dir)
{
    std::vector<pid_t> found;
    DIR *d = opendir("/proc");
    if (!d)
        return found;
    while (dirent *e = readdir(d)) {
        char *end;
        long pid = strtol(e->d_name, &end, 10);
        if (*end || pid <= 0 || pid == getpid())
            continue;
        char link[4096];
        std::string cwd = std::string("/proc/") + e->d_name + "/cwd";
        ssize_t n = readlink(cwd.c_str(), link, sizeof link);
        if (n > 0 && std::string(link, static_cast<size_t>(n)) == dir)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(d);
    return found;
}

pid_t program_in(const std::string &dir)
{
    std::vector<pid_t> found = programs_in(dir);
    return found.empty() ? -1 : found.front();
}

// Whether process pid has a descriptor open on target (a path links resolve to).
bool holds_open(pid_t pid, const std::string &target)
{
    if (pid <= 0)
        return false;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        char link[4096];
        ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link);
        found = found || (n > 0 && std::string(link, static_cast<size_t>(n)) == target);
    }
    closedir(d);
    return found;
}

using Clock = std::chrono::steady_clock;

bool before(Clock::time_point deadline)
{
    return Clock::now() < deadline;
}

// The writing end of a FIFO town list, once the program has opened it for reading:
// without a reader a FIFO will not open for writing without blocking. The descriptor
// is made blocking again; -1 when the program has not opened it by the deadline.
int fifo_writer(const std::string &fifo, Clock::time_point deadline)
{
    int fd = -1;
    while (fd < 0 && before(deadline)) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            usleep(2000);
    }
    if (fd >= 0)
        fcntl(fd, F_SETFL, 0);
    return fd;
}

// A game in play (the fixture's), which each test then breaks as it needs.
class Signals : public GameDir
{
protected:
    void SetUp() override
    {
        GameDir::SetUp();
        game();
    }
    ProcOptions options(const std::string &clock) const
    {
        ProcOptions o = run_options(clock);
        o.timeout_ms = 20000;
        return o;
    }
    // An interactive bash on the terminal, with job control, and the line that runs
    // the program from it: env changes to the game directory and becomes the program,
    // so that the shell itself is never the one found there.
    ProcOptions under_bash() const
    {
        ProcOptions o = options("");
        o.program = "/bin/bash";
        o.args = {"--norc"}; // nor the system's, whose PS1 would be another
        o.dir = "/";
        o.env.push_back("HOME=/nonexistent"); // no start-up file of the user's
        o.env.push_back("HISTFILE=/dev/null");
        o.env.push_back("PS1=$ ");
        o.wait_for = "$ ";
        return o;
    }
    std::string program_line() const { return std::string("env -C '") + dir + "' " + SB_PROGRAM + "\r"; }
    // The program (not the shell above it) sits in its wait for a key.
    bool program_waits_for_a_key() const
    {
        pid_t p = program_in(dir);
        return p > 0 && sits_in(p, SYS_ppoll);
    }
};

// The program sits in the pause between two tries of an open.
bool pauses(pid_t p)
{
    return sits_in(p, SYS_clock_nanosleep);
}

// A signal sent once the program waits at the question for a key.
ProcStep at_question(int signal)
{
    return {.signal = signal, .until = [](pid_t p) { return sits_in(p, SYS_ppoll); }};
}

// How each signal ends the program, and the terminal as it must be left.
void check_end(const ProcResult &r, const Sig &s)
{
    ASSERT_FALSE(r.timed_out) << r.out;
    if (s.number == SIGINT) {
        EXPECT_EQ(r.exit_code, 255) << r.out;
        EXPECT_EQ(r.term_signal, 0);
        // "^C" and CR LF (which the terminal shows as CR CR LF), then the colours reset.
        EXPECT_TRUE(r.out.ends_with("^C\r\r\n" + kReset)) << r.out;
    } else {
        EXPECT_EQ(r.term_signal, s.number) << "ended by the signal itself: " << r.out;
        EXPECT_EQ(r.exit_code, -1);
        EXPECT_TRUE(r.out.ends_with(kReset)) << r.out;
    }
    EXPECT_TRUE(r.termios_same) << "the terminal's modes are back";
}

TEST_F(Signals, AtThePromptNothingIsTouched)
{
    for (const Sig &s : kSignals) {
        SCOPED_TRACE(s.name);
        auto was = snap();
        ProcResult r = run_pty(options(""), {at_question(s.number)});
        check_end(r, s);
        std::string prompt_line;
        std::vector<std::string> rest = after_prompt(r.out, kPrompt, &prompt_line);
        EXPECT_EQ(prompt_line, kPrompt + (s.number == SIGINT ? "^C" : "")) << r.out;
        EXPECT_TRUE(rest.empty()) << r.out;
        EXPECT_EQ(snap(), was);
    }
}

// Ctrl-Z and Ctrl-\\ at the question, under a job-control shell, are keys like any
// other: the program neither stops nor quits, and the n typed next answers it; what
// is typed after that is the shell's (an echo that shows 42).
TEST_F(Signals, CtrlZAndCtrlBackslashDoNothingAtTheQuestion)
{
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "no /bin/bash";
    for (const char *key : {"\x1a", "\x1c"}) {
        SCOPED_TRACE(key[0] == 0x1a ? "Ctrl-Z" : "Ctrl-\\");
        auto was = snap();
        auto waits = [this](pid_t) { return program_waits_for_a_key(); };
        ProcResult r = run_pty(under_bash(), {{.keys = program_line()},
                                              {.keys = key, .wait_for = kPrompt, .until = waits},
                                              {.keys = "n", .after_read = true, .until = waits},
                                              {.keys = "echo DONE$((6*7))\r", .wait_for = "no\r"},
                                              {.keys = "exit\r", .wait_for = "DONE42"}});
        ASSERT_FALSE(r.timed_out) << r.out;
        EXPECT_EQ(r.steps_taken, 5u) << r.out;
        std::string prompt_line;
        after_prompt(r.out, kPrompt, &prompt_line);
        EXPECT_EQ(prompt_line, kPrompt + "no") << r.out;
        EXPECT_NE(r.out.find("DONE42"), std::string::npos) << r.out;
        EXPECT_EQ(snap(), was);
    }
}

// Every other signal that ends a process by default ends this one too, but only
// after the terminal has its modes and colours back.
TEST_F(Signals, EndingSignalsRestoreTheTerminal)
{
    const Sig others[] = {{SIGQUIT, "SIGQUIT"}, {SIGXCPU, "SIGXCPU"}, {SIGUSR1, "SIGUSR1"},
                          {SIGALRM, "SIGALRM"}, {SIGPWR, "SIGPWR"},   {SIGSYS, "SIGSYS"}};
    for (const Sig &s : others) {
        SCOPED_TRACE(s.name);
        ProcOptions o = options("");
        o.no_core = true;
        ProcResult r = run_pty(o, {at_question(s.number)});
        check_end(r, s);
    }
}

// Under a job-control shell: the program stopped at the question (SIGSTOP from
// outside) and brought back with fg, while the shell has put its own line mode on the
// terminal meanwhile. The program takes its modes again: the key n, with no Enter
// after it, is read at once and not echoed, and answers; what is typed after it is
// the shell's (an echo that shows 42). The shell's stty -g before and after the
// program are the same: the terminal was put back at its end. Left in the shell's
// modes, the program would see no key until an Enter, and the n would be echoed.
// (bash itself gives a job back the modes it stopped in; the next test is a shell
// that does not.)
TEST_F(Signals, StoppedAndBroughtBackUnderAShellTheKeysAreRawAgain)
{
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "no /bin/bash";
    auto was = snap();
    auto stop_program = [this](pid_t) {
        pid_t p = program_in(dir);
        return p > 0 && sits_in(p, SYS_ppoll) && kill(p, SIGSTOP) == 0;
    };
    auto stopped = [this](pid_t) {
        pid_t p = program_in(dir);
        return p > 0 && sits_stopped(p);
    };
    // Continued, and back in its wait for a key (the shell's line editor, too, puts
    // the terminal out of line mode while it reads the fg).
    auto going_on = [this](pid_t) {
        pid_t p = program_in(dir);
        return p > 0 && !sits_stopped(p) && sits_in(p, SYS_ppoll);
    };
    const std::string line = "echo \"<$(stty -g)>\"; " + program_line().substr(0, program_line().size() - 1) +
                             "; echo \"<$(stty -g)>\"\r";
    ProcResult r = run_pty(under_bash(), {{.keys = line},
                                          {.wait_for = kPrompt, .until = stop_program},
                                          {.keys = "fg\r", .wait_for = "Stopped", .until = stopped},
                                          {.keys = "n", .until = going_on, .when_raw = true},
                                          {.keys = "echo DONE$((6*7))\r", .wait_for = "\x1b[0;91;40mno\r"},
                                          {.keys = "exit\r", .wait_for = "DONE42"}});
    EXPECT_EQ(r.steps_taken, 6u);
    ASSERT_FALSE(r.timed_out) << r.out;
    // The n was read without an Enter and never echoed: the prompt is followed by the
    // answer at once (the run ran on after fg, so the prompt stands once on the screen).
    EXPECT_NE(r.out.find(kPrompt), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("n\x1b[0;91;40mno"), std::string::npos) << "the n echoed: " << r.out;
    EXPECT_NE(r.out.find("DONE42"), std::string::npos) << r.out;
    // The shell's modes before the program and after it.
    std::vector<std::string> modes;
    for (size_t at = 0; (at = r.out.find("<", at)) != std::string::npos; at++) {
        size_t end = r.out.find(">", at);
        std::string m = r.out.substr(at + 1, end == std::string::npos ? 0 : end - at - 1);
        if (m.find(':') != std::string::npos && m.find(' ') == std::string::npos)
            modes.push_back(m);
    }
    ASSERT_EQ(modes.size(), 2u) << r.out;
    EXPECT_EQ(modes[0], modes[1]) << "the terminal put back at the end";
    EXPECT_EQ(snap(), was);
}

// Stopped at the question and continued, as a job-control shell does it: while the
// program is stopped the shell's own line mode goes back on the terminal, and the
// SIGCONT finds it there. The program takes its modes again (one key at a time, no
// echo): n answers with no Enter after it, and the terminal is put back at the end.
TEST_F(Signals, StoppedAndContinuedTheProgramTakesItsModesAgain)
{
    auto was = snap();
    ProcOptions o = options("");
    o.timeout_ms = 8000;
    ProcResult r = run_pty(o, {at_question(SIGSTOP),
                               {.signal = SIGCONT, .until = sits_stopped, .shell_modes = true},
                               {.keys = "n", .when_raw = true}});
    ASSERT_FALSE(r.timed_out) << "no key read after the continue: " << r.out;
    EXPECT_EQ(r.steps_taken, 3u);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string prompt_line;
    EXPECT_TRUE(after_prompt(r.out, kPrompt, &prompt_line).empty()) << r.out;
    EXPECT_EQ(prompt_line, kPrompt + "no") << "read at once, not echoed";
    EXPECT_TRUE(r.termios_same) << "the terminal put back at the end";
    EXPECT_EQ(snap(), was);
}

// MAP.DAT a directory: its create is refused, then its open, which is tried again
// after a pause of three seconds. The signal comes in the first pause. A
// SIGINT is seen at the next file call, the second try of the open, whose line never
// shows.
TEST_F(Signals, InThePauseBetweenOpenTries)
{
    const std::string creat = dos_error_line("ACCESS DENIED", "MAP.DAT", "CREAT");
    const std::string open = dos_error_line("ACCESS DENIED", "MAP.DAT", "OPEN");
    for (const Sig &s : kSignals) {
        SCOPED_TRACE(s.name);
        unlink(path("MAP.DAT").c_str());
        rm_tree(path("MAP.DAT"));
        ASSERT_EQ(mkdir(path("MAP.DAT").c_str(), 0755), 0);
        put("DUSTY.DAT", kStaleDusty);
        put("PLAYERS.DAT", kStalePlayers);
        auto was = snap();
        // The real clock: the pause is the program's own three seconds.
        ProcResult r = run_pty(options(""), {{.keys = "y", .wait_for = kPrompt},
                                             {.signal = s.number, .wait_for = open, .until = pauses}});
        EXPECT_EQ(r.steps_taken, 2u) << r.out;
        check_end(r, s);
        std::string prompt_line;
        std::vector<std::string> rest = after_prompt(r.out, kPrompt, &prompt_line);
        EXPECT_EQ(prompt_line, kPrompt + "yes");
        std::vector<std::string> want = {creat, open};
        if (s.number == SIGINT)
            want.push_back("^C");
        EXPECT_EQ(rest, want) << r.out;

        // DUSTY.DAT and PLAYERS.DAT are done; POST.DAT is emptied only after MAP.DAT.
        auto now = snap();
        EXPECT_EQ(now["DUSTY.DAT"].type, 'f');
        EXPECT_EQ(now["DUSTY.DAT"].bytes, kDusty);
        EXPECT_EQ(now["PLAYERS.DAT"].type, 'f');
        EXPECT_EQ(now["PLAYERS.DAT"].bytes, "");
        was.erase("DUSTY.DAT");
        was.erase("PLAYERS.DAT");
        now.erase("DUSTY.DAT");
        now.erase("PLAYERS.DAT");
        EXPECT_EQ(now, was) << "MAP.DAT, POST.DAT and the rest untouched";
    }
}

// The keyboard during the run is type-ahead: nothing reads it. A Ctrl-C typed behind
// more keys than any buffer of the program holds is still noticed at the next file
// call (the second try of the open, after the pause), and Ctrl-Break, typed or sent,
// empties the keyboard: nothing typed is left for the shell.
TEST_F(Signals, CtrlBreakBehindTypedKeysInThePause)
{
    const std::string creat = dos_error_line("ACCESS DENIED", "MAP.DAT", "CREAT");
    const std::string open = dos_error_line("ACCESS DENIED", "MAP.DAT", "OPEN");
    const std::string keys45 = "abcdefghijklmnopqrstuvwxyz 0123456789 dir\r\x1b[A";
    ASSERT_EQ(keys45.size(), 45u);
    struct Row {
        const char *what;
        std::vector<ProcStep> steps;
    } rows[] = {
        {"Ctrl-C typed",
         {{.keys = "y", .wait_for = kPrompt}, {.keys = keys45, .wait_for = open, .until = pauses}, {"\x03"}}},
        {"SIGINT sent",
         {{.keys = "y", .wait_for = kPrompt},
          {.keys = keys45, .wait_for = open, .until = pauses},
          {.signal = SIGINT}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        rm_tree(path("MAP.DAT"));
        ASSERT_EQ(mkdir(path("MAP.DAT").c_str(), 0755), 0);
        ProcResult r = run_pty(options(""), row.steps);
        EXPECT_EQ(r.steps_taken, 3u) << r.out;
        check_end(r, kSignals[0]);
        std::string prompt_line;
        EXPECT_EQ(after_prompt(r.out, kPrompt, &prompt_line), (std::vector<std::string>{creat, open, "^C"}))
            << r.out;
        EXPECT_EQ(r.typeahead, "") << "the keyboard is emptied";
    }
}

// Keys typed during a run that ends on its own are left for whoever reads the
// terminal next. The town list is a FIFO, so that the run waits in its town loop
// while the keys are typed; then the list comes whole and the run ends.
TEST_F(Signals, KeysTypedDuringTheRunAreLeftForTheShell)
{
    // Ctrl-\\ and Ctrl-Z among them: only Ctrl-C is a signal key here.
    const std::string keys = "dir /w\r\x1b[A\x1c\x1a"
                             "exit\r";
    struct Row {
        const char *what;
        bool players_dir;
        int exit_code;
        std::string last;
    } rows[] = {
        {"completed", false, 0, kDone},
        {"failed", true, 1, failed_line("PLAYERS.DAT")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        rm_tree(path("PLAYERS.DAT"));
        if (row.players_dir) {
            ASSERT_EQ(mkdir(path("PLAYERS.DAT").c_str(), 0755), 0);
        }
        unlink(path("MAP.LST").c_str());
        ASSERT_EQ(mkfifo(path("MAP.LST").c_str(), 0644), 0);
        std::string trouble;
        std::atomic<bool> typed{false};
        std::thread feeder([&] {
            Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
            int fd = fifo_writer(path("MAP.LST"), deadline);
            if (fd < 0) {
                trouble = "the program never opened MAP.LST";
                return;
            }
            // The list comes once the keys are typed, while the run waits for it.
            while (!typed && before(deadline))
                usleep(1000);
            if (!typed)
                trouble = "the keys were never typed";
            const std::string list = demo_map_lst();
            if (write(fd, list.data(), list.size()) != static_cast<ssize_t>(list.size()))
                trouble = "short write to the FIFO";
            close(fd);
        });
        // In a read of the list itself: a read of the terminal would take the keys.
        auto reads_the_list = [&](pid_t p) { return sits_reading(p, path("MAP.LST")); };
        ProcResult r = run_pty(
            options(""),
            {{.keys = "y", .wait_for = kPrompt},
             {.keys = keys, .wait_for = "yes\r", .until = reads_the_list, .then = [&] { typed = true; }}});
        typed = true; // the feeder's wait ends, steps taken or not
        feeder.join();
        EXPECT_EQ(r.steps_taken, 2u) << r.out;
        ASSERT_TRUE(trouble.empty()) << trouble;
        ASSERT_FALSE(r.timed_out) << r.out;
        EXPECT_EQ(r.exit_code, row.exit_code) << r.out;
        EXPECT_TRUE(r.termios_same);
        std::string prompt_line;
        std::vector<std::string> rest = after_prompt(r.out, kPrompt, &prompt_line);
        ASSERT_FALSE(rest.empty()) << r.out;
        EXPECT_EQ(rest.back(), row.last) << r.out;
        // Enter as the line end it is for the shell (the terminal's CR-to-LF stays on).
        std::string as_read = keys;
        std::replace(as_read.begin(), as_read.end(), '\r', '\n');
        EXPECT_EQ(r.typeahead, as_read) << "every key typed, as typed";
    }
}

// The town list a FIFO that the test fills: the run takes the first 60 towns and then
// waits for more in the middle of its town loop, where the signal finds it. By then
// town 51 has pushed towns 1 to 50 into MAP.DAT, and post 51 posts 1 to 50 into
// POST.DAT; the second windows are still in memory. The list never ends while the
// program runs: a SIGINT must end the read that waits for it.
TEST_F(Signals, InTheMiddleOfTheTownLoop)
{
    const std::string maplst = demo_map_lst();
    std::string first_towns;
    {
        size_t at = 0;
        for (int i = 0; i < 60 * 6; i++)
            at = maplst.find("\r\n", at) + 2;
        first_towns = maplst.substr(0, at);
    }
    // At 00:00:00.00 every draw is its lower bound. Only the records the first windows
    // carry: towns and posts 1 to 50, after the record 0 that is never written.
    const std::string map_part = midnight_map(maplst, 50);
    const std::string post_part = midnight_post(50);
    ASSERT_EQ(map_part.size(), 4335u);
    ASSERT_EQ(post_part.size(), 2295u);

    for (const Sig &s : kSignals) {
        SCOPED_TRACE(s.name);
        unlink(path("MAP.LST").c_str());
        ASSERT_EQ(mkfifo(path("MAP.LST").c_str(), 0644), 0);
        stale_files();

        std::atomic<bool> sent{false};
        std::string trouble;
        std::thread feeder([&] {
            Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
            int fd = fifo_writer(path("MAP.LST"), deadline);
            if (fd < 0) {
                trouble = "the program never opened MAP.LST";
                return;
            }
            if (write(fd, first_towns.data(), first_towns.size()) != static_cast<ssize_t>(first_towns.size()))
                trouble = "short write to the FIFO";
            // Until MAP.DAT holds the first window, the program is still short of town 51.
            struct stat st {
            };
            while (before(deadline) && !(stat(path("MAP.DAT").c_str(), &st) == 0 && st.st_size == 4335))
                usleep(1000);
            pid_t pid = program_in(dir);
            if (pid > 0 && st.st_size == 4335) {
                kill(pid, s.number);
                sent = true;
            } else {
                trouble = "the run never reached town 51";
            }
            Clock::time_point wait_end = Clock::now() + std::chrono::seconds(5);
            while (before(wait_end) && program_in(dir) > 0)
                usleep(2000);
            if (program_in(dir) > 0)
                trouble = "the run still waited for its town list";
            close(fd);
        });
        ProcResult r = run_pty(options("00:00:00.00"), {{.keys = "y", .wait_for = kPrompt}});
        feeder.join();
        ASSERT_TRUE(sent) << trouble << "\n" << r.out;
        EXPECT_EQ(trouble, "");

        check_end(r, s);
        std::string prompt_line;
        std::vector<std::string> rest = after_prompt(r.out, kPrompt, &prompt_line);
        EXPECT_EQ(prompt_line, kPrompt + "yes");
        // A SIGINT ends the waiting read: "^C" right after the answer.
        std::vector<std::string> want;
        if (s.number == SIGINT)
            want.push_back("^C");
        EXPECT_EQ(rest, want) << r.out;

        EXPECT_EQ(file("DUSTY.DAT"), kDusty);
        EXPECT_TRUE(emptied("PLAYERS.DAT"));
        EXPECT_TRUE(file("MAP.DAT") == map_part) << file("MAP.DAT").size() << " bytes";
        EXPECT_TRUE(file("POST.DAT") == post_part) << file("POST.DAT").size() << " bytes";
        EXPECT_EQ(file("SENTINEL.TXT"), kSentinel);
        EXPECT_EQ(file("SAVES/POST.DAT"), kSavedPost);
    }
}

// A town list that holds the run in a file call: a FIFO that no one writes, whose open
// waits for ever, or a link to /dev/zero, which never ends (its NULs are line
// characters, so the first line goes on for ever). Ctrl-C, typed or sent, ends the run
// at once, as Ctrl-Break does: "^C", exit 255, the keyboard emptied and the terminal
// put back. DUSTY.DAT and PLAYERS.DAT are done; MAP.DAT and POST.DAT are emptied once
// the town list is open, and no window of records reaches them.
TEST_F(Signals, CtrlBreakEndsAFileCallThatWaitsOrNeverEnds)
{
    struct Row {
        const char *what;
        bool fifo; // else a link to /dev/zero
        ProcStep brk;
    } rows[] = {
        {"a FIFO no one writes, Ctrl-C typed", true, {"abc\x03"}},
        {"a FIFO no one writes, SIGINT", true, {.signal = SIGINT}},
        {"a link to /dev/zero, Ctrl-C typed", false, {"abc\x03"}},
        {"a link to /dev/zero, SIGINT", false, {.signal = SIGINT}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        unlink(path("MAP.LST").c_str());
        if (row.fifo) {
            ASSERT_EQ(mkfifo(path("MAP.LST").c_str(), 0644), 0);
        } else {
            ASSERT_EQ(symlink("/dev/zero", path("MAP.LST").c_str()), 0);
        }
        stale_files();
        // In the open of the FIFO; or reading /dev/zero, once POST.DAT too is open (it
        // is emptied and opened after the list, and the reads follow).
        ProcStep brk = row.brk;
        brk.wait_for = "yes\r";
        if (row.fifo)
            brk.until = [](pid_t p) { return sits_in(p, SYS_openat); };
        else
            brk.until = [this](pid_t) {
                pid_t p = program_in(dir);
                return holds_open(p, "/dev/zero") && holds_open(p, path("POST.DAT"));
            };
        ProcResult r = run_pty(options(""), {{.keys = "y", .wait_for = kPrompt}, brk});
        EXPECT_EQ(r.steps_taken, 2u) << r.out;
        check_end(r, kSignals[0]);
        std::string prompt_line;
        EXPECT_EQ(after_prompt(r.out, kPrompt, &prompt_line), std::vector<std::string>{"^C"}) << r.out;
        EXPECT_EQ(prompt_line, kPrompt + "yes");
        EXPECT_EQ(r.typeahead, "") << "the keyboard is emptied";
        EXPECT_EQ(file("DUSTY.DAT"), kDusty);
        EXPECT_TRUE(emptied("PLAYERS.DAT"));
        if (row.fifo) {
            EXPECT_TRUE(file("MAP.DAT") == kStaleMap) << file("MAP.DAT").size() << " bytes";
            EXPECT_TRUE(file("POST.DAT") == kStalePost) << file("POST.DAT").size() << " bytes";
        } else {
            EXPECT_TRUE(emptied("MAP.DAT"));
            EXPECT_TRUE(emptied("POST.DAT"));
        }
    }
}

// SIGCONT sent without pause from the start of the run (DUSTY.DAT rewritten) past its
// end: each one puts the program's raw modes back on the terminal, but none may after
// the final restore, so that every run leaves the terminal's modes as they were.
TEST_F(Signals, ContinuedOverAndOverTheTerminalIsPutBack)
{
    int left_raw = 0;
    for (int run = 0; run < 100; run++) {
        put("DUSTY.DAT", kStaleDusty);
        std::atomic<bool> done{false};
        std::thread storm([&] {
            Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
            pid_t pid = -1;
            while (!done && before(deadline) && (pid = program_in(dir)) <= 0)
                usleep(500);
            struct stat st {
            };
            while (!done && before(deadline) &&
                   !(stat(path("DUSTY.DAT").c_str(), &st) == 0 && st.st_size == 7))
                usleep(100);
            // Until the runner has reaped it (a zombie still takes a signal), or for
            // 300 ms at most, past the end of a run of the shipped program.
            Clock::time_point storm_end = Clock::now() + std::chrono::milliseconds(300);
            while (!done && pid > 0 && before(storm_end) && kill(pid, SIGCONT) == 0) {
            }
        });
        // A sanitizer build's leak check at exit stops the program through ptrace,
        // and a SIGCONT undoes that stop before it takes: the check would wait for
        // ever. Leaks are the other tests' business.
        ProcOptions o = options("");
        o.env.push_back("LSAN_OPTIONS=detect_leaks=0");
        ProcResult r = run_pty(o, {{.keys = "y", .wait_for = kPrompt}});
        done = true;
        storm.join();
        ASSERT_FALSE(r.timed_out) << r.out;
        ASSERT_EQ(r.exit_code, 0) << "run " << run << ": " << r.out;
        std::string prompt_line;
        std::vector<std::string> rest = after_prompt(r.out, kPrompt, &prompt_line);
        ASSERT_FALSE(rest.empty()) << r.out;
        EXPECT_EQ(rest.back(), kDone) << r.out;
        if (!r.termios_same)
            left_raw++;
    }
    EXPECT_EQ(left_raw, 0) << "runs of 100 that left the terminal in the program's modes";
}

// Two runs in one game directory. The first holds the directory while it waits for
// its town list (a FIFO that the test fills later); the second, answered meanwhile,
// says so and waits, touching nothing, until the first has ended, and then runs; or it
// is stopped by Ctrl-C while it waits, and the first goes on undisturbed. Under the
// midnight clock both runs write the same world, which is checked byte for byte.
TEST_F(Signals, TwoRunsInOneDirectoryTakeTurns)
{
    const std::string maplst = demo_map_lst();
    struct Row {
        const char *what;
        bool ctrl_c; // typed into the second run while it waits
    } rows[] = {{"the second waits, then runs", false}, {"Ctrl-C ends the second's wait", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        unlink(path("MAP.LST").c_str());
        ASSERT_EQ(mkfifo(path("MAP.LST").c_str(), 0644), 0);
        stale_files();

        ProcResult first, second;
        std::thread a([&] { first = run_pipe(options("00:00:00.00"), "y"); });
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
        int fd = fifo_writer(path("MAP.LST"), deadline);
        if (fd < 0) {
            a.join();
            FAIL() << "the first run never opened MAP.LST: " << first.out;
        }
        // The first run empties MAP.DAT and POST.DAT once it has the list open, opens
        // them, and waits for the list's lines in a read.
        pid_t first_pid = program_in(dir);
        if (first_pid <= 0 || !blocked_in(first_pid, SYS_read)) {
            close(fd);
            a.join();
            FAIL() << "the first run never waited for its list: " << first.out;
        }
        // A list of its own for the second run: the first run's writer (fd) never
        // meets it, and its writer opens only once the second run reads it.
        unlink(path("MAP.LST").c_str());
        ASSERT_EQ(mkfifo(path("MAP.LST").c_str(), 0644), 0);
        DirState held = snap();

        // The second run answers, then waits for the first in its lock (or, told
        // Ctrl-C there, ends).
        std::atomic<bool> waiting{false};
        std::vector<ProcStep> steps = {{.keys = "y", .wait_for = kPrompt},
                                       {.wait_for = kWaitLine,
                                        .until = [](pid_t p) { return sits_in(p, SYS_flock); },
                                        .then = [&] { waiting = true; }}};
        if (row.ctrl_c)
            steps.push_back({"\x03"});
        std::thread b([&] { second = run_pty(options("00:00:00.00"), steps); });
        while (before(deadline) && !waiting)
            usleep(1000);
        if (row.ctrl_c)
            b.join(); // it ends on its own, the first run still holding the directory
        DirState meanwhile = snap();
        bool whole = write(fd, maplst.data(), maplst.size()) == static_cast<ssize_t>(maplst.size());
        close(fd);
        a.join();
        if (!row.ctrl_c) {
            // Now the second run has the directory, and opens the list in its turn.
            fd = fifo_writer(path("MAP.LST"), Clock::now() + std::chrono::seconds(15));
            EXPECT_GE(fd, 0) << "the second run never opened its list";
            if (fd >= 0) {
                whole =
                    whole && write(fd, maplst.data(), maplst.size()) == static_cast<ssize_t>(maplst.size());
                close(fd);
            }
            b.join();
        }
        EXPECT_TRUE(waiting) << "the second run never waited for the first: " << second.out;
        ASSERT_TRUE(whole) << "a short write to the FIFO";

        for (const auto &[name, e] : meanwhile) {
            auto was = held.find(name);
            EXPECT_TRUE(was != held.end() && was->second == e)
                << name << " touched while the second run waited";
        }
        EXPECT_EQ(meanwhile.size(), held.size());
        ASSERT_FALSE(first.timed_out) << first.out;
        ASSERT_FALSE(second.timed_out) << second.out;
        EXPECT_EQ(first.exit_code, 0) << first.out;
        EXPECT_EQ(first.out.find(kWaitLine), std::string::npos) << first.out;
        EXPECT_NE(first.out.find(kDone), std::string::npos) << first.out;
        std::string prompt_line;
        std::vector<std::string> rest = after_prompt(second.out, kPrompt, &prompt_line);
        EXPECT_EQ(prompt_line, kPrompt + "yes");
        ASSERT_FALSE(rest.empty()) << second.out;
        EXPECT_EQ(rest.front(), kWaitLine) << second.out;
        if (row.ctrl_c) {
            check_end(second, kSignals[0]);
            EXPECT_EQ(rest, (std::vector<std::string>{kWaitLine, "^C"})) << second.out;
        } else {
            EXPECT_EQ(second.exit_code, 0) << second.out;
            EXPECT_EQ(rest.back(), kDone) << second.out;
            EXPECT_TRUE(second.termios_same);
        }
        EXPECT_EQ(file("DUSTY.DAT"), kDusty);
        EXPECT_TRUE(emptied("PLAYERS.DAT"));
        EXPECT_TRUE(file("MAP.DAT") == midnight_map(maplst)) << file("MAP.DAT").size() << " bytes";
        EXPECT_TRUE(file("POST.DAT") == midnight_post()) << file("POST.DAT").size() << " bytes";
        EXPECT_EQ(file("SENTINEL.TXT"), kSentinel);
    }
}

} // namespace
