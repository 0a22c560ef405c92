// The generation run in process: a forked child runs the real init_towns in a fresh
// game directory under the platform hooks (a refused or short DOS call, a pinned or
// scripted clock), and what it leaves (its screen lines, exit code, every file and the
// DOS calls it made) is checked against the suite's own model of the game's files.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/towns.h"
#include "console/con.h"
#include "platform/test/hooks.h"
#include "tests/support/calllog.h"
#include "tests/support/childrun.h"
#include "tests/support/draws.h"
#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

namespace
{

using Files = std::map<std::string, std::string>;

// Every file in the directory, by name.
Files files_in(const std::string &dir)
{
    Files m;
    for (const auto &[name, e] : dir_state(dir))
        m[name] = e.type == 'f' ? e.bytes : std::string("<not a file>");
    return m;
}

const std::string kOldPlayers = "an old player file";
const std::string kOldMap = "an old map";
const std::string kOldPost = "old posts";
const std::string kOldDusty = "12345";

class Generation : public ::testing::Test
{
protected:
    std::string dir;
    std::string maplst = demo_map_lst();
    void SetUp() override
    {
        dir = make_temp_dir();
        write_file(dir + "/MAP.LST", maplst);
        write_file(dir + "/DUSTY.DAT", kOldDusty);
        write_file(dir + "/PLAYERS.DAT", kOldPlayers);
        write_file(dir + "/MAP.DAT", kOldMap);
        write_file(dir + "/POST.DAT", kOldPost);
    }
    void TearDown() override { rm_tree(dir); }

    // The run as the program makes it once y is answered, after hooks has set its faults.
    ChildRun run(const std::function<void()> &hooks)
    {
        return run_in_child(dir, [&] {
            hooks();
            con_init();
            init_towns();
        });
    }

    // The five files as a run leaves them: each as given.
    Files files(const std::string &dusty, const std::string &players, const std::string &map,
                const std::string &post) const
    {
        return {{"MAP.LST", maplst},
                {"DUSTY.DAT", dusty},
                {"PLAYERS.DAT", players},
                {"MAP.DAT", map},
                {"POST.DAT", post}};
    }
};

// ---- every refused or short call of the run, one at a time -------------------------

// A refusal with a DOS error code, or a write cut short to short_to bytes (code 0).
struct CallFault {
    uint8_t ah;    // the DOS function
    int nth;       // which of its calls, from 1
    int times;     // how many calls from there on (-1: for good)
    uint16_t code; // the DOS error code; 0: the write is cut short instead
    uint16_t short_to = 0;
};

struct FaultRow {
    const char *what;
    CallFault fault;
    std::vector<ClockReading> clock; // scripted readings, the last one staying
    int exit_code;
    std::vector<std::string> lines;
    Files files;
};

FaultRow row(const char *what, CallFault fault, std::vector<ClockReading> clock, int exit_code,
             std::vector<std::string> lines, Files files)
{
    return FaultRow{what, fault, std::move(clock), exit_code, std::move(lines), std::move(files)};
}

// Under the midnight clock every town draws a post, so the run's calls come in a fixed
// order: 3Ch DUSTY.DAT, PLAYERS.DAT, MAP.DAT, POST.DAT; 3Dh MAP.LST, MAP.DAT, POST.DAT;
// 3Eh DUSTY.DAT, PLAYERS.DAT, MAP.DAT and POST.DAT after emptying, MAP.DAT, POST.DAT,
// MAP.LST; 40h DUSTY.DAT, POST.DAT's first window, MAP.DAT's first, MAP.DAT's last,
// POST.DAT's last; 42h twice POST.DAT's, then twice MAP.DAT's for town 1, then for
// town 51 POST.DAT's and MAP.DAT's around their first window writes.
TEST_F(Generation, EveryRefusedOrShortCallOfTheRun)
{
    const ClockReading midnight{0, 0, 0, 0}, noon{12, 34, 56, 78}, later{0, 0, 5, 0};
    const ModelWorld all = model_world(maplst, {midnight}); // 100 posts
    const ModelWorld none = model_world(maplst, {noon});    // no post
    const ModelWorld after = model_world(maplst, {later});  // the reading after a pause
    ASSERT_EQ(all.posts, 100);
    ASSERT_EQ(none.posts, 0);
    const std::string closing[] = {"", kClosing};
    auto run_lines = [&](std::vector<std::string> before, std::vector<std::string> after_closing,
                         const std::string &last) {
        std::vector<std::string> v = before;
        v.insert(v.end(), std::begin(closing), std::end(closing));
        v.insert(v.end(), after_closing.begin(), after_closing.end());
        v.push_back(last);
        return v;
    };

    const std::string rseek_map = dos_error_line("25", "MAP.DAT", "RSEEK");
    const std::string rseek_post = dos_error_line("25", "POST.DAT", "RSEEK");
    const std::vector<FaultRow> rows = {
        row("a read of MAP.LST fails on the device (a read fault)", {0x3F, 2, 1, 161}, {midnight}, 161,
            {runtime_error_line(161, "003F:0005")}, files(kDusty, "", "", "")),
        row("the open of MAP.LST refused", {0x3D, 1, 1, 5}, {midnight}, 5,
            {runtime_error_line(5, "003D:FFFF")}, files(kDusty, "", kOldMap, kOldPost)),
        row("the write of DUSTY.DAT refused", {0x40, 1, 1, 5}, {midnight}, 5,
            {runtime_error_line(5, "0040:0005")}, files("", kOldPlayers, kOldMap, kOldPost)),
        row("the emptying of PLAYERS.DAT refused", {0x3C, 2, 1, 5}, {midnight}, 1,
            run_lines({dos_error_line("ACCESS DENIED", "PLAYERS.DAT", "CREAT")}, {},
                      failed_line("PLAYERS.DAT")),
            files(kDusty, kOldPlayers, all.map, all.post)),
        row("the close after emptying PLAYERS.DAT refused", {0x3E, 2, 1, 162}, {midnight}, 1,
            run_lines({}, {}, failed_line("PLAYERS.DAT")), files(kDusty, "", all.map, all.post)),
        // Not emptied, so the bytes of record 0, which the run never writes, stay.
        row("the emptying of MAP.DAT refused", {0x3C, 3, 1, 5}, {midnight}, 1,
            run_lines({dos_error_line("ACCESS DENIED", "MAP.DAT", "CREAT")}, {}, failed_line("MAP.DAT")),
            files(kDusty, "", kOldMap + all.map.substr(kOldMap.size()), all.post)),
        row("the emptying of POST.DAT refused", {0x3C, 4, 1, 5}, {midnight}, 1,
            run_lines({dos_error_line("ACCESS DENIED", "POST.DAT", "CREAT")}, {}, failed_line("POST.DAT")),
            files(kDusty, "", all.map, kOldPost + all.post.substr(kOldPost.size()))),
        row("the open of MAP.DAT refused once, then granted", {0x3D, 2, 1, 5}, {midnight, later}, 0,
            run_lines({dos_error_line("ACCESS DENIED", "MAP.DAT", "OPEN")}, {}, kDone),
            files(kDusty, "", after.map, after.post)),
        row("the open of POST.DAT refused once, then granted", {0x3D, 3, 1, 5}, {midnight, later}, 0,
            run_lines({dos_error_line("ACCESS DENIED", "POST.DAT", "OPEN")}, {}, kDone),
            files(kDusty, "", after.map, after.post)),
        row("the first window write of POST.DAT refused: posts 1 to 50 lost", {0x40, 2, 1, 5}, {midnight}, 1,
            run_lines({dos_error_line("ACCESS DENIED", "POST.DAT", "WRITE")}, {}, failed_line("POST.DAT")),
            files(kDusty, "", all.map, std::string(2295, '\0') + all.post.substr(2295))),
        row("the second window write of MAP.DAT refused", {0x40, 4, 1, 5}, {midnight}, 1,
            run_lines({}, {dos_error_line("ACCESS DENIED", "MAP.DAT", "WRITE")}, failed_line("MAP.DAT")),
            files(kDusty, "", all.map.substr(0, 4335), all.post)),
        row("the last window of POST.DAT cut short", {0x40, 5, 1, 0, 1000}, {midnight}, 1,
            run_lines({}, {}, failed_line("POST.DAT")),
            files(kDusty, "", all.map, all.post.substr(0, 45 + 2250 + 1000))),
        row("a positioning of POST.DAT refused", {0x42, 1, 1, 25}, {midnight}, 1,
            run_lines({rseek_post}, {}, failed_line("POST.DAT")), files(kDusty, "", all.map, all.post)),
        // The write and the positioning after it succeed: the refusal must still count.
        row("the positioning before POST.DAT's first window write refused", {0x42, 5, 1, 25}, {midnight}, 1,
            run_lines({rseek_post}, {}, failed_line("POST.DAT")), files(kDusty, "", all.map, all.post)),
        row("every positioning refused: each record one slot early", {0x42, 1, -1, 25}, {noon}, 1,
            run_lines({rseek_map, rseek_map, rseek_map, rseek_map}, {rseek_map, rseek_map, rseek_post},
                      failed_line("MAP.DAT POST.DAT")),
            files(kDusty, "", none.map.substr(85), "")),
        row("the close of MAP.DAT fails as an I/O error of the host's close does", {0x3E, 5, 1, 162},
            {midnight}, 1, run_lines({}, {}, failed_line("MAP.DAT")), files(kDusty, "", all.map, all.post)),
        row("the close of MAP.LST refused", {0x3E, 7, 1, 5}, {midnight}, 5,
            {"", kClosing, runtime_error_line(5, "003E:0005")}, files(kDusty, "", all.map, all.post)),
    };
    for (const FaultRow &row : rows) {
        SCOPED_TRACE(row.what);
        ChildRun r = run([&] {
            hook_clock_script(row.clock.data(), row.clock.size());
            const CallFault &f = row.fault;
            if (f.code)
                hook_refuse_after(f.ah, f.code, f.nth - 1, f.times);
            else
                hook_short_write_after(f.short_to, f.nth - 1, f.times);
        });
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_EQ(r.exit_code, row.exit_code) << r.out;
        EXPECT_EQ(text_lines(r.out, LineEnds::CrLf), row.lines);
        EXPECT_EQ(files_in(dir), row.files);
        // A fresh game directory for the next row.
        rm_tree(dir);
        SetUp();
    }
}

// ---- the draws under a clock that moves --------------------------------------------

// The post threshold: a draw of 3 gives a post, a draw of 4 none, for every town.
TEST_F(Generation, PostDrawOfThreeGivesAPostAndFourNone)
{
    const ClockReading three{0, 0, 0, 1}, four{0, 0, 0, 2};
    ASSERT_EQ(model_draw(three, 1, 15), 3);
    ASSERT_EQ(model_draw(four, 1, 15), 4);
    for (ClockReading x : {three, four}) {
        SCOPED_TRACE(model_draw(x, 1, 15));
        ModelWorld w = model_world(maplst, {x});
        ChildRun r = run([&] { hook_clock_freeze(x); });
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(w.posts, x.hundredths == 1 ? 100 : 0);
        EXPECT_EQ(files_in(dir), files(kDusty, "", w.map, w.post));
    }
}

// A clock that moves on while the run draws: each draw takes the reading of its own
// reseed, the second of the two it makes, in the order post, kind, three values, toss.
TEST_F(Generation, MovingClockEveryDrawFromItsOwnReading)
{
    struct Script {
        const char *what;
        long start, step; // hundredths after midnight; hundredths per reading
        bool pairs;       // the clock moves only between a reseed and its draw
    } scripts[] = {
        {"a hundredth at every reading", 9 * 360000L + 15 * 6000, 1, false},
        {"a hundredth between each reseed and its draw", 17 * 360000L, 1, true},
        {"seven hundredths at every reading, across midnight", 8640000L - 2000, 7, false},
    };
    for (const Script &sc : scripts) {
        SCOPED_TRACE(sc.what);
        std::vector<ClockReading> readings;
        for (long i = 0; i < 1300; i++)
            readings.push_back(reading_at(sc.start + sc.step * (sc.pairs ? (i + 1) / 2 : i)));
        ModelWorld w = model_world(maplst, readings);
        // Enough posts, and towns without one after them, for kind and carry-over to show.
        ASSERT_GT(w.posts, 5);
        ASSERT_LT(w.posts, 95);
        ASSERT_LT(w.readings, readings.size());

        ChildRun r = run([&] { hook_clock_script(readings.data(), readings.size()); });
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(calls_with(r.calls, 0x2C).size(), w.readings) << "two readings a draw";
        EXPECT_EQ(files_in(dir), files(kDusty, "", w.map, w.post));
        rm_tree(dir);
        SetUp();
    }
}

// ---- the window of 50 records, end to end -------------------------------------------

// The positionings, writes and close of the record file that the rec_open numbered k
// (0 MAP.DAT, 1 POST.DAT) opened, in the order made.
std::vector<std::string> record_file_calls(const std::vector<HookCall> &calls, int k)
{
    std::vector<std::string> v;
    int opens = 0;
    int handle = -1;
    for (const HookCall &c : calls) {
        uint8_t ah = uint8_t(c.in.ax >> 8);
        // The record files are opened for reading and writing; MAP.LST for reading.
        if (ah == 0x3D && (c.in.ax & 0x07) == 2 && opens++ == k)
            handle = c.out.ax;
        if (handle < 0 || c.in.bx != handle)
            continue;
        if (ah == 0x42)
            v.push_back("seek " + std::to_string(uint32_t(c.in.cx) << 16 | c.in.dx));
        else if (ah == 0x40)
            v.push_back("write " + std::to_string(c.in.cx));
        else if (ah == 0x3E)
            v.push_back("close");
    }
    return v;
}

TEST_F(Generation, WindowWritesForEachPostCount)
{
    // A town of the midnight reading draws a post with every draw at its lower bound;
    // one of the noon reading draws none.
    const ClockReading post{0, 0, 0, 0}, no_post{12, 34, 56, 78};
    using Calls = std::vector<std::string>;
    const Calls map_calls = {"seek 85",   "seek 85",    "seek 85",   "write 4250", "seek 4335",
                             "seek 4335", "write 4250", "seek 8585", "close"};
    struct Case {
        int posts;
        Calls post_calls;
    } cases[] = {
        {0, {"seek 0", "close"}},
        {50, {"seek 45", "seek 45", "seek 45", "write 2250", "seek 2295", "close"}},
        {51,
         {"seek 45", "seek 45", "seek 45", "write 2250", "seek 2295", "seek 2295", "write 45", "seek 2340",
          "close"}},
        {100,
         {"seek 45", "seek 45", "seek 45", "write 2250", "seek 2295", "seek 2295", "write 2250", "seek 4545",
          "close"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.posts);
        std::vector<ClockReading> readings;
        for (int t = 1; t <= 100; t++)
            readings.insert(readings.end(), t <= c.posts ? 12 : 4, t <= c.posts ? post : no_post);
        ModelWorld w = model_world(maplst, readings);
        ASSERT_EQ(w.posts, c.posts);
        ChildRun r = run([&] { hook_clock_script(readings.data(), readings.size()); });
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(record_file_calls(r.calls, 0), map_calls);
        EXPECT_EQ(record_file_calls(r.calls, 1), c.post_calls);
        EXPECT_EQ(files_in(dir), files(kDusty, "", w.map, w.post));
        rm_tree(dir);
        SetUp();
    }
}

} // namespace
