// Text files on real files in a temporary directory: the line rules across buffer
// refills and the values of the lines read, the bytes that writing leaves on disk, the pending I/O error, and the
// run-time error message and exit code that io_check ends the program with.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/txt.h"
#include "data/gamefiles.h"
#include "data/mapline.h"
#include "platform/test/hooks.h"
#include "tests/support/childrun.h"
#include "tests/support/files.h"
#include "tests/support/ioresult.h"
#include "tests/support/screen.h"
#include "tests/support/tempdir.h"

namespace
{

// Each test runs in a fresh directory of its own, with no I/O error pending.
class Txt : public InTempDir
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        io_result();
    }
    void TearDown() override
    {
        io_result();
        InTempDir::TearDown();
    }
};

struct ReadCase {
    const char *what;
    std::string file;
    uint8_t max;
    std::vector<std::string> lines; // then empty lines for good
};

std::string xs(size_t n, char c = 'x')
{
    return std::string(n, c);
}

TEST_F(Txt, ReadLineTable)
{
    const std::vector<ReadCase> cases = {
        {"CR alone", "ab\rcd\r", 255, {"ab", "cd"}},
        {"CR LF", "ab\r\ncd\r\n", 255, {"ab", "cd"}},
        {"lone LF is a character", "a\nb\r\nc", 255, {"a\nb", "c"}},
        {"only the LF right after CR belongs to it", "a\r\n\nb\r\n", 255, {"a", "\nb"}},
        {"CR CR LF", "a\r\r\nb\r\n", 255, {"a", "", "b"}},
        {"empty lines", "\r\n\r\n7\r\n", 255, {"", "", "7"}},
        {"Ctrl-Z ends the text",
         "ab\r\n\x1A"
         "cd\r\n",
         255,
         {"ab"}},
        {"Ctrl-Z in a line",
         "ab\x1A"
         "cd\r\nef\r\n",
         255,
         {"ab"}},
        {"missing end", "ab\r\ncd", 255, {"ab", "cd"}},
        {"CR as the last byte", "ab\r", 255, {"ab"}},
        {"empty file", "", 255, {}},
        {"CR ends a buffer, its LF starts the next", xs(127) + "\r\nnext\r\n", 255, {xs(127), "next"}},
        {"CR ends a buffer, no LF after it", xs(127) + "\ry\r\n", 255, {xs(127), "y"}},
        {"LF alone starts a buffer", xs(128) + "\nz", 255, {xs(128) + "\nz"}},
        {"over 255: rest skipped", xs(300, 'a') + "12\r\nb\r\n", 255, {xs(255, 'a'), "b"}},
        {"a line over several buffers",
         xs(600, 'q') + "\r\n" + xs(255, 'r') + "\r\n",
         255,
         {xs(255, 'q'), xs(255, 'r')}},
        {"max 5", "abcdefg\r\nh\r\n", 5, {"abcde", "h"}},
        {"max 0", "abc\r\nd", 0, {"", ""}},
        {"Ctrl-Z in a skipped tail", "abcdef\x1Agh\r\nij\r\n", 3, {"abc"}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("IN.TXT", c.file);
        static TextFile f;
        txt_open(f, "IN.TXT");
        ASSERT_EQ(io_result(), 0);
        std::vector<std::string> got;
        for (size_t i = 0; i < c.lines.size() + 3; i++) {
            got.push_back(std::string(pstr_view(txt_read_line(f, c.max))));
            io_check(); // nothing pending: it must return
        }
        std::vector<std::string> want = c.lines;
        want.resize(c.lines.size() + 3);
        EXPECT_EQ(got, want);
        txt_close(f);
        EXPECT_EQ(io_result(), 0);
    }
}

// Lines as the generation run reads them, through to their values: only the first 255
// characters of a line count.
TEST_F(Txt, ValuesOfLinesPastThe255thCharacter)
{
    write_file(std::string(MAP_LST_NAME), xs(1, '1') + xs(254) + "99\r\n" + // digits at 256, 257
                                              xs(255, '0') + "5\r\n" +      // a 5 at 256
                                              "40000\r\n");
    static TextFile f;
    txt_open(f, MAP_LST_NAME);
    std::vector<int16_t> got;
    for (int k = 0; k < 4; k++)
        got.push_back(line_value(txt_read_line(f, 255)));
    txt_close(f);
    EXPECT_EQ(io_result(), 0);
    EXPECT_EQ(got, (std::vector<int16_t>{1, 0, -25536, 0}));
}

TEST_F(Txt, DustyFileBytes)
{
    write_file(std::string(DUSTY_DAT_NAME), "old content, longer than the new one\r\n");
    static TextFile f;
    txt_create(f, DUSTY_DAT_NAME);
    txt_write(f, DUSTY_LINE);
    txt_newline(f);
    txt_close(f);
    EXPECT_EQ(io_result(), 0);
    EXPECT_EQ(read_file(std::string(DUSTY_DAT_NAME)), std::string("\x35\x30\x30\x30\x30\x0D\x0A", 7));
}

// The buffer reaches the disk whenever it fills, the rest at close, as one stream.
TEST_F(Txt, WritesOutFullBuffers)
{
    static TextFile f;
    txt_create(f, "out.txt");
    txt_write(f, xs(100, 'a'));
    EXPECT_EQ(read_file("out.txt").size(), 0u);
    txt_write(f, xs(60, 'b'));
    EXPECT_EQ(read_file("out.txt"), xs(100, 'a') + xs(28, 'b'));
    txt_write(f, xs(300, 'c'));
    txt_newline(f);
    EXPECT_EQ(read_file("out.txt").size(), 384u);
    txt_close(f);
    EXPECT_EQ(io_result(), 0);
    EXPECT_EQ(read_file("out.txt"), xs(100, 'a') + xs(60, 'b') + xs(300, 'c') + "\r\n");
}

TEST_F(Txt, ErrorNumbers)
{
    ASSERT_EQ(mkdir("ADIR", 0755), 0);
    write_file("IN.TXT", "first\r\nsecond\r\n");
    static TextFile f;

    txt_open(f, "MISSING.TXT");
    EXPECT_EQ(io_result(), 2);
    txt_open(f, "NODIR\\X.TXT");
    EXPECT_EQ(io_result(), 3);
    txt_create(f, "ADIR");
    EXPECT_EQ(io_result(), 5);

    txt_read_line(f, 255); // f stays closed after a failed open
    EXPECT_EQ(io_result(), 103);
    txt_write(f, "x");
    EXPECT_EQ(io_result(), 103);
    txt_close(f);
    EXPECT_EQ(io_result(), 103);

    txt_open(f, "IN.TXT");
    txt_write(f, "x");
    EXPECT_EQ(io_result(), 105);
    txt_close(f);
    txt_create(f, "OUT.TXT");
    txt_read_line(f, 255);
    EXPECT_EQ(io_result(), 104);
    txt_close(f);
    EXPECT_EQ(io_result(), 0);
}

// While an error is pending, reads take nothing and writes put nothing on disk.
TEST_F(Txt, PendingErrorStopsReadsAndWrites)
{
    write_file("IN.TXT", "first\r\nsecond\r\n");
    static TextFile in, out, missing;
    txt_open(in, "IN.TXT");
    txt_create(out, "OUT.TXT");
    txt_write(out, "before"); // still in the buffer
    txt_open(missing, "MISSING.TXT");
    EXPECT_EQ(pstr_view(txt_read_line(in, 255)), "");
    txt_write(out, "during");
    txt_close(out);
    EXPECT_EQ(io_result(), 2);
    EXPECT_EQ(read_file("OUT.TXT"), "");
    EXPECT_EQ(pstr_view(txt_read_line(in, 255)), "first");
    txt_close(in);
    EXPECT_EQ(io_result(), 0);
}

TEST_F(Txt, UnreadableFileAsAnotherUser)
{
    write_file("SECRET.TXT", "x\r\n");
    // Readable for its group alone: neither its owner nor others may read it, so the
    // host refuses whoever the test runs as (root drops to an unprivileged user first).
    ASSERT_EQ(chmod("SECRET.TXT", 0060), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0); // only the file itself is out of reach
    ChildRun r = run_in_child(".", [] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(254);
        static TextFile f;
        txt_open(f, "SECRET.TXT");
        _exit(io_result());
    });
    EXPECT_EQ(r.exit_code, 5);
}

// Runs body in a child of the test program, which io_check must end as it ends the
// program.
ChildRun run_to_io_check(const std::function<void()> &body)
{
    return run_in_child(".", [&] {
        body();
        io_check();
        _exit(200); // io_check did not end the program
    });
}

TEST_F(Txt, MissingFileEndsWithRuntimeError2)
{
    ChildRun d = run_to_io_check([] {
        static TextFile f;
        txt_open(f, MAP_LST_NAME);
    });
    EXPECT_EQ(d.exit_code, 2);
    // The location is the failed DOS function (3Dh, open) and the handle (none).
    EXPECT_EQ(d.out, runtime_error_line(2, "003D:FFFF") + "\r\n");
}

// A refused read is an error, not the end of the text: at the first read, and in the
// middle of a line that runs into the next buffer.
TEST_F(Txt, RefusedReadEndsWithRuntimeError)
{
    write_file("IN.TXT", "first\r\n" + xs(200) + "\r\nlast\r\n");
    for (int reads_before : {0, 1}) {
        SCOPED_TRACE(reads_before);
        ChildRun d = run_to_io_check([reads_before] {
            static TextFile f;
            txt_open(f, "IN.TXT");
            hook_refuse_after(0x3F, 5, reads_before, 1);
            for (int k = 0; k < 3; k++) {
                txt_read_line(f, 255);
                io_check();
            }
        });
        EXPECT_EQ(d.exit_code, 5);
        EXPECT_EQ(d.out, runtime_error_line(5, "003F:0005") + "\r\n");
    }
}

TEST_F(Txt, FullDiskEndsWithRuntimeError101)
{
    ASSERT_EQ(symlink("/dev/full", "DUSTY.DAT"), 0);
    ChildRun d = run_to_io_check([] {
        static TextFile f;
        txt_create(f, DUSTY_DAT_NAME);
        txt_write(f, DUSTY_LINE);
        txt_newline(f);
        txt_close(f);
    });
    EXPECT_EQ(d.exit_code, 101);
    // The location: function 40h, write, and the file's handle.
    const std::string head = "Runtime error 101 at 0040:";
    ASSERT_EQ(d.out.size(), head.size() + 7) << d.out;
    EXPECT_EQ(d.out.substr(0, head.size()), head);
    EXPECT_EQ(d.out.find_first_not_of("0123456789ABCDEF", head.size()), head.size() + 4) << d.out;
    EXPECT_EQ(d.out.substr(head.size() + 4), ".\r\n");
}

} // namespace
