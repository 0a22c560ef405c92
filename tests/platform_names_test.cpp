// The DOS file services while the run holds its directory's lock, when the directory's
// names are read once and kept: a name is still found in another case after this
// process made it, after it was made by another way into the directory, and in a
// directory of more names than are kept. Each case runs in a child of its own, which
// takes the lock of its own directory, as the program does before its files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dirlock.h"
#include "platform/intr.h"
#include "tests/support/childrun.h"
#include "tests/support/files.h"

namespace
{

char name_buf[128];
char data_buf[64];

// One step of a case: a create (3Ch) or an open for reading and writing (3Dh) of name,
// then bytes written and the handle closed; or a file made past DOS, by the host.
struct Step {
    enum Kind { CREATE, OPEN, HOST_CREATE } kind;
    std::string name;
    std::string bytes;
};

// Runs the steps under the lock and tells of each: its DOS code, 0 when it was granted.
void run_steps(const std::vector<Step> &steps)
{
    if (plat_dir_lock(false) != PLAT_DIR_HELD) {
        std::printf("no lock\n");
        return;
    }
    for (const Step &s : steps) {
        if (s.kind == Step::HOST_CREATE) {
            int fd = open(s.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            std::printf("%s\n", fd >= 0 ? "made" : "not made");
            if (fd >= 0)
                close(fd);
            continue;
        }
        std::snprintf(name_buf, sizeof name_buf, "%s", s.name.c_str());
        memcpy(data_buf, s.bytes.data(), s.bytes.size());
        uint8_t ah = s.kind == Step::CREATE ? DOS_CREATE : DOS_OPEN;
        IntRegs r = plat_call21(ah, DOS_ACCESS_RW, 0, 0, plat_far(name_buf, sizeof name_buf));
        if (!plat_refused(r)) {
            uint16_t h = r.ax;
            plat_call21(DOS_WRITE, 0, h, static_cast<uint16_t>(s.bytes.size()),
                        plat_far(data_buf, sizeof data_buf));
            plat_call21(DOS_CLOSE, 0, h, 0, FarAddr{0, 0});
        }
        std::printf("%u\n", plat_refused(r) ? r.ax : 0u);
    }
    std::fflush(stdout);
}

std::map<std::string, std::string> files_in(const std::string &dir)
{
    std::map<std::string, std::string> m;
    for (const auto &[name, e] : dir_state(dir))
        m[name] = e.bytes;
    return m;
}

struct Case {
    const char *what;
    std::map<std::string, std::string> before;
    std::vector<Step> steps;
    std::string told; // each step's line
    std::map<std::string, std::string> after;
};

TEST(PlatformNames, FoundInAnotherCaseWhateverChangedSinceTheyWereRead)
{
    const std::vector<Case> cases = {
        {"a file there in small letters is the one a create in capitals empties",
         {{"dusty.dat", "old"}},
         {{Step::CREATE, "DUSTY.DAT", "new"}},
         "0\n",
         {{"dusty.dat", "new"}}},
        {"and an open in capitals opens it",
         {{"map.lst", "abc"}},
         {{Step::OPEN, "MAP.LST", "x"}},
         "0\n",
         {{"map.lst", "xbc"}}},
        {"a name this process made after the names were read",
         {{"x", ""}},
         {{Step::CREATE, "MADE.DAT", "1"}, {Step::CREATE, "made.dat", "2"}, {Step::OPEN, "Made.Dat", "3"}},
         "0\n0\n0\n",
         {{"x", ""}, {"MADE.DAT", "3"}}},
        {"a name made through a path that leads back into the directory",
         {{"x", ""}},
         {{Step::CREATE, "FIRST.DAT", "1"},
          {Step::CREATE, ".\\Other.Dat", "2"},
          {Step::CREATE, "OTHER.DAT", "3"}},
         "0\n0\n0\n",
         {{"x", ""}, {"FIRST.DAT", "1"}, {"Other.Dat", "3"}}},
        {"a name the host made meanwhile, asked as it is spelt",
         {},
         {{Step::CREATE, "FIRST.DAT", "1"},
          {Step::HOST_CREATE, "LATE.DAT", ""},
          {Step::CREATE, "LATE.DAT", "2"}},
         "0\nmade\n0\n",
         {{"FIRST.DAT", "1"}, {"LATE.DAT", "2"}}},
        {"a name in a folder is looked for in that folder, not among the directory's names",
         {{"sub/file.dat", "old"}, {"FILE.DAT", "top"}},
         {{Step::CREATE, "FIRST.DAT", "1"}, {Step::CREATE, "SUB\\FILE.DAT", "new"}},
         "0\n0\n",
         {{"FILE.DAT", "top"}, {"FIRST.DAT", "1"}, {"sub", ""}, {"sub/file.dat", "new"}}},
        {"an open of a name that is in no case is refused as missing",
         {{"x", ""}},
         {{Step::CREATE, "FIRST.DAT", "1"}, {Step::OPEN, "NONE.DAT", ""}},
         "0\n2\n",
         {{"x", ""}, {"FIRST.DAT", "1"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        for (const auto &[name, bytes] : c.before) {
            if (name.find('/') != std::string::npos)
                mkdir((dir + "/" + name.substr(0, name.find('/'))).c_str(), 0755);
            write_file(dir + "/" + name, bytes);
        }
        ChildRun r = run_in_child(dir, [&] { run_steps(c.steps); });
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.told);
        EXPECT_EQ(files_in(dir), c.after);
        rm_tree(dir);
    }
}

// More names than the kept copy holds: each is looked for in the directory itself, as
// without the lock, wherever the host puts it among the others.
TEST(PlatformNames, ADirectoryOfMoreNamesThanAreKept)
{
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::map<std::string, std::string> want;
    for (int i = 0; i < 600; i++) {
        char name[128];
        std::snprintf(name, sizeof name, "%04d-%s", i, std::string(90, 'n').c_str());
        write_file(dir + "/" + name, "");
        want[name] = "";
    }
    std::vector<Step> steps;
    std::string told;
    for (int i = 0; i < 10; i++) {
        std::string small = "t" + std::to_string(i) + ".dat", big = "T" + std::to_string(i) + ".DAT";
        write_file(dir + "/" + small, "old");
        want[small] = "new";
        steps.push_back({Step::CREATE, big, "new"});
        told += "0\n";
    }
    ChildRun r = run_in_child(dir, [&] { run_steps(steps); });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, told);
    EXPECT_TRUE(files_in(dir) == want) << "a name was not found in another case";
    rm_tree(dir);
}

} // namespace
