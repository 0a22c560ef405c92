// The real program's banner and question, end to end: in a pseudo-terminal (colours,
// keys as terminals send them, Ctrl-C and signals, the terminal's modes afterwards)
// and behind a pipe (plain text only), in a game directory it must not touch unless
// told Y.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "tests/support/gamedir.h"
#include "tests/support/gamerules.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

namespace
{

const std::string kStartClear = "\x1b[0;37;40m\x1b[2J\x1b[H";
const std::string kReset = "\x1b[0m";

bool starts_with(const std::string &s, const std::string &p)
{
    return s.compare(0, p.size(), p) == 0;
}

bool ends_with(const std::string &s, const std::string &p)
{
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The 13 banner lines, their colours, and the prompt line that follows; returns
// the prompt line for the caller's checks of what came after the prompt.
ScreenLine check_banner(const std::string &out)
{
    std::vector<ScreenLine> lines = screen_lines(out);
    EXPECT_GE(lines.size(), kBanner.size() + 1) << out;
    if (lines.size() < kBanner.size() + 1)
        return {};
    for (size_t i = 0; i < kBanner.size(); i++) {
        const BannerLine &b = kBanner[i];
        const ScreenLine &l = lines[i];
        SCOPED_TRACE("banner line " + std::to_string(i + 1) + ": " + l.text);
        if (b.free_text) {
            EXPECT_TRUE(starts_with(l.text, b.text));
            EXPECT_GT(l.text.size(), b.text.size());
            EXPECT_LT(l.text.size(), 80u) << "one screen line";
        } else {
            EXPECT_EQ(l.text, b.text);
        }
        EXPECT_EQ(line_colour(l), b.colour);
        EXPECT_FALSE(l.blink_any);
    }
    EXPECT_TRUE(ends_with(lines[5].text, kBannerThanks));
    const ScreenLine &q = lines[kBanner.size()];
    EXPECT_TRUE(starts_with(q.text, kPrompt)) << q.text;
    for (size_t c = 0; c < kPrompt.size() && c < q.fg.size(); c++)
        EXPECT_EQ(q.fg[c], 6) << "prompt column " << c;
    return q;
}

// What the prompt line holds after the prompt, and that it is all in colour.
void check_after_prompt(const ScreenLine &q, const std::string &text, int colour)
{
    ASSERT_TRUE(starts_with(q.text, kPrompt));
    EXPECT_EQ(q.text.substr(kPrompt.size()), text);
    for (size_t c = kPrompt.size(); c < q.fg.size(); c++)
        EXPECT_EQ(q.fg[c], colour) << "column " << c;
}

class Banner : public GameDir
{
protected:
    ProcOptions opts() const
    {
        ProcOptions o;
        o.dir = dir;
        o.timeout_ms = 20000;
        o.wait_for = kPrompt;
        return o;
    }
};

// Steps that wait a little before acting (after the prompt has shown, as opts() asks),
// so that the program waits for a key.
ProcStep keys(const std::string &k, int delay_ms = 100)
{
    return {k, delay_ms, 0};
}
ProcStep sig(int s)
{
    return {"", 150, s};
}

TEST_F(Banner, LinesColoursAndPromptOnATerminal)
{
    game();
    auto before = snap();
    ProcResult r = run_pty(opts(), {keys("n")});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(r.termios_same);
    EXPECT_TRUE(starts_with(r.out, kStartClear)) << "cleared in the start attribute first";
    ScreenLine q = check_banner(r.out);
    check_after_prompt(q, "no", 12);
    EXPECT_TRUE(ends_with(r.out, "no\r\r\n" + kReset)) << "the terminal's colours back at the end";
    EXPECT_EQ(snap(), before) << "the game directory untouched";
}

struct AnswerCase {
    const char *what;
    std::vector<ProcStep> steps;
    bool yes;
};

TEST_F(Banner, AnswersOnATerminal)
{
    const std::string junk = "abc123xq0\r\t ";
    const AnswerCase cases[] = {
        {"y", {keys("y")}, true},
        {"Y", {keys("Y")}, true},
        {"n", {keys("n")}, false},
        {"N", {keys("N")}, false},
        {"Shift-F6", {keys("\x1b[17;2~")}, true},
        {"Alt-2",
         {keys("\x1b"
               "2")},
         true},
        {"Alt-F7", {keys("\x1b[18;3~")}, false},
        {"Enter, Esc, digits, letters ignored",
         {keys("\r"), keys("\x1b"), keys(junk, 200), keys("N")},
         false},
        // Each key that is no answer, then a yes: were one taken for N, the program
        // would end there and the run would never start. The y after an Esc comes well
        // after the wait for the rest of an escape sequence, or it would be Alt-Y.
        {"Enter, then y", {keys("\r"), keys("y")}, true},
        {"a line feed, then y", {keys("\n"), keys("y")}, true},
        {"lone Esc, then y", {keys("\x1b"), keys("y", 300)}, true},
        {"two Escs, then y", {keys("\x1b\x1b"), keys("y", 300)}, true},
        {"digits, letters, blank, Tab, then y", {keys(junk), keys("y")}, true},
        {"Backspace, Delete, Ctrl-A, then y", {keys("\x08\x7f\x01"), keys("y")}, true},
        {"cursor and function keys ignored", {keys("\x1b[A\x1bOP\x1b[5~\x1b[24;5~\x1b[Z"), keys("y")}, true},
        {"unknown sequences swallowed whole",
         {keys("\x1b[99~\x1b[1;5X\x1bOx\x1b[?1;2c\x1b[" + std::string(60, '7') + "~"), keys("n")},
         false},
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        game();
        auto before = snap();
        ProcResult r = run_pty(opts(), c.steps);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(r.termios_same);
        ScreenLine q = check_banner(r.out);
        check_after_prompt(q, c.yes ? "yes" : "no", 12);
        // Nothing at all between the prompt and the answer: keys ignored leave no trace.
        std::string word = c.yes ? "yes" : "no";
        EXPECT_NE(r.out.find(kPrompt + "\x1b[0;91;40m" + word + "\r\r\n"), std::string::npos);
        if (!c.yes)
            EXPECT_EQ(snap(), before) << "the game directory untouched";
        else
            EXPECT_EQ(file("DUSTY.DAT"), kDusty) << "the generation run follows a yes";
    }
}

TEST_F(Banner, CtrlBreakAtThePromptOnATerminal)
{
    const struct {
        const char *what;
        ProcStep step;
    } cases[] = {
        {"Ctrl-C typed", keys("\x03")},
        {"Ctrl-C after ignored keys", keys("ab\r\x03y")},
        {"SIGINT", sig(SIGINT)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        game();
        auto before = snap();
        ProcResult r = run_pty(opts(), {c.step});
        EXPECT_EQ(r.exit_code, 255) << r.out;
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_TRUE(r.termios_same);
        ScreenLine q = check_banner(r.out);
        check_after_prompt(q, "^C", 11);
        EXPECT_TRUE(ends_with(r.out, "^C\r\r\n" + kReset)) << r.out;
        EXPECT_EQ(snap(), before) << "the game directory untouched";
    }
}

TEST_F(Banner, TerminatingSignalsRestoreTheTerminal)
{
    // No core file may land in the game directory (the limit passes to the program).
    struct rlimit saved;
    getrlimit(RLIMIT_CORE, &saved);
    struct rlimit no_core = {0, saved.rlim_max};
    setrlimit(RLIMIT_CORE, &no_core);
    for (int s : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(s));
        game();
        auto before = snap();
        ProcResult r = run_pty(opts(), {sig(s)});
        EXPECT_EQ(r.term_signal, s) << "ends by the signal itself";
        EXPECT_FALSE(r.timed_out);
        EXPECT_TRUE(r.termios_same);
        check_banner(r.out);
        EXPECT_TRUE(ends_with(r.out, kPrompt + kReset)) << r.out;
        EXPECT_EQ(snap(), before) << "the game directory untouched";
    }
    setrlimit(RLIMIT_CORE, &saved);
}

// The whole text a pipe run shows up to and including the prompt.
void check_plain(const std::string &out)
{
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape codes off a terminal";
    // The same lines as on the terminal, every one ended by CR LF.
    std::vector<ScreenLine> lines = screen_lines(out);
    ASSERT_GE(lines.size(), kBanner.size() + 1);
    for (size_t i = 0; i < kBanner.size(); i++) {
        if (kBanner[i].free_text)
            EXPECT_TRUE(starts_with(lines[i].text, kBanner[i].text)) << i;
        else
            EXPECT_EQ(lines[i].text, kBanner[i].text) << i;
    }
    size_t p = out.find(kPrompt);
    ASSERT_NE(p, std::string::npos);
    std::string head = out.substr(0, p);
    size_t crlf = 0;
    for (size_t i = 0; i + 1 < head.size(); i++)
        if (head[i] == '\r' && head[i + 1] == '\n')
            crlf++;
    EXPECT_EQ(crlf, kBanner.size());
    EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), static_cast<long>(kBanner.size()));
    EXPECT_TRUE(starts_with(out, kBanner[0].text)) << "nothing before the first line";
}

TEST_F(Banner, AnswersThroughAPipe)
{
    const struct {
        const char *what;
        std::string input;
        int exit_code;
        std::string after_prompt;
    } cases[] = {
        {"n", "n", 0, "no\r\n"},
        {"N then more", "Nyy", 0, "no\r\n"},
        {"junk then n", "abc 123\r\n\x1b[A\tq0n", 0, "no\r\n"},
        {"end of input", "", 255, "^C\r\n"},
        {"junk then end of input", "abc\r\n", 255, "^C\r\n"},
        {"Ctrl-C byte", "a\x03n", 255, "^C\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        game();
        auto before = snap();
        ProcResult r = run_pipe(opts(), c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_FALSE(r.timed_out);
        check_plain(r.out);
        EXPECT_TRUE(ends_with(r.out, kPrompt + c.after_prompt)) << r.out;
        EXPECT_EQ(snap(), before) << "the game directory untouched";
    }
}

TEST_F(Banner, YesThroughAPipeGoesOnToTheRun)
{
    game();
    ProcResult r = run_pipe(opts(), "y");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    check_plain(r.out);
    EXPECT_NE(r.out.find(kPrompt + "yes\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(file("DUSTY.DAT"), kDusty) << "the run has begun";
}

} // namespace
