// The DOS file services of the platform layer, called through plat_int21 on real files
// in a temporary directory: error codes under real faults, the handle table, DOS names,
// reading, writing and seeking, and the fault hooks with the call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dosint.h"
#include "platform/intr.h"
#include "platform/test/hooks.h"
#include "tests/support/childrun.h"
#include "tests/support/files.h"

namespace
{

// Names and data sit in static storage the calls can reach by segment:offset.
char name_buf[512];
uint8_t data_buf[4096];

bool carry(const IntRegs &r)
{
    return r.flags & FLAG_CARRY;
}

IntRegs call(IntRegs r)
{
    plat_int21(&r);
    return r;
}

IntRegs with_name(uint16_t ax, const std::string &name)
{
    memcpy(name_buf, name.c_str(), name.size() + 1);
    FarAddr a = plat_far(name_buf, sizeof name_buf);
    IntRegs r{};
    r.ax = ax;
    r.ds = a.seg;
    r.dx = a.off;
    return r;
}

// The file functions as this test calls them, straight through INT 21h with their
// registers filled in; pf_, so that none is taken for the DOS call layer's own.
IntRegs pf_open(const std::string &name, uint8_t al)
{
    return call(with_name(static_cast<uint16_t>(0x3D00 | al), name));
}

IntRegs pf_create(const std::string &name, uint16_t attr = 0)
{
    IntRegs r = with_name(0x3C00, name);
    r.cx = attr;
    return call(r);
}

IntRegs pf_close(uint16_t h)
{
    IntRegs r{};
    r.ax = 0x3E00;
    r.bx = h;
    return call(r);
}

IntRegs pf_write(uint16_t h, const std::string &bytes)
{
    memcpy(data_buf, bytes.data(), bytes.size());
    FarAddr a = plat_far(data_buf, sizeof data_buf);
    IntRegs r{};
    r.ax = 0x4000;
    r.bx = h;
    r.cx = static_cast<uint16_t>(bytes.size());
    r.ds = a.seg;
    r.dx = a.off;
    return call(r);
}

// The bytes read land in data_buf; the call's registers come back.
IntRegs pf_read(uint16_t h, uint16_t count)
{
    FarAddr a = plat_far(data_buf, sizeof data_buf);
    IntRegs r{};
    r.ax = 0x3F00;
    r.bx = h;
    r.cx = count;
    r.ds = a.seg;
    r.dx = a.off;
    return call(r);
}

std::string pf_read_all(uint16_t h)
{
    IntRegs r = pf_read(h, sizeof data_buf);
    EXPECT_FALSE(carry(r));
    return std::string(reinterpret_cast<char *>(data_buf), carry(r) ? 0 : r.ax);
}

IntRegs pf_seek(uint16_t h, uint8_t origin, int64_t offset)
{
    IntRegs r{};
    r.ax = static_cast<uint16_t>(0x4200 | origin);
    r.bx = h;
    uint32_t off = static_cast<uint32_t>(offset);
    r.cx = static_cast<uint16_t>(off >> 16);
    r.dx = static_cast<uint16_t>(off);
    return call(r);
}

uint16_t code_of(const IntRegs &r)
{
    return carry(r) ? r.ax : 0;
}

// Runs f in a forked child and hands back what it returned (0-255), or -1 if it died.
int in_child(const std::function<int()> &f)
{
    // _exit: no destructor or exit check of the test program runs in the child, where a
    // descriptor limit may leave the sanitizers no descriptor for their own work.
    return run_in_child(".", [&] { _exit(f()); }).exit_code;
}

// Enters a new user and mount namespace, mapping the caller to its root there.
bool own_user_namespace()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    auto put = [](const char *path, const std::string &text) {
        int fd = open(path, O_WRONLY);
        bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
            close(fd);
        return ok;
    };
    return put("/proc/self/setgroups", "deny") &&
           put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> v;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            v.push_back(e->d_name);
    if (d)
        closedir(d);
    std::sort(v.begin(), v.end());
    return v;
}

class PlatformFiles : public ::testing::Test
{
protected:
    std::string dir;
    std::vector<uint16_t> opened;

    void SetUp() override
    {
        hook_reset();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        chmod(dir.c_str(), 0755); // reachable by the unprivileged child of the permission case
    }
    void TearDown() override
    {
        for (uint16_t h : opened)
            pf_close(h);
        hook_reset();
        rm_tree(dir);
    }
    std::string at(const std::string &name) const { return dir + "/" + name; }

    // Open or create expected to succeed; the handle is closed after the test.
    uint16_t keep(const IntRegs &r)
    {
        EXPECT_FALSE(carry(r)) << "DOS code " << r.ax;
        if (!carry(r))
            opened.push_back(r.ax);
        return r.ax;
    }
    void forget(uint16_t h) { opened.erase(std::remove(opened.begin(), opened.end(), h), opened.end()); }
};

TEST_F(PlatformFiles, ErrorCodesUnderRealFaults)
{
    mkdir(at("SUBDIR").c_str(), 0755);
    write_file(at("PLAIN.DAT"), "x", 0644);
    write_file(at("LOCKED.DAT"), "keep", 0444);
    // Writable for its group, so not read-only to DOS, but neither for its owner nor
    // for others: the host refuses the write whoever the test runs as (root drops to
    // an unprivileged user first, since it would write it anyway).
    write_file(at("THEIRS.DAT"), "theirs", 0464);

    struct Case {
        const char *what;
        std::function<int()> run; // the DOS code the call ended with, 0 for success
        int code;
    };
    auto opened_code = [](const IntRegs &r) {
        if (!carry(r))
            pf_close(r.ax);
        return static_cast<int>(code_of(r));
    };
    const Case cases[] = {
        {"missing file", [&] { return opened_code(pf_open(at("NOFILE.DAT"), 0)); }, 2},
        {"missing directory", [&] { return opened_code(pf_open(at("NODIR/FILE.DAT"), 0)); }, 3},
        {"create in a missing directory", [&] { return opened_code(pf_create(at("NODIR/F.DAT"))); }, 3},
        {"a file used as a directory", [&] { return opened_code(pf_open(at("PLAIN.DAT/X"), 0)); }, 3},
        {"directory opened for reading", [&] { return opened_code(pf_open(at("SUBDIR"), 0)); }, 5},
        {"directory opened for writing", [&] { return opened_code(pf_open(at("SUBDIR"), 1)); }, 5},
        {"directory opened read-write", [&] { return opened_code(pf_open(at("SUBDIR"), 0x42)); }, 5},
        {"create on a directory", [&] { return opened_code(pf_create(at("SUBDIR"))); }, 5},
        {"read-only file opened for writing", [&] { return opened_code(pf_open(at("LOCKED.DAT"), 2)); }, 5},
        {"read-only file created again", [&] { return opened_code(pf_create(at("LOCKED.DAT"))); }, 5},
        {"read-only file opened for reading", [&] { return opened_code(pf_open(at("LOCKED.DAT"), 0)); }, 0},
        {"access code 3", [&] { return opened_code(pf_open(at("PLAIN.DAT"), 3)); }, 12},
        {"access code 7", [&] { return opened_code(pf_open(at("PLAIN.DAT"), 7)); }, 12},
        {"share mode 50h", [&] { return opened_code(pf_open(at("PLAIN.DAT"), 0x50)); }, 12},
        {"share mode 70h", [&] { return opened_code(pf_open(at("PLAIN.DAT"), 0x72)); }, 12},
        {"share mode 40h, bit 7", [&] { return opened_code(pf_open(at("PLAIN.DAT"), 0xC2)); }, 0},
        {"read from handle 19, never opened", [&] { return (int)code_of(pf_read(19, 1)); }, 6},
        {"write to handle FFFFh", [&] { return (int)code_of(pf_write(0xFFFF, "x")); }, 6},
        {"seek on handle 20", [&] { return (int)code_of(pf_seek(20, 0, 0)); }, 6},
        {"close handle FFFFh", [&] { return (int)code_of(pf_close(0xFFFF)); }, 6},
        {"unknown function 99h",
         [&] {
             return (int)code_of(call(IntRegs{0x9900, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
         },
         1},
        {"no write permission, unprivileged",
         [&] {
             return in_child([&] {
                 if (geteuid() == 0 &&
                     (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                     return 200;
                 return opened_code(pf_open(at("THEIRS.DAT"), 1));
             });
         },
         5},
        {"file-descriptor limit",
         [&] {
             return in_child([&] {
                 int probe = open("/dev/null", O_RDONLY);
                 close(probe);
                 rlimit lim{static_cast<rlim_t>(probe + 1), static_cast<rlim_t>(probe + 1)};
                 if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
                     return 200;
                 IntRegs first = pf_create(at("ONE.DAT"));
                 if (carry(first))
                     return 201;
                 return static_cast<int>(code_of(pf_create(at("TWO.DAT"))));
             });
         },
         4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.run(), c.code) << c.what;
    EXPECT_EQ(file_bytes(at("LOCKED.DAT")), "keep");
    EXPECT_EQ(file_bytes(at("THEIRS.DAT")), "theirs");
}

// A create with the read-only attribute over a file that anyone may write but only its
// owner may change: the host refuses the attribute, and the refusal leaves the file as
// it was, bytes and mode.
TEST_F(PlatformFiles, ReadOnlyCreateThatTheHostRefusesKeepsTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a file that belongs to another user";
    write_file(at("SHARED.DAT"), "shared", 0666);
    int code = in_child([&] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return 200;
        IntRegs r = pf_create(at("SHARED.DAT"), DOS_ATTR_READ_ONLY);
        if (!carry(r))
            pf_close(r.ax);
        return static_cast<int>(code_of(r));
    });
    EXPECT_EQ(code, DOS_ERR_ACCESS_DENIED);
    EXPECT_EQ(file_bytes(at("SHARED.DAT")), "shared");
    struct stat st {
    };
    ASSERT_EQ(stat(at("SHARED.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(PlatformFiles, ClosedHandleNeverReachesTheHostDescriptorThatReplacedIt)
{
    uint16_t h = keep(pf_create(at("A.DAT")));
    ASSERT_FALSE(carry(pf_close(h)));
    forget(h);
    // The host hands the freed descriptor to the next file it opens.
    int fd = open(at("HOST.DAT").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(code_of(pf_write(h, "stray")), 6);
    EXPECT_EQ(code_of(pf_close(h)), 6);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    close(fd);
    EXPECT_EQ(file_bytes(at("HOST.DAT")), "");
}

TEST_F(PlatformFiles, ClosingAStandardHandleKeepsTheHostStream)
{
    int r = in_child([] {
        if (carry(pf_close(1)))
            return 1;
        if (fcntl(1, F_GETFD) == -1)
            return 2;
        if (code_of(pf_write(1, "x")) != 6)
            return 3;
        return 0;
    });
    EXPECT_EQ(r, 0);
}

TEST_F(PlatformFiles, ReadOnlyFileSystemIsWriteProtected)
{
    std::string mnt = at("RO");
    mkdir(mnt.c_str(), 0755);
    int r = in_child([&] {
        // An unprivileged user may mount in a user namespace of its own, if the host allows.
        if (unshare(CLONE_NEWNS) != 0 && !own_user_namespace())
            return 200;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", mnt.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
            return 200;
        return static_cast<int>(code_of(pf_create(mnt + "/NEW.DAT")));
    });
    if (r == 200)
        GTEST_SKIP() << "no private read-only mount here: needs root, or user namespaces for this user";
    EXPECT_EQ(r, 150);
}

// The one mapping from a host error to a DOS code, whole: the device faults that the
// tests cannot cause on demand among them. Only a missing file asks whether its
// directory exists; any error the mapping does not name is a refusal of access.
TEST(PlatformFilesErrno, EveryHostErrorToItsDosCode)
{
    const struct {
        const char *name;
        int err;
        bool parent_exists;
        uint16_t code;
    } cases[] = {
        {"ENOENT", ENOENT, true, 2},
        {"ENOENT, no directory", ENOENT, false, 3},
        {"ENOTDIR", ENOTDIR, true, 3},
        {"ENAMETOOLONG", ENAMETOOLONG, true, 3},
        {"ELOOP", ELOOP, true, 3},
        {"EMFILE", EMFILE, true, 4},
        {"ENFILE", ENFILE, true, 4},
        {"EACCES", EACCES, true, 5},
        {"EACCES, no directory", EACCES, false, 5},
        {"EPERM", EPERM, true, 5},
        {"EISDIR", EISDIR, true, 5},
        {"ETXTBSY", ETXTBSY, true, 5},
        {"EBADF", EBADF, true, 6},
        {"EROFS", EROFS, true, 150},
        {"EROFS, no directory", EROFS, false, 150},
        {"EIO", EIO, true, 162},
        {"ENXIO", ENXIO, true, 162},
        {"ENODEV", ENODEV, true, 162},
        {"EPIPE", EPIPE, true, 162},
        {"ESTALE", ESTALE, true, 162},
        {"ETIMEDOUT", ETIMEDOUT, true, 162},
        {"EREMOTEIO", EREMOTEIO, true, 162},
        {"ENOMEDIUM", ENOMEDIUM, true, 162},
        {"EMEDIUMTYPE", EMEDIUMTYPE, true, 162},
        {"EINVAL", EINVAL, true, 5},
        {"EEXIST", EEXIST, true, 5},
        {"ENOSPC", ENOSPC, true, 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fs_dos_code(c.err, c.parent_exists), c.code) << c.name;
}

TEST_F(PlatformFiles, FullDiskWriteSucceedsShort)
{
    uint16_t h = keep(pf_open("/dev/full", 1));
    IntRegs r = pf_write(h, "0123456789");
    EXPECT_FALSE(carry(r));
    EXPECT_EQ(r.ax, 0);
}

TEST_F(PlatformFiles, HandleTableLowestFreeFromFiveThenTooMany)
{
    std::vector<uint16_t> got;
    for (int i = 0; i < 15; i++)
        got.push_back(keep(pf_create(at(std::string("F") + std::to_string(i)))));
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(got[i], 5 + i);
    EXPECT_EQ(code_of(pf_create(at("SIXTEEN"))), 4);
    EXPECT_EQ(code_of(pf_open(at("F0"), 0)), 4);
    EXPECT_EQ(code_of(pf_open("NUL", 0)), 4);

    for (uint16_t h : {12, 7}) {
        ASSERT_FALSE(carry(pf_close(h)));
        forget(h);
    }
    EXPECT_EQ(keep(pf_open(at("F3"), 0)), 7);
    EXPECT_EQ(keep(pf_open(at("F3"), 0)), 12);
    EXPECT_EQ(code_of(pf_open(at("F3"), 0)), 4);
}

TEST_F(PlatformFiles, NamesMatchIgnoringCase)
{
    mkdir(at("Sub").c_str(), 0755);
    write_file(at("Sub/Mixed.Dat"), "mixed", 0644);
    write_file(at("a.dat"), "lower", 0644);
    write_file(at("A.DAT"), "upper", 0644);

    for (const char *name : {"SUB/MIXED.DAT", "sub/mixed.dat", "Sub/Mixed.Dat", "sUB/mIXED.dAT"}) {
        uint16_t h = keep(pf_open(at(name), 0));
        EXPECT_EQ(pf_read_all(h), "mixed") << name;
    }
    // An exact match wins over one that only ignores case.
    EXPECT_EQ(pf_read_all(keep(pf_open(at("A.DAT"), 0))), "upper");
    EXPECT_EQ(pf_read_all(keep(pf_open(at("a.dat"), 0))), "lower");
    EXPECT_EQ(pf_read_all(keep(pf_open(at("a.DAT"), 0))).size(), 5u);

    // Creating under another case truncates the file that is there.
    uint16_t h = keep(pf_create(at("SUB\\MIXED.DAT")));
    EXPECT_FALSE(carry(pf_write(h, "new")));
    EXPECT_EQ(entries(at("Sub")), std::vector<std::string>{"Mixed.Dat"});
    EXPECT_EQ(file_bytes(at("Sub/Mixed.Dat")), "new");
}

TEST_F(PlatformFiles, BackslashesDrivePrefixAndHighBytes)
{
    mkdir(at("DATA").c_str(), 0755);
    write_file(at("DATA/TOWN.LST"), "towns", 0644);
    std::string back = dir;
    for (char &c : back)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(pf_read_all(keep(pf_open(back + "\\DATA\\TOWN.LST", 0))), "towns");
    EXPECT_EQ(pf_read_all(keep(pf_open("C:" + back + "\\data\\town.lst", 0))), "towns");
    EXPECT_EQ(pf_read_all(keep(pf_open("c:" + dir + "/DATA//TOWN.LST", 0))), "towns");

    // Bytes 80h-FFh are taken as they are, and never folded.
    keep(pf_create(at("CAF\xC9.DAT")));
    EXPECT_EQ(entries(at("")).size(), 2u);
    EXPECT_EQ(file_bytes(at("CAF\xC9.DAT")), "");
    EXPECT_EQ(code_of(pf_open(at("CAF\xE9.DAT"), 0)), 2);
}

TEST_F(PlatformFiles, NulDeviceSwallowsWritesAndReadsNothing)
{
    mkdir(at("SUB").c_str(), 0755);
    for (const char *name : {"NUL", "nul", "Nul.txt", "NUL.DAT", "SUB\\nul"}) {
        for (bool create : {true, false}) {
            IntRegs o = create ? pf_create(at(name)) : pf_open(at(name), 2);
            uint16_t h = keep(o);
            IntRegs w = pf_write(h, "vanishes");
            EXPECT_FALSE(carry(w)) << name;
            EXPECT_EQ(w.ax, 8) << name;
            IntRegs r = pf_read(h, 10);
            EXPECT_FALSE(carry(r)) << name;
            EXPECT_EQ(r.ax, 0) << name;
        }
    }
    EXPECT_EQ(entries(at("")), std::vector<std::string>{"SUB"});
    EXPECT_TRUE(entries(at("SUB")).empty());
}

TEST_F(PlatformFiles, WriteSeekReadRoundTrip)
{
    uint16_t h = keep(pf_create(at("ROUND.DAT")));
    IntRegs w = pf_write(h, "hello, world");
    EXPECT_FALSE(carry(w));
    EXPECT_EQ(w.ax, 12);

    IntRegs s = pf_seek(h, 0, 0);
    EXPECT_FALSE(carry(s));
    EXPECT_EQ(s.dx, 0);
    EXPECT_EQ(s.ax, 0);
    EXPECT_EQ(pf_read_all(h), "hello, world");
    EXPECT_EQ(pf_read(h, 5).ax, 0); // at the end

    struct Move {
        uint8_t origin;
        int64_t offset;
        uint32_t pos; // DX:AX afterwards
    };
    const Move moves[] = {
        {2, 0, 12}, {0, 7, 7}, {1, -2, 5}, {1, 3, 8}, {2, -12, 0}, {0, 0x12345, 0x12345}, {2, 4, 16},
    };
    for (const Move &m : moves) {
        IntRegs r = pf_seek(h, m.origin, m.offset);
        EXPECT_FALSE(carry(r)) << int(m.origin) << " " << m.offset;
        EXPECT_EQ((uint32_t(r.dx) << 16) | r.ax, m.pos) << int(m.origin) << " " << m.offset;
    }

    // Before the start: refused, and the position stays where it was.
    pf_seek(h, 0, 7);
    EXPECT_EQ(code_of(pf_seek(h, 1, -8)), 25);
    EXPECT_EQ(code_of(pf_seek(h, 2, -13)), 25);
    EXPECT_EQ(code_of(pf_seek(h, 3, 0)), 1);
    IntRegs r = pf_read(h, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data_buf), r.ax), "world");
}

// A file opened for reading is read from the host a block ahead: what each DOS read and
// positioning gives must be what the file holds at the handle's own position, across the
// block's end, with a second handle of the file reading in turn, after a positioning
// from the current place, and after the file grew behind a read that found its end.
TEST_F(PlatformFiles, ReadsAheadGiveTheFileAsItIsAtTheHandlesPosition)
{
    std::string text;
    for (int i = 0; text.size() < 40000; i++)
        text += std::to_string(i) + (i % 7 ? " " : "\r\n");
    write_file(at("LONG.TXT"), text, 0644);
    uint16_t a = keep(pf_open(at("LONG.TXT"), 0));
    uint16_t b = keep(pf_open(at("LONG.TXT"), 0));
    size_t pos_a = 0, pos_b = 0;
    auto read_as = [&](uint16_t h, size_t &pos, uint16_t count) {
        IntRegs r = pf_read(h, count);
        ASSERT_FALSE(carry(r));
        size_t want = std::min<size_t>(count, text.size() - pos);
        ASSERT_EQ(r.ax, want) << "a read of a plain file is short only at its end";
        EXPECT_EQ(std::string(reinterpret_cast<char *>(data_buf), r.ax), text.substr(pos, want)) << pos;
        pos += want;
    };
    for (uint16_t count : {128, 128, 1, 4000, 127, 4096, 3, 4096, 4096, 4096, 4096}) {
        read_as(a, pos_a, count);
        read_as(b, pos_b, static_cast<uint16_t>(count / 2 + 1));
    }
    // The current place is the handle's, not the host's, which has read on.
    IntRegs here = pf_seek(a, 1, 0);
    EXPECT_EQ((uint32_t(here.dx) << 16) | here.ax, pos_a);
    IntRegs back = pf_seek(a, 1, -100);
    pos_a -= 100;
    EXPECT_EQ((uint32_t(back.dx) << 16) | back.ax, pos_a);
    read_as(a, pos_a, 300);
    pf_seek(b, 0, 39000);
    pos_b = 39000;
    while (pos_b < text.size())
        read_as(b, pos_b, 4096);
    EXPECT_EQ(pf_read(b, 10).ax, 0);

    // Grown after its end was read: the next read gives the new bytes.
    int fd = open(at("LONG.TXT").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "more\r\n", 6), 6);
    close(fd);
    text += "more\r\n";
    read_as(b, pos_b, 128);
    EXPECT_EQ(pos_b, text.size());

    // A handle closed with bytes read ahead: the file that takes its number next is read.
    pf_close(a);
    write_file(at("OTHER.TXT"), "other\r\n", 0644);
    uint16_t c = keep(pf_open(at("OTHER.TXT"), 0));
    ASSERT_EQ(c, a);
    EXPECT_EQ(pf_read_all(c), "other\r\n");
}

TEST_F(PlatformFiles, WriteOfNothingSetsLengthToPosition)
{
    uint16_t h = keep(pf_create(at("CUT.DAT")));
    pf_write(h, "0123456789");
    pf_seek(h, 0, 4);
    IntRegs r = pf_write(h, "");
    EXPECT_FALSE(carry(r));
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(file_bytes(at("CUT.DAT")), "0123");
    // Past the end it lengthens the file.
    pf_seek(h, 0, 6);
    pf_write(h, "");
    EXPECT_EQ(file_bytes(at("CUT.DAT")), std::string("0123\0\0", 6));
}

TEST_F(PlatformFiles, AccessCodeLimitsTheHandle)
{
    write_file(at("BOTH.DAT"), "abc", 0644);
    uint16_t rd = keep(pf_open(at("BOTH.DAT"), 0x40));
    uint16_t wr = keep(pf_open(at("BOTH.DAT"), 0x41));
    EXPECT_EQ(code_of(pf_write(rd, "x")), 5);
    EXPECT_EQ(code_of(pf_write(rd, "")), 5);
    EXPECT_EQ(code_of(pf_read(wr, 1)), 5);
    EXPECT_FALSE(carry(pf_write(wr, "X")));
    EXPECT_EQ(pf_read_all(rd), "Xbc");
    // A read-only attribute asked for on create still gives a handle that writes.
    uint16_t ro = keep(pf_create(at("MADE.RO"), 0x01));
    EXPECT_EQ(pf_write(ro, "ok").ax, 2);
    EXPECT_EQ(code_of(pf_open(at("MADE.RO"), 1)), 5);
}

TEST_F(PlatformFiles, HooksRefuseShortenAndReportVersion)
{
    write_file(at("HOOK.DAT"), "", 0644);
    hook_refuse(0x3D, 32, 2);
    EXPECT_EQ(code_of(pf_open(at("HOOK.DAT"), 2)), 32);
    EXPECT_EQ(code_of(pf_open(at("HOOK.DAT"), 2)), 32);
    uint16_t h = keep(pf_open(at("HOOK.DAT"), 2));

    hook_refuse(0x40, 5, -1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(code_of(pf_write(h, "abc")), 5);
    hook_refuse(0x40, 0, 0);

    hook_short_write(3, 1);
    IntRegs w = pf_write(h, "abcdef");
    EXPECT_FALSE(carry(w));
    EXPECT_EQ(w.ax, 3);
    EXPECT_EQ(pf_write(h, "XYZ12").ax, 5);
    hook_short_write(0, -1);
    EXPECT_EQ(pf_write(h, "lost").ax, 0);
    EXPECT_EQ(pf_write(h, "lost").ax, 0);
    EXPECT_EQ(file_bytes(at("HOOK.DAT")), "abcXYZ12");

    IntRegs v = call(IntRegs{0x3000, 0, 0, 0, 0, 0, 0, 0, 0, FLAG_CARRY});
    EXPECT_FALSE(carry(v));
    EXPECT_EQ(v.ax, 0x0005);
    hook_dos_version(2);
    EXPECT_EQ(call(IntRegs{0x3000, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ax, 0x0002);
    hook_dos_version(3);
    EXPECT_EQ(call(IntRegs{0x3000, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ax, 0x0003);
    hook_reset();
    EXPECT_EQ(call(IntRegs{0x3000, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ax, 0x0005);
    EXPECT_EQ(pf_write(h, "back").ax, 4);
}

// The Nth call alone: the calls before it go through, the ones after it too.
TEST_F(PlatformFiles, HooksLetCallsThroughBeforeTheFault)
{
    write_file(at("NTH.DAT"), "", 0644);
    uint16_t h = keep(pf_open(at("NTH.DAT"), 2));
    hook_refuse_after(0x40, 5, 2, 1);
    EXPECT_EQ(pf_write(h, "a").ax, 1);
    EXPECT_EQ(pf_write(h, "b").ax, 1);
    EXPECT_EQ(code_of(pf_write(h, "c")), 5);
    EXPECT_EQ(pf_write(h, "d").ax, 1);

    hook_short_write_after(2, 1, 1);
    EXPECT_EQ(pf_write(h, "efgh").ax, 4);
    EXPECT_EQ(pf_write(h, "ijkl").ax, 2);
    EXPECT_EQ(pf_write(h, "mnop").ax, 4);
    EXPECT_EQ(file_bytes(at("NTH.DAT")), "abdefghijmnop");
}

TEST_F(PlatformFiles, LogHoldsEachCallBeforeAndAfter)
{
    hook_log_clear();
    hook_refuse(0x3D, 5, 1);
    IntRegs refused = pf_open(at("LOG.DAT"), 0x42);
    uint16_t h = keep(pf_create(at("LOG.DAT")));
    pf_write(h, "abcd");
    call(IntRegs{0x2C00, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    ASSERT_EQ(hook_log_size(), 4u);
    const HookCall &open = hook_log_at(0);
    EXPECT_EQ(open.in.ax, 0x3D42);
    EXPECT_EQ(open.in.ds, refused.ds);
    EXPECT_EQ(open.out.ax, 5);
    EXPECT_TRUE(open.out.flags & FLAG_CARRY);
    EXPECT_EQ(hook_log_at(1).in.ax, 0x3C00);
    EXPECT_EQ(hook_log_at(1).out.ax, h);
    EXPECT_FALSE(hook_log_at(1).out.flags & FLAG_CARRY);
    EXPECT_EQ(hook_log_at(2).in.cx, 4);
    EXPECT_EQ(hook_log_at(2).in.bx, h);
    EXPECT_EQ(hook_log_at(2).out.ax, 4);
    EXPECT_EQ(hook_log_at(3).in.ax, 0x2C00);

    // Full at 8,192 calls: the first ones are kept.
    for (int i = 0; i < 9000; i++)
        call(IntRegs{static_cast<uint16_t>(0x3000), static_cast<uint16_t>(i), 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(hook_log_size(), 8192u);
    EXPECT_EQ(hook_log_at(8191).in.bx, 8191 - 4);
    hook_log_clear();
    EXPECT_EQ(hook_log_size(), 0u);
}

} // namespace
