// Tests of the DOS call layer on real files in a fresh directory: the name rules, the
// open attempts and their pauses, the error line byte for byte, writes, positioning,
// close, and the tick clock and wait driven by scripted clock readings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/con.h"
#include "dosfile/dos.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/test/hooks.h"
#include "tests/support/calllog.h"
#include "tests/support/childrun.h"
#include "tests/support/draws.h"
#include "tests/support/files.h"
#include "tests/support/screen.h"
#include "tests/support/tempdir.h"

namespace
{

class Dos : public InTempDir
{
};

std::string line(const std::string &text, const std::string &file, const std::string &op)
{
    return dos_error_line(text, file, op) + "\r\n";
}

int32_t ms_at(uint32_t hs)
{
    ClockReading c = reading_at(hs);
    hook_clock_freeze(c);
    int32_t ms;
    dos_ticks(ms);
    return ms;
}

// Scripts the clock with these readings and one marker after them; marker_taken()
// then tells whether the code under test read exactly the scripted ones.
struct ClockScript {
    std::vector<ClockReading> t;
    int32_t marker_ms;
    explicit ClockScript(const std::vector<uint32_t> &hs)
    {
        const uint32_t marker = 12 * 360000 + 3456; // a reading none of the cases uses
        marker_ms = ms_at(marker);
        for (uint32_t h : hs)
            t.push_back(reading_at(h));
        t.push_back(reading_at(marker));
        t.push_back(reading_at(marker + 100000)); // after the marker: tells overreading apart
        hook_clock_script(t.data(), t.size());
    }
    bool marker_next() const
    {
        int32_t ms;
        dos_ticks(ms);
        return ms == marker_ms;
    }
};

std::set<std::string> open_fds()
{
    std::set<std::string> s;
    DIR *d = opendir("/proc/self/fd");
    std::string own = std::to_string(dirfd(d)); // the listing's own descriptor
    while (dirent *e = readdir(d))
        s.insert(e->d_name);
    closedir(d);
    s.erase(own);
    return s;
}

// A buffer that DOS calls may address.
uint8_t xfer[8192];
DosAddr xfer_addr()
{
    FarAddr a = plat_far(xfer, sizeof xfer);
    return DosAddr{a.seg, a.off};
}

} // namespace

// ---- dos_setpath -----------------------------------------------------------

TEST_F(Dos, SetpathNameRules)
{
    const std::string s64(64, 'A');
    const std::string s62 = std::string(62, 'B');
    struct Case {
        std::string name, stored;
    } cases[] = {
        {"MAP.DAT", "MAP.DAT"},
        {"MAP.DAT \t\r\n\x1a", "MAP.DAT"},
        {std::string("POST.DAT\0\0", 10), "POST.DAT"},
        {"  A B.DAT", "  A B.DAT"}, // leading and inner spaces stay
        {"", "Nul"},
        {" \t\x01 ", "Nul"},
        {std::string(1, '\0'), "Nul"},
        {"X\x7f", "X\x7f"},                   // 127 is above 32
        {"\xe9T\xc9 \x80", "\xe9T\xc9 \x80"}, // high bytes count as printable
        {"\xff", "\xff"},
        {s64, s64},               // exactly 64: whole
        {s64 + "CDEF", s64},      // over 64: first 64
        {s62 + "  " + "ZZ", s62}, // cut first, then trimmed
        {std::string(64, ' ') + "ABC", "Nul"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        memset(&dos_path, 'q', sizeof dos_path);
        dos_setpath(c.name);
        EXPECT_EQ(std::string(pstr_view(dos_path)), c.stored);
        // DS:DX reaches the name and the NUL after it.
        const char *p =
            static_cast<const char *>(plat_resolve(FarAddr{dos_regs.DS, dos_regs.DX}, c.stored.size() + 1));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p, c.stored.size()), c.stored);
        EXPECT_EQ(p[c.stored.size()], '\0');
    }
}

// ---- dos_open --------------------------------------------------------------

TEST_F(Dos, OpenMissingFileIsMinusOneAtOnceWithoutLine)
{
    ClockScript clock({});
    hook_screen_clear();
    int16_t h = dos_open("NONE.DAT", 2);
    EXPECT_EQ(hook_screen_text(), "");
    EXPECT_EQ(h, -1);
    EXPECT_EQ(dos_regs.AX, 2); // the code stays; no line turned it into -1
    EXPECT_EQ(calls_with(0x3D).size(), 1u);
    EXPECT_EQ(std::string(pstr_view(dos_path)), "NONE.DAT");
    EXPECT_TRUE(clock.marker_next()); // no pause: the clock was never read
}

TEST_F(Dos, OpenCarriesShareModeFromDos3AndBareCodeUnderDos2)
{
    write_file(path("MAP.DAT"), "x");
    struct Case {
        uint8_t version;
        int8_t mode;
        uint16_t al;
    } cases[] = {{0, 2, 0x42}, {3, 0, 0x40}, {5, 1, 0x41}, {2, 2, 0x02}, {2, 0, 0x00}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "DOS " << int(c.version) << " mode " << int(c.mode));
        hook_dos_version(c.version);
        hook_log_clear();
        int16_t h = dos_open("map.dat", c.mode);
        ASSERT_GE(h, 5);
        auto opens = calls_with(0x3D);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].in.ax, 0x3D00 | c.al);
        const char *name =
            static_cast<const char *>(plat_resolve(FarAddr{opens[0].in.ds, opens[0].in.dx}, 8));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name, 8), std::string("map.dat\0", 8));
        EXPECT_EQ(calls_with(0x30).size(), 1u); // the version is asked on the attempt
        dos_close(h);
    }
}

// The same with scripted readings: each pause reads the clock twice (start, then a
// reading 3.3 s on), so the readings consumed show exactly five pauses.
TEST_F(Dos, OpenLastingRefusalPausesAfterEveryAttemptTheFifthIncluded)
{
    mkdir(path("SUB").c_str(), 0755);
    std::vector<uint32_t> hs;
    for (uint32_t k = 0; k < 10; k++)
        hs.push_back(8 * 360000 + k * 330);
    ClockScript clock(hs);
    hook_screen_clear();
    int16_t h = dos_open("SUB", 2); // a directory opened as a file
    std::string out = hook_screen_text();
    EXPECT_EQ(h, -1);
    std::string one = line("ACCESS DENIED", "SUB", "OPEN");
    EXPECT_EQ(out, one + one + one + one + one);
    EXPECT_EQ(dos_regs.AX, 0xFFFF);
    EXPECT_TRUE(clock.marker_next());
}

TEST_F(Dos, OpenRefusedThenGrantedReturnsTheHandle)
{
    write_file(path("MAP.DAT"), "");
    ClockScript clock({1000, 1330});
    hook_refuse(0x3D, 4, 1);
    hook_screen_clear();
    int16_t h = dos_open("MAP.DAT", 2);
    EXPECT_EQ(hook_screen_text(), line("TOO MANY OPEN FILES", "MAP.DAT", "OPEN"));
    EXPECT_GE(h, 5);
    EXPECT_EQ(calls_with(0x3D).size(), 2u);
    EXPECT_TRUE(clock.marker_next());
    dos_close(h);
}

// The line of a refused open is on the screen before the pause that follows it, not
// after: the screen's output is held only until the program waits. The pause's idle
// call marks the stream; the line must come before the mark.
TEST_F(Dos, OpenLineIsOnTheScreenBeforeItsPause)
{
    write_file(path("MAP.DAT"), "");
    ChildRun r = run_in_child(dir, [] {
        static const ClockReading t[] = {reading_at(1000), reading_at(1000), reading_at(1330)};
        hook_clock_script(t, 3);
        hook_refuse(0x3D, 4, 1);
        plat_ops.idle = [] {
            static const char mark[] = "<pause>";
            (void)!write(STDOUT_FILENO, mark, sizeof mark - 1);
        };
        int16_t h = dos_open("MAP.DAT", 2);
        prog_exit(h >= 5 ? 0 : 1);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, line("TOO MANY OPEN FILES", "MAP.DAT", "OPEN") + "<pause>");
}

// The version decides the share mode, so each attempt asks for it before its open.
TEST_F(Dos, OpenAsksTheVersionOnEveryAttempt)
{
    write_file(path("MAP.DAT"), "");
    ClockScript clock({1000, 1330, 2000, 2330});
    hook_refuse(0x3D, 4, 2);
    hook_log_clear();
    int16_t h = dos_open("MAP.DAT", 2);
    ASSERT_GE(h, 5);
    std::vector<uint16_t> asked;
    for (size_t i = 0; i < hook_log_size(); i++) {
        uint16_t ax = hook_log_at(i).in.ax;
        if ((ax >> 8) == 0x30 || (ax >> 8) == 0x3D)
            asked.push_back(ax);
    }
    EXPECT_EQ(asked, (std::vector<uint16_t>{0x3000, 0x3D42, 0x3000, 0x3D42, 0x3000, 0x3D42}));
    EXPECT_TRUE(clock.marker_next());
    dos_close(h);
}

// ---- the error line --------------------------------------------------------

TEST_F(Dos, ErrorLineForEachCodeByteForByte)
{
    struct Case {
        uint16_t code;
        const char *text;
    } cases[] = {{2, "FILE NOT FOUND"},
                 {3, "DIR NOT FOUND"},
                 {4, "TOO MANY OPEN FILES"},
                 {5, "ACCESS DENIED"},
                 {6, "6"},
                 {32, "32"},
                 {150, "150"},
                 {1, "1"},
                 {65535, "65535"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        hook_refuse(0x3C, c.code, 1);
        hook_screen_clear();
        int16_t h = dos_creat("MAP.DAT");
        EXPECT_EQ(hook_screen_text(), line(c.text, "MAP.DAT", "CREAT"));
        EXPECT_EQ(h, -1);
        EXPECT_EQ(dos_regs.AX, 0xFFFF);
        EXPECT_TRUE(dos_regs.Flags & FLAG_CARRY);
    }
    EXPECT_EQ(file_bytes(path("MAP.DAT")), "<missing>");
}

TEST_F(Dos, ErrorLineLabelsAndSilenceAfterGoodCall)
{
    const char *labels[] = {"OPEN",  "CREAT", "CLOSE", "TIMES", "READ",
                            "WRITE", "RSEEK", "LSEEK", "LOCK",  "UNLCK"};
    dos_setpath("X.DAT");
    for (int8_t op = 0; op < 10; op++) {
        dos_regs.Flags = FLAG_CARRY;
        dos_regs.AX = 5;
        hook_screen_clear();
        dos_error(op);
        EXPECT_EQ(hook_screen_text(), line("ACCESS DENIED", "X.DAT", labels[op]));
    }
    dos_regs.Flags = 0;
    dos_regs.AX = 1234;
    hook_screen_clear();
    dos_error(OP_WRITE);
    EXPECT_EQ(hook_screen_text(), "");
    EXPECT_EQ(dos_regs.AX, 1234);
}

TEST_F(Dos, CreatEmptiesExistingFileAndReadOnlyIsDenied)
{
    write_file(path("MAP.DAT"), "old contents");
    int16_t h = dos_creat("MAP.DAT");
    ASSERT_GE(h, 5);
    dos_close(h);
    EXPECT_EQ(file_bytes(path("MAP.DAT")), "");
    auto cr = calls_with(0x3C);
    ASSERT_EQ(cr.size(), 1u);
    EXPECT_EQ(cr[0].in.cx, 0); // a plain file

    // The sample line of an existing read-only file, under an unprivileged user.
    chmod(path("MAP.DAT").c_str(), 0444);
    chmod(dir.c_str(), 0777);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            if (setuid(65534) != 0)
                _exit(3);
            int16_t r = dos_creat("MAP.DAT");
            term_flush();
            _exit(r == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "^ DOS error \\[ACCESS DENIED\\] on file \\[MAP.DAT\\] during \\[CREAT\\]\r\n$");
}

// ---- write, positioning, close ---------------------------------------------

TEST_F(Dos, WriteFullShortAndRefused)
{
    for (size_t i = 0; i < 300; i++)
        xfer[i] = static_cast<uint8_t>(i * 7);
    int16_t h = dos_creat("OUT.DAT");
    ASSERT_GE(h, 5);

    hook_screen_clear();
    dos_shortwrite = 1;
    dos_write(h, xfer_addr(), 300);
    EXPECT_EQ(dos_shortwrite, 0);
    EXPECT_EQ(dos_regs.AX, 300);
    EXPECT_EQ(dos_regs.CX, 300);

    hook_short_write(100, 1); // as a full disk: fewer bytes, no refusal
    dos_write(h, xfer_addr(), 300);
    EXPECT_EQ(dos_shortwrite, 1);
    EXPECT_EQ(dos_regs.AX, 100);
    EXPECT_EQ(dos_regs.CX, 300);
    EXPECT_EQ(hook_screen_text(), ""); // neither prints

    hook_refuse(0x40, 5, 1);
    hook_screen_clear();
    dos_write(h, xfer_addr(), 300);
    EXPECT_EQ(hook_screen_text(), line("ACCESS DENIED", "OUT.DAT", "WRITE"));
    EXPECT_EQ(dos_shortwrite, 1);
    EXPECT_EQ(dos_regs.AX, 0xFFFF);
    EXPECT_EQ(dos_regs.CX, 300);
    dos_close(h);
    EXPECT_EQ(file_bytes(path("OUT.DAT")), std::string(reinterpret_cast<char *>(xfer), 300) +
                                               std::string(reinterpret_cast<char *>(xfer), 100));
}

// A refusal leaves AX -1, which is also a count of 65,535: the carry tells them apart.
TEST_F(Dos, RefusedWriteOf65535BytesIsShort)
{
    static uint8_t big[65535];
    FarAddr far = plat_far(big, sizeof big);
    DosAddr a{far.seg, far.off};
    int16_t h = dos_creat("BIG.DAT");
    ASSERT_GE(h, 5);
    dos_write(h, a, 65535);
    EXPECT_EQ(dos_shortwrite, 0);
    EXPECT_EQ(dos_regs.AX, 65535);
    hook_refuse(0x40, 5, 1);
    hook_screen_clear();
    dos_write(h, a, 65535);
    EXPECT_EQ(hook_screen_text(), line("ACCESS DENIED", "BIG.DAT", "WRITE"));
    EXPECT_EQ(dos_regs.AX, 0xFFFF);
    EXPECT_EQ(dos_shortwrite, 1);
    dos_close(h);
    EXPECT_EQ(file_bytes(path("BIG.DAT")).size(), 65535u);
}

// Any call refused since the last asking counts, even when calls that went well came
// after it; asking clears it.
TEST_F(Dos, RefusedTellsOfEveryRefusalSinceAsked)
{
    (void)dos_refused();
    int16_t h = dos_creat("R.DAT");
    dos_write(h, xfer_addr(), 10);
    EXPECT_FALSE(dos_refused());

    hook_refuse(0x42, 25, 1);
    dos_rseek(h, 1, 10, 0);
    dos_write(h, xfer_addr(), 10);
    dos_rseek(h, 0, 10, 0);
    EXPECT_TRUE(dos_refused());
    EXPECT_FALSE(dos_refused());

    hook_refuse(0x3E, 5, 1);
    dos_close(h); // silent, but refused
    EXPECT_TRUE(dos_refused());
    dos_close(h);
    EXPECT_FALSE(dos_refused());

    EXPECT_EQ(dos_open("NONE.DAT", 2), -1); // a missing file is refused too
    EXPECT_TRUE(dos_refused());
}

TEST_F(Dos, WriteOnFullDeviceIsShortWithoutLine)
{
    ASSERT_EQ(symlink("/dev/full", path("FULL.DAT").c_str()), 0);
    int16_t h = dos_open("FULL.DAT", 1);
    ASSERT_GE(h, 5);
    hook_screen_clear();
    dos_write(h, xfer_addr(), 512);
    EXPECT_EQ(hook_screen_text(), "");
    EXPECT_EQ(dos_shortwrite, 1);
    EXPECT_LT(dos_regs.AX, 512);
    dos_close(h);
}

TEST_F(Dos, HandleMinusOneDrawsCodeSixOnWriteAndSeekAndNothingOnClose)
{
    dos_setpath("LAST.DAT");
    hook_screen_clear();
    dos_write(-1, xfer_addr(), 10);
    EXPECT_EQ(dos_shortwrite, 1);
    dos_rseek(-1, 3, 85, 0);
    EXPECT_EQ(hook_screen_text(), line("6", "LAST.DAT", "WRITE") + line("6", "LAST.DAT", "RSEEK"));

    std::set<std::string> before = open_fds();
    hook_screen_clear();
    dos_close(-1);
    EXPECT_EQ(hook_screen_text(), "");
    EXPECT_EQ(dos_regs.AX, 6); // not turned into -1
    EXPECT_TRUE(dos_regs.Flags & FLAG_CARRY);
    EXPECT_EQ(open_fds(), before);
}

TEST_F(Dos, RseekPositions)
{
    struct Case {
        uint16_t record, recsize;
        int8_t method;
        uint16_t ax, cx, dx;
    } cases[] = {
        {1000, 85, 0, 0x4200, 1, 19464},
        {0, 85, 0, 0x4200, 0, 0},
        {1, 45, 1, 0x4201, 0, 45},
        {65535, 65535, 0, 0x4200, 0xFFFE, 1},
        {100, 65024, 2, 0x4202, 0x0063, 0x3800},
    };
    int16_t h = dos_creat("POS.DAT");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        hook_log_clear();
        dos_rseek(h, c.record, c.recsize, c.method);
        auto s = calls_with(0x42);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].in.ax, c.ax);
        EXPECT_EQ(s[0].in.bx, static_cast<uint16_t>(h));
        EXPECT_EQ(s[0].in.cx, c.cx);
        EXPECT_EQ(s[0].in.dx, c.dx);
    }
    // It really moves: one byte at record 1,000 of 85 bytes.
    dos_rseek(h, 1000, 85, 0);
    xfer[0] = 'Z';
    dos_write(h, xfer_addr(), 1);
    dos_close(h);
    std::string b = file_bytes(path("POS.DAT"));
    ASSERT_EQ(b.size(), 85001u);
    EXPECT_EQ(b[85000], 'Z');
}

// A failing handle is reported under the name it was opened or created under, not
// under the file opened last; only a handle never handed out falls back to dos_path.
TEST_F(Dos, ErrorLineNamesTheFailingHandlesFile)
{
    int16_t map = dos_creat("MAP.DAT");
    int16_t post = dos_creat("post.dat  ");
    ASSERT_GE(map, 5);
    ASSERT_GE(post, 5);
    hook_screen_clear();
    hook_refuse(0x40, 5, 1);
    dos_write(map, xfer_addr(), 1);
    hook_refuse(0x42, 6, 1);
    dos_rseek(map, 1, 85, 0);
    hook_refuse(0x40, 150, 1);
    dos_write(post, xfer_addr(), 1);
    dos_write(19, xfer_addr(), 1); // never handed out
    EXPECT_EQ(hook_screen_text(), line("ACCESS DENIED", "MAP.DAT", "WRITE") + line("6", "MAP.DAT", "RSEEK") +
                                      line("150", "post.dat", "WRITE") + line("6", "post.dat", "WRITE"));
    EXPECT_EQ(std::string(pstr_view(dos_path)), "post.dat"); // untouched by the lines

    // A closed handle's number, handed out again, goes under its new name.
    dos_close(map);
    int16_t again = dos_open("POST.DAT", 2);
    ASSERT_EQ(again, map);
    dos_setpath("ELSEWHERE");
    hook_screen_clear();
    hook_refuse(0x40, 5, 1);
    dos_write(again, xfer_addr(), 1);
    dos_close(again);
    dos_write(again, xfer_addr(), 1); // closed: no longer known, so dos_path
    EXPECT_EQ(hook_screen_text(),
              line("ACCESS DENIED", "POST.DAT", "WRITE") + line("6", "ELSEWHERE", "WRITE"));
    dos_close(post);
}

TEST_F(Dos, EmptyNameIsTheNullDevice)
{
    int16_t h = dos_creat("   ");
    ASSERT_GE(h, 0);
    EXPECT_EQ(std::string(pstr_view(dos_path)), "Nul");
    dos_write(h, xfer_addr(), 100);
    EXPECT_EQ(dos_shortwrite, 0);
    dos_close(h);
    DIR *d = opendir(dir.c_str());
    int entries = 0;
    while (dirent *e = readdir(d))
        entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 0);
}

// ---- clock and wait --------------------------------------------------------

TEST_F(Dos, TicksAreFiftyFiveMillisecondSteps)
{
    EXPECT_EQ(ms_at(0), 0);
    int32_t day_end = ms_at(24 * 360000 - 1);
    EXPECT_EQ(day_end % 55, 0);
    EXPECT_GT(day_end, 86'000'000);
    EXPECT_LT(day_end, 87'000'000);
    EXPECT_EQ(ms_at(360000) / 55, 65543); // one hour: 65,543 ticks
}

// The hundredth after `from` at which the tick count is `ticks` steps on, by the BIOS
// rule itself rather than the code under test: 1,573,040 ticks a day, counted down
// from the hundredths since midnight.
uint32_t hs_of_tick(uint32_t from, int32_t ticks)
{
    auto tick_of = [](uint64_t hs) { return static_cast<int64_t>(hs * 1573040 / 8640000); };
    for (uint32_t h = from;; h++)
        if (tick_of(h) - tick_of(from) >= ticks)
            return h;
}

TEST_F(Dos, WaitEndsAtTheFiftyFifthTick)
{
    const uint32_t t0 = 10 * 360000;
    uint32_t t54 = hs_of_tick(t0, 54), t55 = hs_of_tick(t0, 55);
    DosRegs before = dos_regs;
    ClockScript clock({t0, t0, t54, t55});
    dos_wait(3000);
    EXPECT_TRUE(clock.marker_next());
    EXPECT_EQ(memcmp(&before, &dos_regs, sizeof before), 0); // its own block
}

// A lasting refusal: five lines, and after each a pause of exactly 55 ticks, as the
// scripted readings show: each pause starts, reads the 54th tick and goes on, then
// ends at the 55th; a pause a tick shorter or longer reads the script out of step.
TEST_F(Dos, OpenInMissingDirectoryFiveLinesEachPauseFiftyFiveTicks)
{
    std::vector<uint32_t> hs;
    uint32_t t = 9 * 360000;
    for (int k = 0; k < 5; k++) {
        hs.push_back(t);
        hs.push_back(hs_of_tick(t, 54));
        t = hs_of_tick(t, 55);
        hs.push_back(t);
        t += 7; // the next attempt starts a little later
    }
    ClockScript clock(hs);
    hook_screen_clear();
    int16_t h = dos_open("NODIR\\MAP.DAT", 2);
    std::string out = hook_screen_text();
    EXPECT_EQ(h, -1);
    std::string one = line("DIR NOT FOUND", "NODIR\\MAP.DAT", "OPEN");
    EXPECT_EQ(out, one + one + one + one + one);
    EXPECT_EQ(calls_with(0x3D).size(), 5u);
    EXPECT_TRUE(clock.marker_next());
}

TEST_F(Dos, WaitZeroNegativeAndAcrossMidnight)
{
    const uint32_t t0 = 10 * 360000;
    uint32_t next = hs_of_tick(t0, 1);
    {
        SCOPED_TRACE("0 ms: the next tick");
        ClockScript clock({t0, t0, next});
        dos_wait(0);
        EXPECT_TRUE(clock.marker_next());
    }
    {
        SCOPED_TRACE("negative: at once, the clock standing still");
        ClockScript clock({t0, t0});
        dos_wait(-5);
        EXPECT_TRUE(clock.marker_next());
    }
    {
        SCOPED_TRACE("INT32_MIN: start + ms wraps as a 32-bit sum");
        ClockScript clock({t0, t0});
        dos_wait(INT32_MIN);
        EXPECT_TRUE(clock.marker_next());
    }
    {
        SCOPED_TRACE("midnight: the count restarts");
        const uint32_t late = 24 * 360000 - 50;
        ClockScript clock({late, late + 20, 5});
        dos_wait(3000);
        EXPECT_TRUE(clock.marker_next());
    }
}
