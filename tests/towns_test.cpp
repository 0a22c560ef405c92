// The whole program on real files: answered y, with its clock pinned from outside by
// the preloaded clock shim (or left real), and the files it leaves compared byte for
// byte with files built from the suite's own model of the game's file rules. The runs
// that meet a fault are the fault matrix's, in faults_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/gamedir.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

namespace
{

const ClockReading kMidnight{0, 0, 0, 0}; // every town draws a post
const ClockReading kNoon{12, 34, 56, 78}; // no town does

// ---- what a run must leave ---------------------------------------------------

bool exists(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

int count_lines(const std::string &out, const std::string &line)
{
    int n = 0;
    for (const auto &l : screen_texts(out))
        n += l == line;
    return n;
}

// ---- the fixture: a fresh game directory --------------------------------------

class Towns : public GameDir
{
protected:
    ProcResult run_y(const std::string &clock) { return run_pipe(run_options(clock), "y"); }
};

TEST_F(Towns, FrozenAtMidnightEveryTownGetsAPost)
{
    write_map_lst();
    stale_files();
    ProcResult r = run_y("00:00:00.00");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_lines(r.out, kDone), 1) << r.out;

    ModelWorld w = model_world(demo_map_lst(), {kMidnight});
    ASSERT_EQ(w.post.size(), 4545u);
    EXPECT_EQ(file("MAP.DAT"), w.map);
    EXPECT_EQ(file("POST.DAT"), w.post);
    EXPECT_EQ(file("DUSTY.DAT"), kDusty);
    EXPECT_TRUE(exists(path("PLAYERS.DAT")));
    EXPECT_EQ(file("PLAYERS.DAT"), "");
    // Town t carries post t of kind 1, values 1, toss 0.
    std::string m = file("MAP.DAT");
    ASSERT_EQ(m.size(), 8585u);
    for (int t = 1; t <= 100; t++) {
        size_t at = size_t(t) * 85;
        EXPECT_EQ(m[at + 78], 1);
        EXPECT_EQ(get16(m, at + 79), t);
        EXPECT_EQ(m[at + 82], 0);
        EXPECT_EQ(get16(m, at + 83), 1);
    }
}

TEST_F(Towns, FrozenAtTheExampleReadingNoTownGetsAPost)
{
    write_map_lst();
    stale_files();
    ProcResult r = run_y("12:34:56.78");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    ModelWorld w = model_world(demo_map_lst(), {kNoon});
    EXPECT_EQ(w.post, "");
    EXPECT_EQ(file("MAP.DAT"), w.map);
    EXPECT_TRUE(exists(path("POST.DAT")));
    EXPECT_EQ(file("POST.DAT"), "");
    std::string m = file("MAP.DAT");
    for (int t = 1; t <= 100; t++)
        EXPECT_EQ(m[t * 85 + 82], 1) << "town " << t;
}

// Every drawn value must be one that some clock reading in the run's span could give.
void check_against_readings(const std::string &m, const std::string &p, const std::vector<ClockReading> &rs)
{
    const Drawable d = drawable(rs);
    ASSERT_EQ(m.size(), 8585u);
    int posts = 0;
    for (int t = 1; t <= 100; t++) {
        size_t at = size_t(t) * 85;
        int has = m[at + 78];
        ASSERT_TRUE(has == 0 || has == 1);
        EXPECT_TRUE(has ? d.post : d.no_post) << "town " << t;
        EXPECT_TRUE(d.tosses.count(m[at + 82])) << "town " << t;
        if (has) {
            posts++;
            EXPECT_EQ(get16(m, at + 79), posts) << "town " << t;
            EXPECT_TRUE(d.kinds.count(get16(m, at + 83))) << "town " << t;
            ASSERT_GE(p.size(), size_t(posts + 1) * 45);
            for (int k = 0; k < 3; k++)
                EXPECT_TRUE(d.values.count(get32(p, size_t(posts) * 45 + 33 + 4 * k))) << "post " << posts;
        }
    }
    EXPECT_EQ(p.size(), posts ? size_t(posts + 1) * 45 : 0u);
}

long now_cs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return long(ts.tv_sec % 86400) * 100 + ts.tv_nsec / 10000000;
}

TEST_F(Towns, RealClockDrawsComeFromReadingsDuringTheRun)
{
    write_map_lst();
    long start = now_cs();
    ProcResult r = run_y("");
    long end = now_cs();
    ASSERT_EQ(r.exit_code, 0) << r.out;
    if (end < start)
        end += 8640000;
    check_against_readings(file("MAP.DAT"), file("POST.DAT"), readings_between(start, end));
}

TEST_F(Towns, ClockMovingAcrossMidnightDuringTheRun)
{
    write_map_lst();
    // Every reading of the clock moves it on by 2 ms, from just before midnight.
    ProcResult r = run_y("23:59:59.90+2000");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    long start = 23 * 360000 + 59 * 6000 + 59 * 100 + 90;
    check_against_readings(file("MAP.DAT"), file("POST.DAT"), readings_between(start, start + 2000));
}

// Odd town lists: every town is still written, missing lines count 0.
TEST_F(Towns, TownListShapes)
{
    std::string lines600;
    for (int i = 1; i <= 700; i++)
        lines600 += std::to_string(i * 37) + "\r\n";
    std::string mixed =
        "x1y2\r\n-5\r1,234\r\n40000\r\n70000\r\n65536\r\n2147483647\r\n2147483648\r\n007\r\n\r\n"
        "a\nb 12\r\n" +
        std::string(254, '0') + "7" + std::string(45, '9') + "\r\n" +
        "\x80\xff\xb9"
        "9\r\n";
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"short", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n"},
        {"empty", ""},
        {"ctrl-z early", "11\r\n22\r\n33\r\n44\r\n55\r\n66\r\n77\r\n8\x1a"
                         "99\r\n99\r\n"},
        {"lf only", "12\n34\n56\n"},
        {"no final line end", "5\r\n6"},
        {"more than 600 lines", lines600},
        {"mixed values", mixed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("MAP.LST", c.bytes);
        ProcResult r = run_y("12:34:56.78");
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(file("MAP.DAT"), model_world(c.bytes, {kNoon}).map);
    }
    // Spot checks of the rules themselves, so that the expected files are not wrong alike.
    auto l = town_lines(mixed);
    int16_t want[] = {12, 5, 1234, -25536, 4464, 0, -1, 0, 7, 0, 12, 7, 9};
    for (size_t i = 0; i < sizeof want / sizeof want[0]; i++)
        EXPECT_EQ(value_of(l[i]), want[i]) << "line " << i + 1 << ": " << l[i];
    EXPECT_EQ(value_of(town_lines("12\n34\n56\n")[0]), int16_t(123456 - 65536));
}

// A screen that will not take output is not the run's failure: with standard output a
// pipe that nobody reads, the run still writes every file whole.
TEST_F(Towns, OutputToAClosedPipeStillWritesEveryFile)
{
    write_map_lst();
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(write(in[1], "y", 1), 1);
    close(in[1]);
    close(out[0]); // every write to the screen now fails with EPIPE
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        char *const env[] = {const_cast<char *>("TZ=UTC0"), nullptr};
        execle(SB_PROGRAM, SB_PROGRAM, static_cast<char *>(nullptr), env);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(file("MAP.DAT").size(), 8585u);
    EXPECT_EQ(file("DUSTY.DAT"), kDusty);
}

TEST_F(Towns, ScreenAfterAGoodRun)
{
    write_map_lst();
    ProcOptions o = run_options("00:00:00.00");
    ProcResult r = run_pty(o, {{.keys = "y", .wait_for = kPrompt}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(r.termios_same);
    auto lines = screen_lines(r.out);
    const std::string &prompt = kPrompt;
    size_t i = 0;
    while (i < lines.size() && lines[i].text.find(prompt) == std::string::npos)
        i++;
    ASSERT_LT(i + 3, lines.size()) << r.out;
    const ScreenLine &q = lines[i];
    ASSERT_EQ(q.text, prompt + "yes");
    for (size_t c = 0; c < prompt.size(); c++)
        EXPECT_EQ(q.fg[c], 6) << c;
    for (size_t c = prompt.size(); c < q.text.size(); c++)
        EXPECT_EQ(q.fg[c], 12) << c;
    EXPECT_EQ(lines[i + 1].text, "");
    EXPECT_EQ(lines[i + 2].text, kClosing);
    EXPECT_EQ(line_colour(lines[i + 2]), 12);
    EXPECT_EQ(lines[i + 3].text, kDone);
    EXPECT_EQ(line_colour(lines[i + 3]), 14);
    // Nothing but the closing and completion lines follows the answer.
    for (size_t k = i + 4; k < lines.size(); k++)
        EXPECT_EQ(lines[k].text, "") << k;
}

} // namespace
