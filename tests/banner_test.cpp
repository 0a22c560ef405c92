// The real program's banner and question, end to end: in a pseudo-terminal (colours,
// keys as terminals send them, Ctrl-C and signals, the terminal's modes afterwards)
// and behind a pipe (plain text only), in a game directory it must not touch unless
// told Y.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "tests/support/gamerules.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

namespace
{

const std::string kRule = "[" + std::string(71, '=') + "]";
const std::string kStartClear = "\x1b[0;39;49m\x1b[2J\x1b[H";
const std::string kReset = "\x1b[0m";

constexpr int EMPTY = -2; // line_colour of an empty line

struct BannerLine {
    std::string text; // for free text: how it starts (maybe nothing)
    int colour;
    bool free_text;
};

const std::vector<BannerLine> kBanner = {
    {"Sagebrush ][ v5.00, Beta Release / 100 Town Initialization Program", 11, false},
    {"", EMPTY, false},
    {kRule, 10, false},
    {"This is a BETA copy, and may contain some bugs. The program has been", 12, false},
    {"partially tested and seems to be stable. Report any bugs to the author", 12, false},
    {"immediately - ", 12, true}, // then the contact address and ". Thanks for your help!"
    {kRule, 10, false},
    {"", EMPTY, false},
    {"", 15, true}, // credits
    {"", 15, true}, // contact
    {"", EMPTY, false},
    {"", 14, true}, // build
    {"", EMPTY, false},
};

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
    EXPECT_TRUE(ends_with(lines[5].text, ". Thanks for your help!"));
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

// Names, contents and change times of the files in a directory.
struct FileState {
    std::string bytes;
    long long mtime_ns, ctime_ns;
};
std::map<std::string, FileState> snapshot(const std::string &dir)
{
    std::map<std::string, FileState> m;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return m;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string p = dir + "/" + name;
        struct stat st;
        stat(p.c_str(), &st);
        m[name] = {read_file(p), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
    }
    closedir(d);
    return m;
}

void expect_untouched(const std::map<std::string, FileState> &before,
                      const std::map<std::string, FileState> &after)
{
    ASSERT_EQ(before.size(), after.size()) << "files were created or removed";
    for (const auto &[name, b] : before) {
        auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name;
        EXPECT_EQ(it->second.bytes, b.bytes) << name;
        EXPECT_EQ(it->second.mtime_ns, b.mtime_ns) << name;
        EXPECT_EQ(it->second.ctime_ns, b.ctime_ns) << name;
    }
}

class Banner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { rm_tree(dir); }

    // A game directory with every file the program would rewrite, and its town list.
    void game_files()
    {
        write_file(dir + "/MAP.LST", read_file(std::string(SB_SOURCE_DIR) + "/demo/MAP.LST"));
        write_file(dir + "/MAP.DAT", "old map");
        write_file(dir + "/POST.DAT", "old posts");
        write_file(dir + "/PLAYERS.DAT", "old players");
        write_file(dir + "/DUSTY.DAT", "12345\r\n");
    }

    ProcOptions opts() const
    {
        ProcOptions o;
        o.dir = dir;
        o.timeout_ms = 20000;
        o.wait_for = kPrompt;
        return o;
    }

    std::string dir;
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
    game_files();
    auto before = snapshot(dir);
    ProcResult r = run_pty(opts(), {keys("n")});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(r.termios_same);
    EXPECT_TRUE(starts_with(r.out, kStartClear)) << "cleared in the start attribute first";
    ScreenLine q = check_banner(r.out);
    check_after_prompt(q, "no", 12);
    EXPECT_TRUE(ends_with(r.out, "no\r\r\n" + kReset)) << "the terminal's colours back at the end";
    expect_untouched(before, snapshot(dir));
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
        rm_tree(dir);
        dir = make_temp_dir();
        game_files();
        auto before = snapshot(dir);
        ProcResult r = run_pty(opts(), c.steps);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(r.termios_same);
        ScreenLine q = check_banner(r.out);
        check_after_prompt(q, c.yes ? "yes" : "no", 12);
        // Nothing at all between the prompt and the answer: keys ignored leave no trace.
        std::string word = c.yes ? "yes" : "no";
        EXPECT_NE(r.out.find(kPrompt + "\x1b[0;91;49m" + word + "\r\r\n"), std::string::npos);
        if (!c.yes)
            expect_untouched(before, snapshot(dir));
        else
            EXPECT_NE(snapshot(dir)["DUSTY.DAT"].bytes, before["DUSTY.DAT"].bytes)
                << "the generation run follows a yes";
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
        game_files();
        auto before = snapshot(dir);
        ProcResult r = run_pty(opts(), {c.step});
        EXPECT_EQ(r.exit_code, 255) << r.out;
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_TRUE(r.termios_same);
        ScreenLine q = check_banner(r.out);
        check_after_prompt(q, "^C", 11);
        EXPECT_TRUE(ends_with(r.out, "^C\r\r\n" + kReset)) << r.out;
        expect_untouched(before, snapshot(dir));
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
        game_files();
        auto before = snapshot(dir);
        ProcResult r = run_pty(opts(), {sig(s)});
        EXPECT_EQ(r.term_signal, s) << "ends by the signal itself";
        EXPECT_FALSE(r.timed_out);
        EXPECT_TRUE(r.termios_same);
        check_banner(r.out);
        EXPECT_TRUE(ends_with(r.out, kPrompt + kReset)) << r.out;
        expect_untouched(before, snapshot(dir));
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
        game_files();
        auto before = snapshot(dir);
        ProcResult r = run_pipe(opts(), c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_FALSE(r.timed_out);
        check_plain(r.out);
        EXPECT_TRUE(ends_with(r.out, kPrompt + c.after_prompt)) << r.out;
        expect_untouched(before, snapshot(dir));
    }
}

TEST_F(Banner, YesThroughAPipeGoesOnToTheRun)
{
    game_files();
    ProcResult r = run_pipe(opts(), "y");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    check_plain(r.out);
    EXPECT_NE(r.out.find(kPrompt + "yes\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(starts_with(read_file(dir + "/DUSTY.DAT"), "50000")) << "the run has begun";
}

} // namespace
