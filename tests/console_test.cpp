// The console over the platform's screen record, in the test process, for what it
// writes in which attribute and what it makes of the keys; the screen and keyboard
// stand-ins themselves in a child process, on a real pseudo-terminal for the SGR
// codes, the key reader and Ctrl-Break, and behind pipes for plain output.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/con.h"
#include "console/txt.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/test/hooks.h"
#include "tests/support/proc.h"
#include "tests/support/tempdir.h"

namespace
{

// ---- the console, through the screen record --------------------------------------

class ConsoleRecord : public InTempDir
{
};

// Colour numbers up to 15 are the foreground with blink off; above, c mod 16 with
// blink on. The background stays black, as the console starts it. The attribute goes
// to the screen with the next write or clear, not with the colour call.
TEST_F(ConsoleRecord, ColourRule)
{
    struct {
        uint8_t c, attr;
    } cases[] = {
        {0, 0x00},  {6, 0x06},  {7, 0x07},  {15, 0x0F},  {16, 0x80},
        {27, 0x8B}, {31, 0x8F}, {32, 0x80}, {140, 0x8C}, {255, 0x8F},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "con_color(" << int(c.c) << ")");
        hook_screen_clear();
        con_color(c.c);
        con_write("X");
        con_clear();
        EXPECT_EQ(hook_screen(),
                  (std::vector<HookWrite>{{HOOK_TEXT, c.attr, "X"}, {HOOK_CLEAR, c.attr, ""}}));
    }
    // Blink goes off again with a colour up to 15; numbers and line ends go in the
    // colour of the moment.
    hook_screen_clear();
    con_color(28);
    con_write("a");
    con_write_num(0);
    con_color(3);
    con_write_num(4294967295u);
    con_newline();
    con_write(""); // nothing written, nothing recorded
    EXPECT_EQ(hook_screen_runs(),
              (std::vector<HookWrite>{{HOOK_TEXT, 0x8C, "a0"}, {HOOK_TEXT, 0x03, "4294967295\r\n"}}));
}

// What the child leaves on the screen, one entry a time, on standard error, where
// EXPECT_EXIT looks: "text 0Bh:" and the text, "|" after each.
void dump_screen()
{
    std::string s;
    for (const HookWrite &w : hook_screen_runs()) {
        static const char hex[] = "0123456789ABCDEF";
        s += w.kind == HOOK_STDOUT ? std::string("stdout")
                                   : std::string("text ") + hex[w.attr >> 4] + hex[w.attr & 15] + "h";
        s += ":" + w.text + "|";
    }
    (void)!write(2, s.data(), s.size());
}

// The keys come as the keyboard gives them, an extended key as 0 and its scan code.
// Ctrl-Break, and the end of input, which can bring no answer, end the wait: "^C" and
// CR LF in the colour of the moment, exit code 255.
TEST_F(ConsoleRecord, KeyWaitEndsOnBreakOrEndOfInput)
{
    for (bool with_break : {true, false}) {
        SCOPED_TRACE(with_break ? "Ctrl-Break" : "end of input");
        std::vector<int> keys = {'y', 0, 0x3B};
        if (with_break)
            keys.insert(keys.end(), {PLAT_KEY_BREAK, 'n'});
        auto wait = [&keys] {
            hook_keys_feed(keys);
            con_color(LIGHT_CYAN);
            atexit(dump_screen);
            for (;;) {
                con_write_num(con_readkey());
                con_write(",");
            }
        };
        EXPECT_EXIT(wait(), testing::ExitedWithCode(255), "^text 0Bh:121,0,59,\\^C\r\n\\|$");
    }
}

// The run-time error goes to standard output, as DOS writes to handle 1, and past the
// screen's attribute: the record has it apart from the screen's text.
TEST_F(ConsoleRecord, RuntimeErrorGoesToStandardOutput)
{
    auto fail = [] {
        con_color(LIGHT_RED);
        con_write("x");
        static TextFile f;
        txt_open(f, "MISSING.TXT");
        atexit(dump_screen);
        io_check();
    };
    EXPECT_EXIT(fail(), testing::ExitedWithCode(2),
                "^text 0Ch:x\\|stdout:Runtime error 002 at 003D:FFFF\\.\r\n\\|$");
}

// ---- the screen and keyboard stand-ins, in a child ---------------------------------

struct ChildRun {
    std::string out;  // what the child wrote to its terminal or standard output
    std::string side; // what it reported on the side channel
    int exit_code = -1;
};

// Reads every fd until all are at their end, or 10 s have passed.
void drain(std::vector<std::pair<int, std::string *>> fds)
{
    for (int waited = 0; waited < 10000;) {
        std::vector<pollfd> p;
        for (auto &f : fds)
            if (f.first >= 0)
                p.push_back({f.first, POLLIN, 0});
        if (p.empty())
            return;
        if (poll(p.data(), p.size(), 100) == 0) {
            waited += 100;
            continue;
        }
        for (auto &f : fds) {
            if (f.first < 0)
                continue;
            for (auto &q : p) {
                if (q.fd != f.first || !q.revents)
                    continue;
                char buf[4096];
                ssize_t n = read(f.first, buf, sizeof buf);
                if (n > 0) {
                    f.second->append(buf, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(f.first);
                    f.first = -1; // the end, or EIO once a pty's slave has closed
                }
            }
        }
    }
}

void finish(pid_t pid, ChildRun &r)
{
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == 0) { // still waiting on something: a failure
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
}

// body(side) runs in a child whose standard descriptors are an 80 x 25 pty; it may
// end the program itself, else the child exits 0. act(master, side_in) is the
// parent's part while the child runs: typing, signalling.
ChildRun in_pty(const std::function<void(int side)> &body,
                const std::function<void(int master, int side_in, pid_t pid)> &act = {})
{
    int side[2];
    EXPECT_EQ(pipe(side), 0);
    int master = -1;
    struct winsize ws = {25, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        close(side[0]);
        // A terminal of 16 colours whatever the test runs in; a body may change it.
        setenv("TERM", "xterm", 1);
        unsetenv("COLORTERM");
        unsetenv("NO_COLOR");
        body(side[1]);
        term_flush(); // what every end of the program does
        _exit(0);
    }
    close(side[1]);
    ChildRun r;
    if (act)
        act(master, side[0], pid);
    drain({{master, &r.out}, {side[0], &r.side}});
    finish(pid, r);
    return r;
}

// The same with standard input a pipe holding input, and standard output a pipe.
ChildRun in_pipes(const std::function<void()> &body, const std::string &input)
{
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        body();
        term_flush();
        _exit(0);
    }
    close(in[0]);
    close(out[1]);
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    ChildRun r;
    drain({{out[0], &r.out}});
    finish(pid, r);
    return r;
}

// Waits until the child says it is ready (one byte on the side channel).
void await_ready(int side_in)
{
    char c;
    ASSERT_EQ(read(side_in, &c, 1), 1);
}

// Reads the side channel into acc until acc ends with tail.
void await_side(int side_in, std::string &acc, const std::string &tail)
{
    char c;
    while (!acc.ends_with(tail)) {
        ASSERT_EQ(read(side_in, &c, 1), 1) << "side channel so far: " << acc;
        acc += c;
    }
}

// In the child: waits until something typed has reached the terminal's input.
void await_input()
{
    pollfd p = {0, POLLIN, 0};
    poll(&p, 1, 5000);
}

void say_ready(int side)
{
    char c = 'r';
    (void)!write(side, &c, 1);
}

void report(int side, const std::string &s)
{
    (void)!write(side, s.data(), s.size());
}

std::string sgr(const std::string &params)
{
    return "\x1b[" + params + "m";
}

struct AttrCase {
    uint8_t attr;
    const char *want;
};

// Every SGR names both colours: the background is the PC's, black unless set.
TEST(ConsoleScreen, AttributeToSgrInPcColourOrder)
{
    const AttrCase cases[] = {
        {0x00, "0;30;40"},   {0x01, "0;34;40"},   {0x02, "0;32;40"}, {0x03, "0;36;40"}, {0x04, "0;31;40"},
        {0x05, "0;35;40"},   {0x06, "0;33;40"},   {0x07, "0;37;40"}, {0x08, "0;90;40"}, {0x09, "0;94;40"},
        {0x0A, "0;92;40"},   {0x0B, "0;96;40"},   {0x0C, "0;91;40"}, {0x0D, "0;95;40"}, {0x0E, "0;93;40"},
        {0x0F, "0;97;40"},   {0x17, "0;37;44"},   {0x27, "0;37;42"}, {0x37, "0;37;46"}, {0x47, "0;37;41"},
        {0x57, "0;37;45"},   {0x67, "0;37;43"},   {0x77, "0;37;47"}, {0x1F, "0;97;44"}, {0x8E, "0;93;40;5"},
        {0xCE, "0;93;41;5"}, {0xFF, "0;97;47;5"},
    };
    for (const AttrCase &c : cases) {
        ChildRun r = in_pty([&](int) {
            con_init();
            plat_scr_attr(c.attr);
            plat_scr_write("X", 1);
        });
        EXPECT_EQ(r.out, sgr(c.want) + "X") << "attr " << std::hex << int(c.attr);
    }
}

TEST(ConsoleScreen, SgrOnlyBeforeTextAndOnlyWhenChanged)
{
    ChildRun r = in_pty([](int) {
        con_init();
        plat_scr_attr(0x0C);
        plat_scr_attr(0x0A); // never shown: no text in between
        plat_scr_write("a", 1);
        plat_scr_attr(0x0A);
        plat_scr_write("b", 1);
        plat_scr_write("", 0);
        plat_scr_attr(0x0E);
        plat_scr_write("", 0); // empty text shows nothing, not even the new colour
        plat_scr_attr(0x0A);   // back to what is shown: nothing to send
        plat_scr_write("c", 1);
    });
    EXPECT_EQ(r.out, sgr("0;92;40") + "abc");
}

TEST(ConsoleScreen, ClearInCurrentAttributeThenHome)
{
    ChildRun r = in_pty([](int) {
        con_init();
        con_clear();
        con_color(14);
        con_clear();
        con_write("x");
    });
    EXPECT_EQ(r.out, sgr("0;37;40") + "\x1b[2J\x1b[H" + sgr("0;93;40") + "\x1b[2J\x1b[H" + "x");
}

TEST(ConsoleScreen, ExitResetsAttributesOnceEscapesWereUsed)
{
    ChildRun r = in_pty([](int) {
        con_init();
        con_color(12);
        con_write("x");
        prog_exit(7);
    });
    EXPECT_EQ(r.out, sgr("0;91;40") + "x" + "\x1b[0m");
    EXPECT_EQ(r.exit_code, 7);
}

TEST(Console, PlainOutputWhenNotATerminal)
{
    ChildRun r = in_pipes(
        [] {
            con_init();
            con_clear();
            con_color(12);
            con_write("ab");
            con_newline();
            con_color(200);
            con_write_num(0);
            con_write(" ");
            con_write_num(4294967295u);
            prog_exit(3);
        },
        "");
    EXPECT_EQ(r.out, "ab\r\n0 4294967295");
    EXPECT_EQ(r.exit_code, 3);
}

// The screen's output is held until the program waits or ends; a signal that ends it
// still shows what was written before it, and then the terminal is put back.
TEST(ConsoleScreen, FatalSignalShowsWhatWasWrittenFirst)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        ChildRun pipes = in_pipes(
            [sig] {
                con_init();
                con_write("before the end");
                raise(sig);
            },
            "");
        EXPECT_EQ(pipes.out, "before the end");
        EXPECT_EQ(pipes.exit_code, 1000 + sig);
        ChildRun pty = in_pty([sig](int) {
            con_init();
            con_color(12);
            con_write("x");
            raise(sig);
        });
        EXPECT_EQ(pty.out, sgr("0;91;40") + "x" + "\x1b[0m");
    }
}

TEST(Console, KeysFromAPipeAreTheBytesThenEndIsCtrlBreak)
{
    ChildRun r = in_pipes(
        [] {
            con_init();
            for (;;) {
                uint8_t k = con_readkey();
                con_write_num(k);
                con_write(",");
            }
        },
        std::string("a\n\r\x1b[A", 6));
    EXPECT_EQ(r.out, "97,13,13,27,91,65,^C\r\n");
    EXPECT_EQ(r.exit_code, 255);
}

TEST(Console, CtrlCByteFromAPipeIsCtrlBreak)
{
    ChildRun r = in_pipes(
        [] {
            con_init();
            con_write_num(con_readkey());
            con_readkey();
            con_write("not reached");
        },
        "y\x03y");
    EXPECT_EQ(r.out, "121^C\r\n");
    EXPECT_EQ(r.exit_code, 255);
}

// The 26 letters by their literal upper-case forms; every other byte as it is, the
// neighbours of a-z (` and {) and the bytes above 127 among them.
TEST(Console, UpcaseChangesOnlyLowerCaseLetters)
{
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (size_t i = 0; i < lower.size(); i++)
        EXPECT_EQ(ch_upcase(static_cast<uint8_t>(lower[i])), static_cast<uint8_t>(upper[i])) << lower[i];
    for (int c = 0; c < 256; c++) {
        if (lower.find(static_cast<char>(c)) == std::string::npos) {
            EXPECT_EQ(ch_upcase(static_cast<uint8_t>(c)), c) << c;
        }
    }
}

// Keys typed at a real terminal, through the reader: extended keys as 0 and a scan
// code; an Esc with nothing after it comes out as Esc once the reader stops waiting
// for the rest of a sequence (the parent types on only after it has come out);
// unknown sequences, however long, leave nothing behind.
TEST(ConsoleKeyboard, TerminalKeysThroughTheReader)
{
    std::string early;
    ChildRun r = in_pty(
        [](int side) {
            con_init();
            say_ready(side);
            for (int i = 0; i < 8; i++)
                report(side, std::to_string(con_readkey()) + ",");
        },
        [&](int master, int side_in, pid_t) {
            await_ready(side_in);
            auto type = [&](const std::string &s) {
                ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
            };
            type("a\x1b[17;2~\r\x1b");
            await_side(side_in, early, "27,");
            // Unknown sequences, one longer than the reader keeps, then Alt-2 and b.
            type("\x1b[99~\x1b[" + std::string(100, '1') +
                 "~\x1b"
                 "2b");
        });
    EXPECT_EQ(early + r.side, "97,0,89,13,27,0,121,98,");
    EXPECT_EQ(r.out, "") << "keys are not echoed";
}

TEST(ConsoleKeyboard, FlushDropsTypedAheadKeys)
{
    std::string early;
    ChildRun r = in_pty(
        [](int side) {
            con_init();
            say_ready(side);
            report(side, std::to_string(con_readkey()) + ",");
            plat_key_flush(); // "bc" are in the reader's buffer or still in the terminal
            report(side, "flushed,");
            report(side, std::to_string(con_readkey()) + ",");
        },
        [&](int master, int side_in, pid_t) {
            await_ready(side_in);
            ASSERT_EQ(write(master, "abc", 3), 3);
            await_side(side_in, early, "flushed,");
            ASSERT_EQ(write(master, "z", 1), 1);
        });
    EXPECT_EQ(early + r.side, "97,flushed,122,");
}

TEST(ConsoleCtrlBreak, SigintNoticedAtTheNextWrite)
{
    ChildRun r = in_pty([](int) {
        con_init();
        con_color(11);
        con_write("before");
        raise(SIGINT);
        con_write("never");
    });
    EXPECT_EQ(r.out, sgr("0;96;40") + "before^C\r\r\n\x1b[0m"); // the pty adds a CR to LF
    EXPECT_EQ(r.exit_code, 255);
}

TEST(ConsoleCtrlBreak, TypedCtrlCNoticedAtAWrite)
{
    ChildRun r = in_pty(
        [](int side) {
            con_init();
            say_ready(side);
            await_input();
            con_write("never");
        },
        [](int master, int side_in, pid_t) {
            await_ready(side_in);
            ASSERT_EQ(write(master, "x\x03", 2), 2);
        });
    EXPECT_EQ(r.out, sgr("0;37;40") + "^C\r\r\n\x1b[0m");
    EXPECT_EQ(r.exit_code, 255);
}

TEST(ConsoleCtrlBreak, SigintWakesTheKeyWait)
{
    ChildRun r = in_pty(
        [](int side) {
            con_init();
            say_ready(side);
            con_readkey();
            con_write("never");
        },
        [](int, int side_in, pid_t pid) {
            await_ready(side_in);
            // In the wait itself, so that the signal has to wake it.
            ASSERT_TRUE(blocked_in(pid, SYS_ppoll)) << "the key wait never began";
            kill(pid, SIGINT);
        });
    EXPECT_EQ(r.out, sgr("0;37;40") + "^C\r\r\n\x1b[0m");
    EXPECT_EQ(r.exit_code, 255);
}

} // namespace
