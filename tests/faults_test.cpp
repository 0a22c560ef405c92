// The fault matrix: the real program, answered y behind a pipe, once for each fault the
// system can meet in its game directory (a bad town list, a data file it cannot create
// or fill, too few file descriptors, a directory it may not write in). Each run is
// checked whole: the exit code, every line it printed, and every file in the directory
// afterwards, so that a fault can do only what the program says it does.
#include <gtest/gtest.h>

#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/screen.h"

namespace
{

constexpr int kNobody = 65534;

// ---- what a run must leave ---------------------------------------------------

// A clock that moves makes the draws unknown; everything else in the files is fixed.
// The moving clock starts at midnight and, all its pauses passed, is still within the
// first minute: every draw is one that a reading of that minute gives.
const Drawable &first_minute()
{
    static const Drawable d = drawable(readings_between(0, 6000));
    return d;
}

void check_map_shape(const std::string &m, const std::string &maplst, int *posts)
{
    const Drawable &d = first_minute();
    auto lines = town_lines(maplst);
    ASSERT_EQ(m.size(), 8585u);
    EXPECT_EQ(m.substr(0, 85), std::string(85, '\0')) << "record 0 is never written";
    int p = 0, kind = 0;
    for (int t = 1; t <= 100; t++) {
        SCOPED_TRACE("town " + std::to_string(t));
        size_t at = static_cast<size_t>(t) * 85;
        EXPECT_EQ(m.substr(at, 78), town_head(lines, t));
        int has = m[at + 78];
        ASSERT_TRUE(has == 0 || has == 1);
        EXPECT_TRUE(has ? d.post : d.no_post);
        if (has) {
            p++;
            kind = get16(m, at + 83);
            EXPECT_TRUE(d.kinds.count(kind)) << kind;
        }
        // A town without a post keeps the last post town's number and kind.
        EXPECT_EQ(get16(m, at + 79), p);
        EXPECT_EQ(get16(m, at + 83), kind);
        EXPECT_EQ(m[at + 81], '\0');
        EXPECT_TRUE(d.tosses.count(m[at + 82])) << int(m[at + 82]);
    }
    *posts = p;
}

void check_post_shape(const std::string &p, int posts)
{
    const Drawable &d = first_minute();
    ASSERT_EQ(p.size(), posts ? static_cast<size_t>(posts + 1) * 45 : 0u);
    if (posts) {
        EXPECT_EQ(p.substr(0, 45), std::string(45, '\0'));
    }
    for (size_t at = 45; at < p.size(); at += 45) {
        EXPECT_EQ(p.substr(at, 33), name_field("Unknown"));
        for (int k = 0; k < 3; k++) {
            int v = get16(p, at + 33 + 4 * k);
            EXPECT_TRUE(d.values.count(v)) << "post " << at / 45 << ": " << v;
            EXPECT_EQ(get16(p, at + 35 + 4 * k), 0);
        }
    }
}

// ---- the game directory and what is in it --------------------------------------

// What one of the five files must be after the run.
enum class After {
    Same,      // exactly as before, or still missing
    Dusty,     // the one line 50000
    Empty,     // a plain file of 0 bytes
    Map,       // the towns under the midnight clock, byte for byte
    Post,      // the 100 posts under the midnight clock, byte for byte
    MapShape,  // the towns under a moving clock: every fixed byte right
    PostShape, // the posts under a moving clock
    DustyCut,  // as Dusty, Map or Post, but only as much as the file-size limit lets in
    MapCut,
    PostCut,
};

const char *const kFiles[] = {"MAP.LST", "DUSTY.DAT", "PLAYERS.DAT", "MAP.DAT", "POST.DAT"};

struct Fault {
    const char *what;
    std::function<void(const std::string &dir)> setup; // from the standard game directory
    std::vector<std::string> lines;                    // after the answer; '?' is a hex digit
    int exit_code;
    After dusty, players, map, post;
    const char *clock = "00:00:00.00"; // "" for the real clock and the shipped program
    long nofile = -1;
    int uid = -1;
    long fsize = -1;
};

bool line_matches(const std::string &got, const std::string &want)
{
    if (got.size() != want.size())
        return false;
    for (size_t i = 0; i < got.size(); i++) {
        if (want[i] == '?' ? !isxdigit(static_cast<unsigned char>(got[i])) || islower(got[i])
                           : got[i] != want[i])
            return false;
    }
    return true;
}

// A refused open is tried five times.
std::vector<std::string> refused(const std::string &text, const std::string &file)
{
    std::vector<std::string> v = {dos_error_line(text, file, "CREAT")};
    for (int i = 0; i < 5; i++)
        v.push_back(dos_error_line(text, file, "OPEN"));
    return v;
}

// The end of a run that went through: the closing line and its verdict, which names
// the files left incomplete, if any.
std::vector<std::string> ending(std::vector<std::string> errors, const std::string &incomplete = "")
{
    errors.push_back("");
    errors.push_back(kClosing);
    errors.push_back(incomplete.empty() ? kDone : failed_line(incomplete));
    return errors;
}

void make_dir(const std::string &p, mode_t mode = 0755)
{
    ASSERT_EQ(mkdir(p.c_str(), mode), 0) << p;
}

void replace_by_dir(const std::string &p)
{
    unlink(p.c_str());
    make_dir(p);
}

void replace_by_full(const std::string &p)
{
    unlink(p.c_str());
    ASSERT_EQ(symlink("/dev/full", p.c_str()), 0);
}

// Everything in the directory owned by the user who runs the program, as in a game
// directory of that user's own.
void give_to_nobody(const std::string &dir)
{
    for (const auto &[name, e] : dir_state(dir))
        ASSERT_EQ(lchown((dir + "/" + name).c_str(), kNobody, kNobody), 0) << name;
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
}

// Bytes of every kind but Ctrl-Z, so that the whole of it is read as text.
std::string garbage(size_t n)
{
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 23);
        s += c == '\x1a' ? '\x1b' : c;
    }
    return s;
}

std::string ten_megabytes()
{
    std::string s = demo_map_lst();
    std::string tail = "987654321\r\n";
    s.reserve(10u << 20);
    while (s.size() < (10u << 20))
        s += tail;
    return s;
}

// A static program cannot take a preloaded library, and a dynamic one needs a free
// descriptor for each library it loads: whether the shipped program starts under a
// limit of three is a matter of how it was linked.
bool program_is_static()
{
    std::string elf = read_file(SB_PROGRAM);
    // PT_INTERP (3) in any program header means a dynamic loader is named.
    if (elf.size() < 64 ||
        !elf.starts_with("\x7f"
                         "ELF") ||
        elf[4] != 2)
        return false;
    uint64_t phoff;
    uint16_t phentsize, phnum;
    memcpy(&phoff, &elf[32], 8);
    memcpy(&phentsize, &elf[54], 2);
    memcpy(&phnum, &elf[56], 2);
    for (uint16_t i = 0; i < phnum; i++) {
        uint32_t type;
        size_t at = phoff + static_cast<size_t>(i) * phentsize;
        if (at + 4 > elf.size())
            return false;
        memcpy(&type, &elf[at], 4);
        if (type == 3)
            return false;
    }
    return true;
}

// ---- the matrix -------------------------------------------------------------

// Every fault starts from a game in play (the fixture's): the demo town list, a stale
// file of each kind, and things of the operator's own that are no business of the program.
// A run with standard streams closed by the shell's redirection before it becomes the
// program.
struct StreamsRow {
    const char *what;
    const char *redirect;  // the shell's, before it becomes the program
    bool shows;            // standard output open
    bool answered;         // standard input open, holding y
    bool unlisted = false; // run as another user in a directory of mode 0300
};

class Faults : public GameDir
{
protected:
    void run_fault(const Fault &f);
    void run_closed_streams(const StreamsRow &row);
};

void check_file(const char *name, After want, const DirState &before, const DirState &after,
                const std::string &maplst, int *posts, long fsize = -1)
{
    auto cut = [fsize](const std::string &whole) {
        return whole.substr(0, fsize < 0 ? whole.size() : static_cast<size_t>(fsize));
    };
    SCOPED_TRACE(name);
    auto b = before.find(name), a = after.find(name);
    switch (want) {
    case After::Same:
        EXPECT_EQ(b == before.end(), a == after.end()) << "created or removed";
        if (b != before.end() && a != after.end()) {
            EXPECT_TRUE(b->second == a->second) << "changed";
        }
        return;
    default:
        break;
    }
    ASSERT_NE(a, after.end()) << "missing";
    ASSERT_EQ(a->second.type, 'f');
    const std::string &got = a->second.bytes;
    switch (want) {
    case After::Dusty:
        EXPECT_EQ(got, kDusty);
        break;
    case After::Empty:
        EXPECT_EQ(got, "");
        break;
    case After::Map:
        EXPECT_TRUE(got == midnight_map(maplst)) << "MAP.DAT differs, " << got.size() << " bytes";
        break;
    case After::Post:
        EXPECT_TRUE(got == midnight_post()) << "POST.DAT differs, " << got.size() << " bytes";
        break;
    case After::MapShape:
        check_map_shape(got, maplst, posts);
        break;
    case After::PostShape:
        check_post_shape(got, *posts);
        break;
    case After::DustyCut:
        EXPECT_EQ(got, cut(kDusty));
        break;
    case After::MapCut:
        EXPECT_TRUE(got == cut(midnight_map(maplst))) << "MAP.DAT differs, " << got.size() << " bytes";
        break;
    case After::PostCut:
        EXPECT_TRUE(got == cut(midnight_post())) << "POST.DAT differs, " << got.size() << " bytes";
        break;
    default:
        break;
    }
}

void Faults::run_fault(const Fault &f)
{
    fresh();
    game();
    f.setup(dir);
    std::string maplst = file("MAP.LST");
    DirState before = snap();

    ProcOptions o = run_options(f.clock);
    o.timeout_ms = 30000;
    o.nofile = f.nofile;
    o.uid = f.uid;
    o.fsize = f.fsize;
    ProcResult r = run_pipe(o, "y");

    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.term_signal, 0) << r.out;
    EXPECT_EQ(r.exit_code, f.exit_code) << r.out;

    // The whole output: the banner, the answer, then exactly the lines of this fault.
    std::vector<std::string> lines = text_lines(r.out, LineEnds::CrLf);
    EXPECT_TRUE(r.out.empty() || r.out.ends_with("\r\n")) << "every line ended by CR LF: " << r.out;
    size_t q = line_starting(lines, kPrompt);
    ASSERT_LT(q, lines.size()) << r.out;
    EXPECT_EQ(q, 13u) << "the banner's thirteen lines come first";
    EXPECT_EQ(lines[q], kPrompt + "yes");
    std::vector<std::string> rest(lines.begin() + static_cast<long>(q) + 1, lines.end());
    bool same = rest.size() == f.lines.size();
    for (size_t i = 0; same && i < rest.size(); i++)
        same = line_matches(rest[i], f.lines[i]);
    if (!same) {
        std::string want;
        for (const auto &l : f.lines)
            want += l + "\n";
        ADD_FAILURE() << "lines after the answer:\n"
                      << r.out.substr(r.out.find(kPrompt)) << "wanted:\n"
                      << want;
    }

    DirState after = snap();
    int posts = -1;
    check_file("MAP.LST", After::Same, before, after, maplst, &posts);
    check_file("DUSTY.DAT", f.dusty, before, after, maplst, &posts, f.fsize);
    check_file("PLAYERS.DAT", f.players, before, after, maplst, &posts);
    check_file("MAP.DAT", f.map, before, after, maplst, &posts, f.fsize);
    if (f.post == After::PostShape && posts < 0) {
        // No towns to count the posts by: the file's own size must hold whole records.
        auto a = after.find("POST.DAT");
        ASSERT_NE(a, after.end());
        posts = a->second.bytes.empty() ? 0 : static_cast<int>(a->second.bytes.size() / 45) - 1;
    }
    check_file("POST.DAT", f.post, before, after, maplst, &posts, f.fsize);
    // Nothing else in the directory was made, removed or changed.
    for (const auto &[name, e] : after) {
        bool ours = false;
        for (const char *n : kFiles)
            ours = ours || name == n;
        if (ours)
            continue;
        auto b = before.find(name);
        if (b == before.end()) {
            ADD_FAILURE() << "new entry " << name;
        } else {
            EXPECT_TRUE(b->second == e) << name << " changed";
        }
    }
    for (const auto &[name, e] : before)
        EXPECT_TRUE(after.count(name)) << name << " removed";
}

TEST_F(Faults, TownList)
{
    auto set = [](const std::string &bytes) {
        return [bytes](const std::string &d) { write_file(d + "/MAP.LST", bytes); };
    };
    std::string million = std::string(1000000, '8');
    std::string long_then_short = std::string(254, '0') + "7" + std::string(999745, '9') + "\r\n42\r\n";
    const Fault faults[] = {
        {"missing",
         [](const std::string &d) { unlink((d + "/MAP.LST").c_str()); },
         {runtime_error_line(2)},
         2,
         After::Dusty,
         After::Empty,
         After::Same,
         After::Same},
        {"a directory",
         [](const std::string &d) { replace_by_dir(d + "/MAP.LST"); },
         {runtime_error_line(5)},
         5,
         After::Dusty,
         After::Empty,
         After::Same,
         After::Same},
        // A host error on the open handle, the first read's: the kernel gives EIO for
        // the unmapped page at offset 0, which DOS sees as device error 12.
        {"a link to /proc/self/mem",
         [](const std::string &d) {
             unlink((d + "/MAP.LST").c_str());
             ASSERT_EQ(symlink("/proc/self/mem", (d + "/MAP.LST").c_str()), 0);
         },
         {runtime_error_line(162, "003F:0005")},
         162,
         After::Dusty,
         After::Empty,
         After::Empty,
         After::Empty},
        {"binary garbage", set(garbage(64 * 1024)), ending({}), 0, After::Dusty, After::Empty, After::Map,
         After::Post},
        {"one line of a million digits", set(million), ending({}), 0, After::Dusty, After::Empty, After::Map,
         After::Post},
        {"a million-digit line, then a short one", set(long_then_short), ending({}), 0, After::Dusty,
         After::Empty, After::Map, After::Post},
        {"10 MB long", set(ten_megabytes()), ending({}), 0, After::Dusty, After::Empty, After::Map,
         After::Post},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        run_fault(f);
    }
    // The rules the expected files were built by, on the lines above.
    EXPECT_EQ(value_of(std::string(255, '8')), 0);
    EXPECT_EQ(town_lines(long_then_short)[0], std::string(254, '0') + "7");
    EXPECT_EQ(town_lines(long_then_short)[1], "42");
    EXPECT_EQ(value_of(town_lines(long_then_short)[0]), 7);
}

// A file of root's in a game of the user's own, unreadable or writable by root alone:
// only the user's rights stand in the way, and the kernel refuses the open (the town
// list) or the emptying (PLAYERS.DAT).
TEST_F(Faults, FilesOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    auto owned_by_root = [](const char *name, mode_t mode) {
        return [name, mode](const std::string &d) {
            give_to_nobody(d);
            ASSERT_EQ(lchown((d + "/" + name).c_str(), 0, 0), 0);
            ASSERT_EQ(chmod((d + "/" + name).c_str(), mode), 0);
        };
    };
    std::vector<Fault> faults = {
        {"the town list, mode 000",
         owned_by_root("MAP.LST", 0),
         {runtime_error_line(5)},
         5,
         After::Dusty,
         After::Empty,
         After::Same,
         After::Same},
        {"PLAYERS.DAT, mode 0644", owned_by_root("PLAYERS.DAT", 0644),
         ending({dos_error_line("ACCESS DENIED", "PLAYERS.DAT", "CREAT")}, "PLAYERS.DAT"), 1, After::Dusty,
         After::Same, After::Map, After::Post},
    };
    for (Fault &f : faults) {
        SCOPED_TRACE(f.what);
        f.uid = kNobody;
        run_fault(f);
    }
}

// DUSTY.DAT comes first and is a text file: any failure ends the run at once with the
// run-time error, and nothing after it is touched.
TEST_F(Faults, DustyDat)
{
    const Fault faults[] = {
        {"a directory",
         [](const std::string &d) { replace_by_dir(d + "/DUSTY.DAT"); },
         {runtime_error_line(5)},
         5,
         After::Same,
         After::Same,
         After::Same,
         After::Same},
        {"read-only",
         [](const std::string &d) { chmod((d + "/DUSTY.DAT").c_str(), 0444); },
         {runtime_error_line(5)},
         5,
         After::Same,
         After::Same,
         After::Same,
         After::Same},
        {"a link to /dev/full",
         [](const std::string &d) { replace_by_full(d + "/DUSTY.DAT"); },
         {runtime_error_line(101)},
         101,
         After::Same,
         After::Same,
         After::Same,
         After::Same},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        run_fault(f);
    }
}

TEST_F(Faults, PlayersDat)
{
    const std::vector<std::string> denied =
        ending({dos_error_line("ACCESS DENIED", "PLAYERS.DAT", "CREAT")}, "PLAYERS.DAT");
    const Fault faults[] = {
        {"a directory", [](const std::string &d) { replace_by_dir(d + "/PLAYERS.DAT"); }, denied, 1,
         After::Dusty, After::Same, After::Map, After::Post},
        {"read-only", [](const std::string &d) { chmod((d + "/PLAYERS.DAT").c_str(), 0444); }, denied, 1,
         After::Dusty, After::Same, After::Map, After::Post},
        // Emptying writes nothing, so a full device takes it: the device stays a link.
        {"a link to /dev/full", [](const std::string &d) { replace_by_full(d + "/PLAYERS.DAT"); }, ending({}),
         0, After::Dusty, After::Same, After::Map, After::Post},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        run_fault(f);
    }
}

// A refused record file costs five tries three seconds apart: a clock that moves a
// microsecond a reading lets the pauses pass at once, and makes the draws unknown.
TEST_F(Faults, MapDatAndPostDat)
{
    const char *moving = "00:00:00.00+1";
    std::vector<Fault> faults = {
        {"MAP.DAT a directory", [](const std::string &d) { replace_by_dir(d + "/MAP.DAT"); },
         ending(refused("ACCESS DENIED", "MAP.DAT"), "MAP.DAT"), 1, After::Dusty, After::Empty, After::Same,
         After::PostShape, moving},
        {"MAP.DAT read-only", [](const std::string &d) { chmod((d + "/MAP.DAT").c_str(), 0444); },
         ending(refused("ACCESS DENIED", "MAP.DAT"), "MAP.DAT"), 1, After::Dusty, After::Empty, After::Same,
         After::PostShape, moving},
        // A full disk refuses nothing: the writes come up short, with no line.
        {"MAP.DAT a link to /dev/full", [](const std::string &d) { replace_by_full(d + "/MAP.DAT"); },
         ending({}, "MAP.DAT"), 1, After::Dusty, After::Empty, After::Same, After::Post},
        {"POST.DAT a directory", [](const std::string &d) { replace_by_dir(d + "/POST.DAT"); },
         ending(refused("ACCESS DENIED", "POST.DAT"), "POST.DAT"), 1, After::Dusty, After::Empty,
         After::MapShape, After::Same, moving},
        {"POST.DAT read-only", [](const std::string &d) { chmod((d + "/POST.DAT").c_str(), 0444); },
         ending(refused("ACCESS DENIED", "POST.DAT"), "POST.DAT"), 1, After::Dusty, After::Empty,
         After::MapShape, After::Same, moving},
        {"POST.DAT a link to /dev/full", [](const std::string &d) { replace_by_full(d + "/POST.DAT"); },
         ending({}, "POST.DAT"), 1, After::Dusty, After::Empty, After::Map, After::Same},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        run_fault(f);
    }
}

// The program holds at most three files at once (MAP.LST, MAP.DAT, POST.DAT) beside
// the three standard streams and the game directory's lock; each limit below seven
// cuts the run at a later file.
TEST_F(Faults, FileDescriptorLimits)
{
    const char *moving = "00:00:00.00+1";
    std::vector<std::string> both = refused("TOO MANY OPEN FILES", "MAP.DAT");
    for (const auto &l : refused("TOO MANY OPEN FILES", "POST.DAT"))
        both.push_back(l);
    auto none = [](const std::string &) {};
    std::vector<Fault> faults = {
        {"5: no room for MAP.DAT or POST.DAT", none, ending(both, "MAP.DAT POST.DAT"), 1, After::Dusty,
         After::Empty, After::Same, After::Same, moving, 5},
        {"6: no room for POST.DAT", none, ending(refused("TOO MANY OPEN FILES", "POST.DAT"), "POST.DAT"), 1,
         After::Dusty, After::Empty, After::MapShape, After::Same, moving, 6},
        {"7: room for all", none, ending({}), 0, After::Dusty, After::Empty, After::Map, After::Post,
         "00:00:00.00", 7},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        run_fault(f);
    }
}

// Three leave none for the lock, so the run goes on without it, nor for DUSTY.DAT;
// four leave one for the lock and none for DUSTY.DAT. The clock is never read, so the
// shipped program runs; only a static one can start with so few descriptors, or end
// with them all taken (a sanitizer build is linked dynamically, and its leak check
// at exit needs a descriptor of its own).
TEST_F(Faults, FileDescriptorLimitsWithNoRoomForDustyDat)
{
    if (!program_is_static())
        GTEST_SKIP() << "the program is linked dynamically and cannot run under these limits";
    for (long limit : {3, 4}) {
        SCOPED_TRACE(limit);
        run_fault({"no room for DUSTY.DAT",
                   [](const std::string &) {},
                   {runtime_error_line(4, "003C:FFFF")},
                   4,
                   After::Same,
                   After::Same,
                   After::Same,
                   After::Same,
                   "",
                   limit});
    }
}

// The one test that waits out the pauses of a refused open in real time, on the
// shipped program: five pauses of three seconds, slept through, not spun.
TEST_F(Faults, RefusedOpenPausesSleepThroughFifteenSeconds)
{
    game();
    replace_by_dir(path("MAP.DAT"));
    ProcOptions o = run_options("");
    o.timeout_ms = 60000;
    auto t0 = std::chrono::steady_clock::now();
    ProcResult r = run_pipe(o, "y");
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> want = refused("ACCESS DENIED", "MAP.DAT");
    const std::string last = failed_line("MAP.DAT") + "\r\n";
    EXPECT_TRUE(r.out.size() > last.size() && r.out.ends_with(last)) << r.out;
    size_t opens = 0;
    for (size_t at = 0; (at = r.out.find(want[1], at)) != std::string::npos; at += want[1].size())
        opens++;
    EXPECT_EQ(opens, 5u) << r.out;
    EXPECT_GT(secs, 14.5);
    EXPECT_LT(secs, 30.0);
    // A busy wait would cost the whole fifteen seconds.
    EXPECT_LT(r.cpu_seconds, 1.0);
}

// A limit on the size of the files the program may write is a full disk to it: each
// write takes what fits, with no line; a record file comes out incomplete, a text
// file fails with 101. Under the midnight clock MAP.DAT's first window ends at byte
// 4,335, the whole file at 8,585, and POST.DAT (100 posts) at 4,545.
TEST_F(Faults, FileSizeLimit)
{
    auto none = [](const std::string &) {};
    std::vector<Fault> faults = {
        {"4 bytes: DUSTY.DAT cut",
         none,
         {runtime_error_line(101)},
         101,
         After::DustyCut,
         After::Same,
         After::Same,
         After::Same},
        {"4,096 bytes: MAP.DAT's first window does not fit", none, ending({}, "MAP.DAT POST.DAT"), 1,
         After::Dusty, After::Empty, After::MapCut, After::PostCut},
        {"5,000 bytes: MAP.DAT's second window does not fit", none, ending({}, "MAP.DAT"), 1, After::Dusty,
         After::Empty, After::MapCut, After::Post},
    };
    faults[0].fsize = 4;
    faults[1].fsize = 4096;
    faults[2].fsize = 5000;
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        run_fault(f);
    }
}

// The same limit on a terminal: the run ends with its own lines and gives the
// terminal back as it found it.
TEST_F(Faults, FileSizeLimitOnATerminal)
{
    game();
    ProcOptions o = run_options("00:00:00.00");
    o.timeout_ms = 30000;
    o.fsize = 4096;
    ProcResult r = run_pty(o, {{.keys = "y", .wait_for = kPrompt}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.term_signal, 0) << r.out;
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The pty shows CR LF as CR CR LF; the colour reset ends the output.
    const std::string tail = failed_line("MAP.DAT POST.DAT") + "\r\r\n\x1b[0m";
    EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
    EXPECT_NE(r.out.find(kClosing), std::string::npos) << r.out;
    EXPECT_TRUE(r.termios_same);
    EXPECT_EQ(read_file(path("MAP.DAT")).size(), 4096u);
}

// A directory the user may not write in: files that are there and the user's own are
// rewritten all the same, and files that are missing cannot be made.
TEST_F(Faults, ReadOnlyDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    auto lock = [](const std::string &d) { ASSERT_EQ(chmod(d.c_str(), 0555), 0); };
    std::vector<Fault> faults = {
        {"every file there",
         [lock](const std::string &d) {
             give_to_nobody(d);
             lock(d);
         },
         ending({}), 0, After::Dusty, After::Empty, After::Map, After::Post},
        {"a fresh game: only MAP.LST",
         [lock](const std::string &d) {
             for (const char *n : {"DUSTY.DAT", "PLAYERS.DAT", "MAP.DAT", "POST.DAT"})
                 unlink((d + "/" + n).c_str());
             give_to_nobody(d);
             lock(d);
         },
         {runtime_error_line(5)},
         5,
         After::Same,
         After::Same,
         After::Same,
         After::Same},
        // A file that is not there gives no OPEN line and no pause.
        {"MAP.DAT and POST.DAT missing",
         [lock](const std::string &d) {
             unlink((d + "/MAP.DAT").c_str());
             unlink((d + "/POST.DAT").c_str());
             give_to_nobody(d);
             lock(d);
         },
         ending({dos_error_line("ACCESS DENIED", "MAP.DAT", "CREAT"),
                 dos_error_line("ACCESS DENIED", "POST.DAT", "CREAT")},
                "MAP.DAT POST.DAT"),
         1, After::Dusty, After::Empty, After::Same, After::Same},
    };
    for (Fault &f : faults) {
        SCOPED_TRACE(f.what);
        f.uid = kNobody;
        run_fault(f);
    }
}

// A standard stream closed when the program starts. Nothing may take its place but
// the null device: were it free, the first file the run opens would take it, and the
// screen's lines would go into that file. Output to a closed stream goes nowhere, which
// is what was asked for; with standard input closed no answer can come, as at its end.
// In a directory that the user may write in but not list, the directory's lock cannot
// be had either, and its descriptor takes no free place before the files do.
TEST_F(Faults, ClosedStandardStreams)
{
    const StreamsRow rows[] = {
        {"0 closed", "<&-", true, false},
        {"1 closed", ">&-", false, true},
        {"2 closed", "2>&-", true, true},
        {"1 and 2 closed", ">&- 2>&-", false, true},
        {"0, 1 and 2 closed", "<&- >&- 2>&-", false, false},
    };
    for (const StreamsRow &row : rows) {
        SCOPED_TRACE(row.what);
        run_closed_streams(row);
    }
}

// Standard output closed, as the user nobody in a directory of mode 0300: no lock.
TEST_F(Faults, ClosedStandardOutputWithNoLock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    run_closed_streams({"1 closed, no lock", ">&-", false, true, true});
}

void Faults::run_closed_streams(const StreamsRow &row)
{
    fresh();
    game();
    const std::string maplst = file("MAP.LST");
    if (row.unlisted) {
        give_to_nobody(dir);
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0300), 0);
    }
    DirState before = snap();
    ProcOptions o = run_options("00:00:00.00");
    o.uid = row.unlisted ? kNobody : -1;
    o.program = "/bin/sh";
    o.args = {"-c", std::string("exec \"$0\" ") + row.redirect, SB_PROGRAM_DYN};
    ProcResult r = run_pipe(o, "y");
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, row.answered ? 0 : 255) << r.out;
    if (!row.shows)
        EXPECT_EQ(r.out, "");
    else if (row.answered)
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), kDone.size() + 2)), kDone + "\r\n");
    else
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), kPrompt.size() + 4)),
                  kPrompt + "^C\r\n");
    if (!row.answered) {
        EXPECT_TRUE(snap() == before) << "nothing touched";
        return;
    }
    EXPECT_EQ(file("DUSTY.DAT"), kDusty);
    EXPECT_TRUE(emptied("PLAYERS.DAT"));
    EXPECT_TRUE(file("MAP.DAT") == midnight_map(maplst)) << file("MAP.DAT").size() << " bytes";
    EXPECT_TRUE(file("POST.DAT") == midnight_post()) << file("POST.DAT").size() << " bytes";
    EXPECT_EQ(file("SENTINEL.TXT"), kSentinel);
    chmod(dir.c_str(), 0755);
}

} // namespace
