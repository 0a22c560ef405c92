// Tests of the buffered record files on real files in a fresh directory, checked
// against the DOS calls the platform recorded: the generation run's patterns on
// MAP.DAT and POST.DAT, the window rules, short and refused writes, failed opens.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/recfile.h"
#include "platform/test/hooks.h"
#include "tests/support/calllog.h"
#include "tests/support/draws.h"
#include "tests/support/files.h"
#include "tests/support/screen.h"
#include "tests/support/tempdir.h"

namespace
{

class Recfile : public InTempDir
{
};

// The recorded file and memory calls since the last clear, one word each; positions
// and counts in bytes, allocations in paragraphs.
std::vector<std::string> dos_calls()
{
    std::vector<std::string> v;
    for (const HookCall &c : logged_calls()) {
        const IntRegs &in = c.in;
        switch (in.ax >> 8) {
        case 0x3C:
            v.push_back("creat");
            break;
        case 0x3D:
            v.push_back("open");
            break;
        case 0x3E:
            v.push_back("close");
            break;
        case 0x40:
            v.push_back("write " + std::to_string(in.cx));
            break;
        case 0x42:
            v.push_back("seek " + std::to_string((uint32_t(in.cx) << 16) | in.dx));
            break;
        case 0x48:
            v.push_back("getmem " + std::to_string(in.bx));
            break;
        case 0x49:
            v.push_back("freemem");
            break;
        default:
            break; // the version query and the clock
        }
    }
    return v;
}

using Calls = std::vector<std::string>;

// Record n of size sz, distinct from every other record.
std::string record(uint16_t n, uint16_t sz)
{
    std::string r(sz, '\0');
    for (uint16_t i = 0; i < sz; i++)
        r[i] = static_cast<char>((n * 31 + i * 7 + 1) & 0xFF);
    return r;
}

void write_rec(RecFile &f, uint16_t n)
{
    std::string r = record(n, f.recsize);
    rec_write(f, r.data());
}

void open_empty(RecFile &f, const char *name, uint16_t records, uint16_t recsize)
{
    rec_truncate(name);
    rec_open(f, name, records, recsize);
    ASSERT_EQ(rec_error, 0);
}

std::string blank(size_t n)
{
    return std::string(n, '\0');
}

// Clock readings 3.3 s apart: each pause of a refused open takes two of them.
struct PauseClock {
    std::vector<ClockReading> t;
    explicit PauseClock(int pauses)
    {
        for (int k = 0; k <= 2 * pauses; k++)
            t.push_back(reading_at(9 * 360000 + k * 330));
        hook_clock_script(t.data(), t.size());
    }
};

std::string open_line(const std::string &text, const std::string &file)
{
    return dos_error_line(text, file, "OPEN") + "\r\n";
}

} // namespace

TEST_F(Recfile, MapDatTraceOfTheGenerationRun)
{
    RecFile f;
    rec_truncate("MAP.DAT");
    hook_log_clear();
    rec_open(f, "MAP.DAT", 50, 85);
    EXPECT_EQ(rec_error, 0);
    EXPECT_EQ(f.capacity, 50);
    EXPECT_EQ(f.bufsize, 4250);
    EXPECT_EQ(dos_calls(), (Calls{"open", "getmem 266"}));

    hook_log_clear();
    rec_seek(f, 0);
    EXPECT_EQ(dos_calls(), Calls{});
    for (uint16_t n = 1; n <= 100; n++) {
        rec_seek(f, n);
        write_rec(f, n);
        if (n == 1) {
            EXPECT_EQ(dos_calls(), (Calls{"seek 85", "seek 85"}));
            hook_log_clear();
        }
        if (n == 50) {
            EXPECT_EQ(dos_calls(), Calls{}) << "towns 2 to 50 cost no DOS call";
        }
        if (n == 51) {
            EXPECT_EQ(dos_calls(), (Calls{"seek 85", "write 4250", "seek 4335"}));
            EXPECT_EQ(f.base, 51);
            hook_log_clear();
        }
    }
    EXPECT_EQ(dos_calls(), Calls{});
    EXPECT_EQ(f.base, 51);
    EXPECT_EQ(f.count, 50);
    rec_close(f);
    EXPECT_EQ(dos_calls(), (Calls{"seek 4335", "write 4250", "seek 8585", "close", "freemem"}));
    EXPECT_EQ(f.buffer.seg, 0);
    EXPECT_EQ(f.base, 101);
    EXPECT_EQ(rec_error, 0);

    std::string expect = blank(85);
    for (uint16_t n = 1; n <= 100; n++)
        expect += record(n, 85);
    EXPECT_EQ(file_bytes(path("MAP.DAT")), expect);
}

TEST_F(Recfile, PostDatPatternForEachPostCount)
{
    struct Case {
        uint16_t posts;
        Calls writes;
    } cases[] = {{0, {}},
                 {1, {"write 45"}},
                 {50, {"write 2250"}},
                 {51, {"write 2250", "write 45"}},
                 {100, {"write 2250", "write 2250"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.posts);
        RecFile f;
        open_empty(f, "POST.DAT", 50, 45);
        hook_log_clear();
        rec_seek(f, 0);
        for (uint16_t p = 1; p <= c.posts; p++) {
            rec_seek(f, p);
            write_rec(f, p);
        }
        rec_close(f);
        Calls writes;
        for (const std::string &s : dos_calls())
            if (s.starts_with("write"))
                writes.push_back(s);
        EXPECT_EQ(writes, c.writes);
        std::string expect = c.posts ? blank(45) : "";
        for (uint16_t p = 1; p <= c.posts; p++)
            expect += record(p, 45);
        EXPECT_EQ(file_bytes(path("POST.DAT")), expect);
    }
}

TEST_F(Recfile, CapacityIsCutToTheBufferLimit)
{
    struct Case {
        uint16_t records, recsize, capacity, bufsize, paras;
    } cases[] = {
        {50, 85, 50, 4250, 266},    {1000, 85, 764, 64940, 4059}, {1000, 45, 1000, 45000, 2813},
        {1, 65024, 1, 65024, 4064}, {9, 65024, 1, 65024, 4064},   {65535, 1, 65024, 65024, 4064},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " x " << c.recsize);
        RecFile f;
        rec_truncate("CAP.DAT");
        hook_log_clear();
        rec_open(f, "CAP.DAT", c.records, c.recsize);
        EXPECT_EQ(f.capacity, c.capacity);
        EXPECT_EQ(f.recsize, c.recsize);
        EXPECT_EQ(f.bufsize, c.bufsize);
        EXPECT_EQ(dos_calls(), (Calls{"open", "getmem " + std::to_string(c.paras)}));
        EXPECT_EQ(f.base + f.slot + f.count + f.dirty, 0);
        rec_close(f);
    }
}

// Window 1, 10, 10, dirty, then back to record 5: it replaces record 5 in the buffer,
// the file sees only the last contents, and the next window starts at record 6.
TEST_F(Recfile, SeekBackInsideTheWindow)
{
    RecFile f;
    open_empty(f, "W.DAT", 50, 85);
    rec_seek(f, 1);
    for (uint16_t n = 1; n <= 10; n++)
        write_rec(f, n);
    hook_log_clear();
    rec_seek(f, 5);
    EXPECT_EQ(f.slot, 4);
    write_rec(f, 555);
    EXPECT_EQ(f.count, 10);
    EXPECT_EQ(f.slot, 5);
    EXPECT_EQ(dos_calls(), Calls{});
    rec_flush(f);
    EXPECT_EQ(dos_calls(), (Calls{"seek 85", "write 850", "seek 510"}));
    EXPECT_EQ(f.base, 6);
    EXPECT_EQ(f.slot + f.count + f.dirty, 0);
    rec_close(f);

    std::string expect = blank(85);
    for (uint16_t n = 1; n <= 10; n++)
        expect += record(n == 5 ? 555 : n, 85);
    EXPECT_EQ(file_bytes(path("W.DAT")), expect);
}

TEST_F(Recfile, SeekBelowBaseWritesTheDirtyWindowFirst)
{
    RecFile f;
    open_empty(f, "B.DAT", 50, 85);
    rec_seek(f, 10);
    for (uint16_t n = 10; n <= 12; n++)
        write_rec(f, n);
    hook_log_clear();
    rec_seek(f, 3);
    EXPECT_EQ(dos_calls(), (Calls{"seek 850", "write 255", "seek 1105", "seek 255"}));
    EXPECT_EQ(f.base, 3);
    EXPECT_EQ(f.slot + f.count + f.dirty, 0);
    write_rec(f, 3);
    rec_close(f);
    EXPECT_EQ(file_bytes(path("B.DAT")), blank(3 * 85) + record(3, 85) + blank(6 * 85) + record(10, 85) +
                                             record(11, 85) + record(12, 85));

    // Leaving a clean window costs one positioning and no write.
    open_empty(f, "B.DAT", 50, 85);
    hook_log_clear();
    rec_seek(f, 7);
    EXPECT_EQ(dos_calls(), Calls{"seek 595"});
    rec_close(f);
}

// With capacity c and no positioning, writes c + 1, 2c + 1 ... find the window full.
TEST_F(Recfile, WritingWithoutSeekingFillsWindowAtCPlusOne)
{
    RecFile f;
    open_empty(f, "N.DAT", 4, 10);
    hook_log_clear();
    // The first write positions the clean window; a full one is positioned on its
    // base, written, and the handle moved to the record after it.
    const Calls expect_after[9] = {{"seek 0"},
                                   {},
                                   {},
                                   {},
                                   {"seek 0", "write 40", "seek 40"},
                                   {},
                                   {},
                                   {},
                                   {"seek 40", "write 40", "seek 80"}};
    for (uint16_t n = 0; n < 9; n++) {
        SCOPED_TRACE(n + 1);
        write_rec(f, n);
        EXPECT_EQ(dos_calls(), expect_after[n]);
        hook_log_clear();
    }
    rec_close(f);
    EXPECT_EQ(dos_calls(), (Calls{"seek 80", "write 10", "seek 90", "close", "freemem"}));
    std::string expect;
    for (uint16_t n = 0; n < 9; n++)
        expect += record(n, 10);
    EXPECT_EQ(file_bytes(path("N.DAT")), expect);
}

TEST_F(Recfile, OpenThenCloseWritesNothingAndSecondCloseDoesNothing)
{
    for (std::string before : {std::string(), std::string("keep these bytes")}) {
        SCOPED_TRACE(before.size());
        write_file(path("E.DAT"), before);
        RecFile f;
        hook_log_clear();
        rec_open(f, "E.DAT", 50, 85);
        rec_close(f);
        EXPECT_EQ(dos_calls(), (Calls{"open", "getmem 266", "seek 0", "close", "freemem"}));
        EXPECT_EQ(file_bytes(path("E.DAT")), before);

        hook_log_clear();
        rec_error = 1;
        hook_screen_clear();
        rec_close(f);
        EXPECT_EQ(hook_screen_text(), "");
        EXPECT_EQ(dos_calls(), Calls{});
        EXPECT_EQ(rec_error, 1);
    }
}

TEST_F(Recfile, ErrorAfterShortWriteAndClearedByNextBufferedWrite)
{
    RecFile f;
    open_empty(f, "S.DAT", 4, 10);
    for (uint16_t n = 0; n < 4; n++)
        write_rec(f, n);
    hook_short_write(15, 1);
    hook_screen_clear();
    write_rec(f, 4); // the full window goes out short
    EXPECT_EQ(rec_error, 1);
    EXPECT_EQ(f.base, 4); // moved on all the same
    EXPECT_EQ(f.count, 1);
    write_rec(f, 5);
    EXPECT_EQ(rec_error, 0);
    rec_flush(f);
    EXPECT_EQ(rec_error, 0);
    rec_flush(f); // clean: nothing to write
    EXPECT_EQ(rec_error, 0);
    rec_close(f);
    EXPECT_EQ(hook_screen_text(), ""); // a short write prints nothing
    EXPECT_EQ(file_bytes(path("S.DAT")),
              record(0, 10) + record(1, 10).substr(0, 5) + blank(25) + record(4, 10) + record(5, 10));
}

// The generation run's two files: a refused write on MAP.DAT while POST.DAT is the
// file opened last is reported under MAP.DAT, and its window is lost.
TEST_F(Recfile, RefusedFlushNamesItsOwnFile)
{
    RecFile map, post;
    open_empty(map, "MAP.DAT", 50, 85);
    open_empty(post, "POST.DAT", 50, 45);
    rec_seek(map, 1);
    write_rec(map, 1);
    hook_refuse(0x40, 5, 1);
    hook_screen_clear();
    rec_close(map);
    rec_close(post);
    EXPECT_EQ(hook_screen_text(), dos_error_line("ACCESS DENIED", "MAP.DAT", "WRITE") + "\r\n");
    EXPECT_EQ(rec_error, 0); // the last operation, POST.DAT's close, went well
    EXPECT_EQ(file_bytes(path("MAP.DAT")), "");
}

// A RecFile whose open failed stores nothing, makes no DOS call with handle -1 and
// prints nothing beyond the open's own lines.
TEST_F(Recfile, FailedOpenThenSeeksWritesAndCloseAreHarmless)
{
    mkdir(path("DIR.DAT").c_str(), 0755);
    struct Case {
        const char *name;
        int pauses;
        std::string lines;
    } cases[] = {
        {"NONE.DAT", 0, ""},
        {"DIR.DAT", 5,
         [] {
             std::string l = open_line("ACCESS DENIED", "DIR.DAT");
             return l + l + l + l + l;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PauseClock clock(c.pauses);
        RecFile f;
        memset(&f, 0x5A, sizeof f); // not set up: rec_open must fill in everything
        rec_error = 0;
        hook_log_clear();
        hook_screen_clear();
        rec_open(f, c.name, 50, 85);
        EXPECT_EQ(rec_error, 1);
        EXPECT_EQ(f.handle, -1);
        EXPECT_EQ(f.buffer.seg, 0);
        EXPECT_EQ(f.buffer.off, 0);
        Calls opens(c.pauses ? 5 : 1, "open");
        EXPECT_EQ(dos_calls(), opens);

        hook_log_clear();
        rec_seek(f, 0);
        for (uint16_t n = 1; n <= 60; n++) {
            rec_seek(f, n);
            rec_error = 0;
            write_rec(f, n);
            EXPECT_EQ(rec_error, 1) << "nothing was stored";
        }
        rec_flush(f);
        rec_close(f);
        rec_close(f);
        EXPECT_EQ(hook_screen_text(), c.lines);
        EXPECT_EQ(dos_calls(), Calls{});
        EXPECT_EQ(f.base + f.slot + f.count + f.dirty, 0);
    }
    struct stat st;
    ASSERT_EQ(stat(path("DIR.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(file_bytes(path("NONE.DAT")), "<missing>");
}

// Sizes no caller passes: the open fails as a refused one does, and DOS is not asked.
TEST_F(Recfile, OpenWithoutRoomForARecordFails)
{
    write_file(path("Z.DAT"), "");
    struct Case {
        uint16_t records, recsize;
    } cases[] = {{0, 85}, {50, 0}, {50, 65025}, {1, 65535}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " x " << c.recsize);
        RecFile f;
        rec_error = 0;
        hook_log_clear();
        hook_screen_clear();
        rec_open(f, "Z.DAT", c.records, c.recsize);
        EXPECT_EQ(rec_error, 1);
        EXPECT_EQ(f.handle, -1);
        EXPECT_EQ(f.buffer.seg, 0);
        rec_seek(f, 4);
        write_rec(f, 4);
        rec_close(f);
        EXPECT_EQ(hook_screen_text(), "");
        EXPECT_EQ(dos_calls(), Calls{});
    }
}

// Record 65,535 can be written; the record after it is refused instead of wrapping
// onto record 0, until a positioning makes the file writable again.
TEST_F(Recfile, RecordNumberNeverWrapsPast65535)
{
    RecFile f;
    open_empty(f, "TOP.DAT", 2, 1);
    rec_seek(f, 65534);
    rec_write(f, "A");
    rec_write(f, "B");
    EXPECT_EQ(rec_error, 0);
    hook_log_clear();
    rec_write(f, "C");
    EXPECT_EQ(rec_error, 1);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(dos_calls(), Calls{}) << "the full window stays for the close";

    rec_seek(f, 65535); // base + count is 65,536: still inside the window
    EXPECT_EQ(f.slot, 1);
    rec_write(f, "b");
    EXPECT_EQ(rec_error, 0);
    rec_flush(f);
    EXPECT_EQ(dos_calls(), (Calls{"seek 65534", "write 2", "seek 65535"}));
    rec_write(f, "D"); // current record 65,536: refused, even on a clean window
    EXPECT_EQ(rec_error, 1);
    rec_flush(f);
    rec_write(f, "E");
    EXPECT_EQ(rec_error, 1);

    rec_seek(f, 0);
    rec_write(f, "Z");
    EXPECT_EQ(rec_error, 0);
    rec_close(f);
    std::string b = file_bytes(path("TOP.DAT"));
    ASSERT_EQ(b.size(), 65536u);
    EXPECT_EQ(b[0], 'Z');
    EXPECT_EQ(b.substr(1, 65533), blank(65533));
    EXPECT_EQ(b.substr(65534), "Ab");
}

TEST_F(Recfile, TruncateEmptiesCreatesAndReportsARefusedCreate)
{
    write_file(path("PLAYERS.DAT"), std::string(5000, 'p'));
    rec_error = 1;
    rec_truncate("PLAYERS.DAT");
    rec_truncate("NEW.DAT");
    EXPECT_EQ(file_bytes(path("PLAYERS.DAT")), "");
    EXPECT_EQ(file_bytes(path("NEW.DAT")), "");
    EXPECT_EQ(rec_error, 1);

    mkdir(path("D.DAT").c_str(), 0755); // a directory can't be created as a file
    hook_log_clear();
    hook_screen_clear();
    rec_truncate("D.DAT");
    EXPECT_EQ(hook_screen_text(), dos_error_line("ACCESS DENIED", "D.DAT", "CREAT") + "\r\n");
    EXPECT_EQ(dos_calls(), (Calls{"creat", "close"})); // the close of -1 is silent
    EXPECT_EQ(rec_error, 1);
}

// A refused positioning prints its RSEEK line and nothing more: rec_error keeps what
// it held, and the write of a flush goes on after it.
TEST_F(Recfile, RefusedPositioningIsToldAndTheOperationGoesOn)
{
    const std::string rseek = dos_error_line("25", "P.DAT", "RSEEK") + "\r\n";
    RecFile f;
    open_empty(f, "P.DAT", 50, 10);
    for (uint8_t before : {0, 1}) {
        SCOPED_TRACE(int(before));
        rec_seek(f, 0);
        rec_flush(f); // a clean window at record 0
        uint16_t n = before ? 9 : 4;
        hook_log_clear();
        hook_refuse(0x42, 25, 1);
        rec_error = before;
        hook_screen_clear();
        rec_seek(f, n); // leaves the clean window
        EXPECT_EQ(hook_screen_text(), rseek);
        EXPECT_EQ(rec_error, before);
        EXPECT_EQ(f.base, n);
        EXPECT_EQ(dos_calls(), Calls{"seek " + std::to_string(n * 10)});
    }

    // Records 2 and 3 in the window, then a flush whose first positioning is refused.
    rec_seek(f, 2);
    write_rec(f, 2);
    write_rec(f, 3);
    hook_log_clear();
    hook_refuse(0x42, 25, 1);
    hook_screen_clear();
    rec_flush(f);
    EXPECT_EQ(hook_screen_text(), rseek);
    EXPECT_EQ(dos_calls(), (Calls{"seek 20", "write 20", "seek 40"}));
    EXPECT_EQ(rec_error, 0); // the write itself went well
    EXPECT_EQ(f.base, 4);
    EXPECT_EQ(f.dirty, 0);
    rec_close(f);
    EXPECT_EQ(file_bytes(path("P.DAT")), blank(20) + record(2, 10) + record(3, 10));
}

// A refused close prints nothing and gives the buffer back all the same.
TEST_F(Recfile, RefusedCloseIsSilentAndGivesTheBufferBack)
{
    rec_truncate("C.DAT");
    uint16_t free_before = hook_mem_largest_free();
    RecFile f;
    rec_open(f, "C.DAT", 50, 10);
    ASSERT_NE(hook_mem_largest_free(), free_before);
    write_rec(f, 0);
    write_rec(f, 1);
    hook_log_clear();
    hook_refuse(0x3E, 5, 1);
    rec_error = 1;
    hook_screen_clear();
    rec_close(f);
    EXPECT_EQ(hook_screen_text(), "");
    EXPECT_EQ(dos_calls(), (Calls{"seek 0", "write 20", "seek 20", "close", "freemem"}));
    EXPECT_EQ(rec_error, 0); // from the flush; the close leaves it alone
    EXPECT_EQ(f.buffer.seg, 0);
    EXPECT_EQ(f.buffer.off, 0);
    EXPECT_EQ(hook_mem_largest_free(), free_before);
    EXPECT_EQ(file_bytes(path("C.DAT")), record(0, 10) + record(1, 10));

    hook_log_clear();
    rec_close(f); // closed: nothing more
    EXPECT_EQ(dos_calls(), Calls{});
    dos_close(f.handle); // the host still holds what DOS would not close
}
