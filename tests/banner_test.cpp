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
#include <unistd.h>
#include <vector>

#include "tests/support/gamedir.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

namespace
{

const std::string kStartClear = "\x1b[0;37;40m\x1b[2J\x1b[H";
const std::string kReset = "\x1b[0m";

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
            EXPECT_TRUE(l.text.starts_with(b.text));
            EXPECT_GT(l.text.size(), b.text.size());
            EXPECT_LT(l.text.size(), 80u) << "one screen line";
        } else {
            EXPECT_EQ(l.text, b.text);
        }
        EXPECT_EQ(line_colour(l), b.colour);
        EXPECT_FALSE(l.blink_any);
    }
    EXPECT_TRUE(lines[5].text.ends_with(kBannerThanks));
    const ScreenLine &q = lines[kBanner.size()];
    EXPECT_TRUE(q.text.starts_with(kPrompt)) << q.text;
    for (size_t c = 0; c < kPrompt.size() && c < q.fg.size(); c++)
        EXPECT_EQ(q.fg[c], 6) << "prompt column " << c;
    return q;
}

// What the prompt line holds after the prompt, and that it is all in colour.
void check_after_prompt(const ScreenLine &q, const std::string &text, int colour)
{
    ASSERT_TRUE(q.text.starts_with(kPrompt));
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
// Keys typed some 10 ms after the ones before, once the program has read those: a
// read of their own, well inside the 50 ms that the rest of an escape sequence may
// take. (The wait lets the terminal hand the earlier keys over to the program.)
ProcStep alone(const std::string &k)
{
    return {k, 10, 0, true};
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
    EXPECT_TRUE(r.out.starts_with(kStartClear)) << "cleared in the start attribute first";
    ScreenLine q = check_banner(r.out);
    check_after_prompt(q, "no", 12);
    EXPECT_TRUE(r.out.ends_with("no\r\r\n" + kReset)) << "the terminal's colours back at the end";
    EXPECT_EQ(snap(), before) << "the game directory untouched";
}

// Every escape sequence of a terminal's output, in order, and the text without them.
struct Split {
    std::vector<std::string> escapes;
    std::string text;
};

Split split_escapes(const std::string &out)
{
    Split s;
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] != '\x1b') {
            s.text += out[i];
            continue;
        }
        size_t j = i + 1;
        if (j < out.size() && out[j] == '[') {
            j++;
            while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e))
                j++;
        }
        s.escapes.push_back(out.substr(i, j - i + 1));
        i = j;
    }
    return s;
}

std::string sgr(const std::string &params)
{
    return "\x1b[" + params + "m";
}

// The whole raw output of a run answered n, in each colour mode: the start attribute
// (light grey on black) and the clear, then one SGR for each colour of the banner
// (11, 10, 12, 10, 15, 14), the prompt's 6 and the answer's 12, each with the black
// background named, and the reset at the end. The text between is the same in every
// mode, and the same as behind a pipe.
TEST_F(Banner, RawOutputUnderEachColourMode)
{
    const std::vector<std::string> clear = {"\x1b[2J", "\x1b[H"};
    auto coloured = [&](const std::vector<std::string> &params) {
        std::vector<std::string> e = {sgr(params[0])};
        e.insert(e.end(), clear.begin(), clear.end());
        for (size_t i = 1; i < params.size(); i++)
            e.push_back(sgr(params[i]));
        e.push_back(kReset);
        return e;
    };
    const std::vector<std::string> truecolour = coloured(
        {"0;38;2;170;170;170;48;2;0;0;0", "0;38;2;85;255;255;48;2;0;0;0", "0;38;2;85;255;85;48;2;0;0;0",
         "0;38;2;255;85;85;48;2;0;0;0", "0;38;2;85;255;85;48;2;0;0;0", "0;38;2;255;255;255;48;2;0;0;0",
         "0;38;2;255;255;85;48;2;0;0;0", "0;38;2;170;85;0;48;2;0;0;0", "0;38;2;255;85;85;48;2;0;0;0"});
    const std::vector<std::string> c256 =
        coloured({"0;38;5;248;48;5;16", "0;38;5;87;48;5;16", "0;38;5;83;48;5;16", "0;38;5;203;48;5;16",
                  "0;38;5;83;48;5;16", "0;38;5;231;48;5;16", "0;38;5;227;48;5;16", "0;38;5;130;48;5;16",
                  "0;38;5;203;48;5;16"});
    const std::vector<std::string> c16 = coloured(
        {"0;37;40", "0;96;40", "0;92;40", "0;91;40", "0;92;40", "0;97;40", "0;93;40", "0;33;40", "0;91;40"});
    const struct {
        const char *what;
        std::vector<std::string> env;
        std::vector<std::string> want;
    } rows[] = {
        {"24-bit", {"TERM=xterm-256color", "COLORTERM=truecolor"}, truecolour},
        {"24-bit by its other name", {"TERM=rxvt-unicode", "COLORTERM=24bit"}, truecolour},
        {"256", {"TERM=xterm-256color"}, c256},
        {"256 under tmux", {"TERM=tmux-256color", "COLORTERM=yes"}, c256},
        {"16", {"TERM=xterm"}, c16},
        {"16: an empty NO_COLOR counts as unset", {"TERM=xterm", "NO_COLOR="}, c16},
        {"NO_COLOR: the clear, no colour",
         {"TERM=xterm-256color", "COLORTERM=truecolor", "NO_COLOR=1"},
         clear},
        {"dumb: no escape sequence at all", {"TERM=dumb", "COLORTERM=truecolor"}, {}},
    };
    game();
    const std::string piped = run_pipe(opts(), "n").out;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ProcOptions o = opts();
        o.env = row.env;
        ProcResult r = run_pty(o, {keys("n")});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(r.termios_same);
        Split got = split_escapes(r.out);
        EXPECT_EQ(got.escapes, row.want);
        // The pty's output processing turns each LF into CR LF.
        std::string text;
        for (size_t i = 0; i < got.text.size(); i++)
            if (!(got.text.compare(i, 3, "\r\r\n") == 0))
                text += got.text[i];
        EXPECT_EQ(text, piped);
    }
}

// GNU screen clears in the terminal's own background, not in the current one: the
// clear is followed by blanks in the start attribute over every cell of the window
// (the pseudo-terminal's 80 x 25), row by row, and the cursor home, so that the whole
// screen stands on black as the PC's clear leaves it. Where no colour is sent there is
// nothing to paint; where the terminal clears in the current background (xterm,
// tmux) the output is as the test above has it.
TEST_F(Banner, ClearPaintsEveryCellWhereTheTerminalKeepsItsOwnBackground)
{
    std::string painted;
    for (int r = 1; r <= 25; r++)
        painted += "\x1b[" + std::to_string(r) + ";1H" + std::string(80, ' ');
    painted += "\x1b[H";
    const struct {
        const char *what;
        std::vector<std::string> env;
        std::string start;
    } rows[] = {
        {"screen", {"TERM=screen"}, kStartClear + painted + "\x1b[0;96;40m"},
        {"screen, 256 colours",
         {"TERM=screen-256color"},
         sgr("0;38;5;248;48;5;16") + "\x1b[2J\x1b[H" + painted},
        {"screen over xterm",
         {"TERM=screen.xterm-256color"},
         sgr("0;38;5;248;48;5;16") + "\x1b[2J\x1b[H" + painted},
        {"screen, NO_COLOR", {"TERM=screen", "NO_COLOR=1"}, "\x1b[2J\x1b[H" + kBanner[0].text},
        {"screen, no colour at all: dumb", {"TERM=dumb"}, kBanner[0].text},
        {"xterm", {"TERM=xterm"}, kStartClear + "\x1b[0;96;40m" + kBanner[0].text},
    };
    // The window's own size, where it is larger than the PC's screen.
    std::string wide;
    for (int r = 1; r <= 30; r++)
        wide += "\x1b[" + std::to_string(r) + ";1H" + std::string(100, ' ');
    {
        game();
        ProcOptions o = opts();
        o.env = {"TERM=screen"};
        o.rows = 30;
        o.cols = 100;
        ProcResult r = run_pty(o, {keys("n")});
        EXPECT_TRUE(r.out.starts_with(kStartClear + wide + "\x1b[H\x1b[0;96;40m")) << r.out.substr(0, 200);
    }
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        game();
        ProcOptions o = opts();
        o.env = row.env;
        ProcResult r = run_pty(o, {keys("n")});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(r.out.starts_with(row.start)) << r.out.substr(0, row.start.size() + 20);
        // In 16 colours, which the screen reader here knows: the banner and the answer
        // as ever, once the painting is taken out.
        if (!row.start.starts_with(kStartClear))
            continue;
        std::string rest = r.out;
        if (size_t at = rest.find(painted); at != std::string::npos)
            rest.erase(at, painted.size());
        check_after_prompt(check_banner(rest), "no", 12);
    }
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
        {"Ctrl-Z and Ctrl-\\ neither stop nor quit, then y", {keys("\x1a\x1c"), keys("y")}, true},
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

// What the prompt line ends in after a run: "yes", "no", or "" when the run timed out.
std::string answer_of(const ProcResult &r)
{
    for (const ScreenLine &l : screen_lines(r.out))
        if (l.text.starts_with(kPrompt))
            return l.text.substr(kPrompt.size());
    return "";
}

// Shift-F6, Alt-F7 and Alt-2 as each family of terminals sends them (measured in the
// real emulators), with the answer the PC gives: Shift-F6 (scan code 59h, Y) and Alt-2
// (79h, y) say yes, Alt-F7 (6Eh, n) says no. A key that must be ignored is followed by
// an n in a read of its own: taken for one of the three, it would say yes.
TEST_F(Banner, MeasuredKeysOfEachTerminalFamily)
{
    const std::string shift_f6 = "\x1b[17;2~", alt_f7 = "\x1b[18;3~",
                      alt_2 = "\x1b"
                              "2";
    const struct {
        const char *term;
        const char *key;
        std::string bytes;
        const char *answer; // "" for a key that is ignored
    } rows[] = {
        // xterm, st, mlterm, kitty, alacritty, gnome-terminal, konsole, xfce4-terminal,
        // lxterminal, tmux, screen: modifiers as parameters; ESC [ 29 ~ is the Menu key.
        {"xterm", "Shift-F6", shift_f6, "yes"},
        {"xterm-256color", "Alt-F7", alt_f7, "no"},
        {"xterm-kitty", "Alt-2", alt_2, "yes"},
        {"tmux-256color", "Shift-F6", shift_f6, "yes"},
        {"screen", "Alt-F7", alt_f7, "no"},
        {"xterm-256color", "Menu", "\x1b[29~", ""},
        {"tmux-256color", "Menu", "\x1b[29~", ""},
        // xterm's default 8-bit Alt: Alt-2 as UTF-8 "²", which is also a key of its own.
        {"xterm", "Alt-2 in 8-bit mode", "\xc2\xb2", ""},
        // urxvt: Shift-F1..F10 are F11..F20; Alt is an Esc before the key's sequence.
        {"rxvt-unicode-256color", "Shift-F6", "\x1b[29~", "yes"},
        {"rxvt-unicode-256color", "Alt-F7", "\x1b\x1b[18~", "no"},
        {"rxvt-unicode", "Alt-2", alt_2, "yes"},
        {"rxvt-unicode", "Alt-Shift-F6 (Alt wins)", "\x1b\x1b[29~", ""},
        {"rxvt-unicode", "Ctrl-F6", "\x1b[17^", ""},
        // The Linux console: Shift-F6 as urxvt sends it, F1 to F5 its own way.
        {"linux", "Shift-F6", "\x1b[29~", "yes"},
        {"linux", "Alt-2", alt_2, "yes"},
        {"linux", "F1", "\x1b[[A", ""},
        {"linux", "F5", "\x1b[[E", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.term) + ": " + row.key);
        game();
        ProcOptions o = opts();
        o.env = {std::string("TERM=") + row.term};
        std::vector<ProcStep> steps = {keys(row.bytes)};
        if (!row.answer[0])
            steps.push_back(alone("n"));
        ProcResult r = run_pty(o, steps);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(answer_of(r), row.answer[0] ? row.answer : "no") << r.out;
        EXPECT_TRUE(r.termios_same);
    }
}

// Esc and a key are one Alt key only when the terminal sent them together, in one
// read; typed one after the other, however quickly, Esc is ignored and the key counts.
TEST_F(Banner, EscThenAKeyInOneReadAndInTwo)
{
    const struct {
        const char *what;
        const char *term;
        std::vector<ProcStep> steps;
        const char *answer;
    } rows[] = {
        {"Esc y in one read: Alt-Y, ignored", "xterm", {keys("\x1by"), alone("n")}, "no"},
        {"Esc, then y in a read of its own", "xterm", {keys("\x1b"), alone("y")}, "yes"},
        {"Esc, then n in a read of its own", "xterm", {keys("\x1b"), alone("n")}, "no"},
        {"rxvt: Esc, then F7 in a read of its own",
         "rxvt-unicode",
         {keys("\x1b"), alone("\x1b[18~"), alone("y")},
         "yes"},
        {"rxvt: Esc Esc, then y in a read of its own", "rxvt-unicode", {keys("\x1b\x1b"), alone("y")}, "yes"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        game();
        ProcOptions o = opts();
        o.env = {std::string("TERM=") + row.term};
        ProcResult r = run_pty(o, row.steps);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(answer_of(r), row.answer) << r.out;
    }
}

// The answer is read and nothing after it: a command typed in the same burst as the
// y is left whole for the shell, its Enter a line end.
TEST_F(Banner, TypeAheadAfterTheAnswerIsLeftForTheShell)
{
    const struct {
        const char *what;
        std::string typed;
        std::string left;
    } rows[] = {
        {"typed with the answer", "yecho typed\r", "echo typed\n"},
        {"an extended key and more", "\x1b[17;2~ls\r", "ls\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        game();
        ProcResult r = run_pty(opts(), {keys(row.typed)});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(answer_of(r), "yes") << r.out;
        EXPECT_NE(r.out.find(kDone), std::string::npos) << r.out;
        EXPECT_EQ(r.typeahead, row.left);
        EXPECT_TRUE(r.termios_same);
    }
}

// Keys typed before the question is there never answer it, as an operator's next
// command typed ahead (cat PLAYERS.DAT, whose y would say yes) must not rebuild the
// world: whatever waits when the prompt is written is dropped, and the first key
// pressed after it answers. Typed before the program starts (the shell's line mode
// holds them), or while the banner is on its way (the output held, as Ctrl-S holds it,
// so that the program sits in its first screen write with the keys waiting).
TEST_F(Banner, TypeAheadBeforeTheQuestionNeverAnswersIt)
{
    const struct {
        const char *what;
        std::string before_start, while_drawn, after_prompt, answer;
    } rows[] = {
        {"y before the start, then n", "y", "", "n", "no"},
        {"a command with a y before the start, then n", "cat PLAYERS.DAT\r", "", "n", "no"},
        {"n before the start, then y", "n", "", "y", "yes"},
        {"y while the banner is drawn, then n", "", "y", "n", "no"},
        {"Shift-F6 and Y while the banner is drawn, then n", "", "\x1b[17;2~Y", "n", "no"},
        {"n while the banner is drawn, then y", "", "n", "y", "yes"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        game();
        auto before = snap();
        ProcOptions o = opts();
        o.typed_first = row.before_start;
        o.typed_while_held = row.while_drawn;
        ProcResult r = run_pty(o, {keys(row.after_prompt)});
        EXPECT_FALSE(r.timed_out) << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(answer_of(r), row.answer) << r.out;
        EXPECT_EQ(r.typeahead, "") << "what was typed ahead is gone, not left for the shell";
        EXPECT_TRUE(r.termios_same);
        if (row.answer == "no")
            EXPECT_EQ(snap(), before) << "the game directory untouched";
        else
            EXPECT_NE(r.out.find(kDone), std::string::npos) << r.out;
    }
}

// Through a pipe or from a file the bytes are the answer, however early they come:
// written before the program starts, the y of the same type-ahead still answers.
TEST_F(Banner, TypeAheadThroughAPipeStillAnswers)
{
    for (const std::string input : {"y", "cat PLAYERS.DAT\r"}) {
        SCOPED_TRACE(input);
        game();
        ProcResult r = run_pipe(opts(), input);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find(kPrompt + "yes\r\n"), std::string::npos) << r.out;
        EXPECT_TRUE(emptied("PLAYERS.DAT"));
    }
}

// The same under a shell that reads a line after the program, in canonical mode:
// the command typed with the answer reaches it, ended by its Enter.
TEST_F(Banner, CommandTypedWithTheAnswerReachesTheShell)
{
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "no /bin/bash";
    game();
    ProcOptions o = opts();
    o.program = "/bin/bash";
    o.args = {"-c", std::string(SB_PROGRAM) + "; IFS= read -r line; printf '<%s>' \"$line\""};
    ProcResult r = run_pty(o, {keys("yecho typed\r")});
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(answer_of(r), "yes");
    EXPECT_NE(r.out.find("<echo typed>"), std::string::npos) << r.out;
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
        EXPECT_TRUE(r.out.ends_with("^C\r\r\n" + kReset)) << r.out;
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
        EXPECT_TRUE(r.out.ends_with(kPrompt + kReset)) << r.out;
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
            EXPECT_TRUE(lines[i].text.starts_with(kBanner[i].text)) << i;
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
    EXPECT_TRUE(out.starts_with(kBanner[0].text)) << "nothing before the first line";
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
        EXPECT_TRUE(r.out.ends_with(kPrompt + c.after_prompt)) << r.out;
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
