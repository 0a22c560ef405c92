// sagebrush-world check over worlds that the real sagebrush-init made, then damaged on
// purpose: each kind of damage one finding, where it lies; a world read and never
// changed; files found whatever their case; nothing but a regular file read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

// A fixture that adds nothing to WorldDir but a test suite name. Its tests make a world, damage or
// rename its files, run the program on it, and compare exit code, text and JSON. In these tests
// check exits 0 when it finds no error, 1 when a file is wrong or missing, and 2 when a file or
// directory can't be read.
class Check : public WorldDir
{
};

// One row of the damage table: a world to make, a change to it, and the finding that must come
// first among those with the same code.
struct Damage {
    const char *name;
    // The clock decides the posts: kMidnight gives 100 of them, so POST.DAT has 101 records of 45
    // bytes, 4545 in all, while kNoPosts leaves POST.DAT with 0 bytes.
    const char *clock;
    std::function<void(WorldDir &)> apply;
    const char *code, *file, *field; // the finding expected ("" field: any)
    long offset;                     // -1: any
    // Rows that leave this out get true. It is false where the damage may also make another file's
    // check fail.
    bool alone = true;               // no other file is then wrong
};

TEST_F(Check, CheckFindsEachDamage)
{
    // The path is built when the damage is applied, from the directory in use then, not when the
    // table is made.
    auto map = [](WorldDir &w) { return w.dir + "/MAP.DAT"; };
    auto post = [](WorldDir &w) { return w.dir + "/POST.DAT"; };
    // Offsets count from the start of the file. Record 0 comes before town 1, so town n starts at
    // n * 85 in MAP.DAT and post n at n * 45 in POST.DAT. Town 100's MapValues[5] is two bytes per
    // value into its record: 100 * 85 + 10 = 8510. For a wrong size, the offset is where the
    // actual and the expected file part: 8584 when a byte is cut, 8585 when the file has grown.
    const std::vector<Damage> damages = {
        {"MapValues of town 1", kMidnight, [&](WorldDir &w) { poke(map(w), 85, 9); }, "map-values", "MAP.DAT",
         "MapValues[0]", 85},
        {"MapValues of town 100", kMidnight, [&](WorldDir &w) { poke(map(w), 100 * 85 + 10, 9); },
         "map-values", "MAP.DAT", "MapValues[5]", 100 * 85 + 10},
        {"NameA character", kMidnight, [&](WorldDir &w) { poke(map(w), 5 * 85 + 12 + 3, 'X'); }, "name",
         "MAP.DAT", "NameA", 5 * 85 + 15},
        {"NameB length", kMidnight, [&](WorldDir &w) { poke(map(w), 9 * 85 + 45, 12); }, "name", "MAP.DAT",
         "NameB", 9 * 85 + 45},
        {"HasPost", kMidnight, [&](WorldDir &w) { poke(map(w), 7 * 85 + 78, 2); }, "has-post", "MAP.DAT",
         "HasPost", 7 * 85 + 78, false},
        {"PostNo out of order", kMidnight,
         [&](WorldDir &w) {
             // Towns 3 and 4 trade numbers, so both are wrong. The row names the first, at 3 * 85
             // + 79 = 334.
             poke(map(w), 3 * 85 + 79, 4);
             poke(map(w), 4 * 85 + 79, 3);
         },
         "post-no", "MAP.DAT", "PostNo", 3 * 85 + 79},
        {"PostKind", kMidnight, [&](WorldDir &w) { poke(map(w), 11 * 85 + 83, 3); }, "post-kind", "MAP.DAT",
         "PostKind", 11 * 85 + 83},
        {"Toss", kNoPosts, [&](WorldDir &w) { poke(map(w), 12 * 85 + 82, 2); }, "toss", "MAP.DAT", "Toss",
         12 * 85 + 82},
        {"PostName", kMidnight, [&](WorldDir &w) { poke(post(w), 2 * 45 + 1, 'u'); }, "name", "POST.DAT",
         "PostName", 2 * 45 + 1},
        {"PostValues zero", kMidnight,
         [&](WorldDir &w) {
             poke(post(w), 4 * 45 + 33 + 4, 0); // at midnight every value is 1
         },
         "post-value", "POST.DAT", "PostValues[1]", 4 * 45 + 37},
        {"PostValues above 30000", kMidnight,
         [&](WorldDir &w) {
             // The value is stored low byte first, so 31h goes to the lower address. The two upper
             // bytes stay 0.
             poke(w.path("POST.DAT"), 8 * 45 + 33 + 8, 0x31); // 30001 = 7531h
             poke(w.path("POST.DAT"), 8 * 45 + 33 + 9, 0x75);
         },
         "post-value", "POST.DAT", "PostValues[2]", 8 * 45 + 41},
        {"PostValues upper bits", kMidnight, [&](WorldDir &w) { poke(post(w), 4 * 45 + 33 + 2, 1); },
         "post-value", "POST.DAT", "PostValues[0]", 4 * 45 + 33},
        {"MAP.DAT cut short", kMidnight, [&](WorldDir &w) { resize(map(w), -1); }, "size", "MAP.DAT", "size",
         8584, false},
        {"MAP.DAT grown", kMidnight, [&](WorldDir &w) { resize(map(w), 85); }, "size", "MAP.DAT", "size",
         8585},
        {"POST.DAT cut short", kMidnight, [&](WorldDir &w) { resize(post(w), -45); }, "size", "POST.DAT",
         "size", 4500},
        {"a post record too many", kMidnight, [&](WorldDir &w) { resize(post(w), 45); }, "size", "POST.DAT",
         "size", 4545},
        {"POST.DAT grown with no posts", kNoPosts, [&](WorldDir &w) { resize(post(w), 45); }, "size",
         "POST.DAT", "size", 0},
        {"DUSTY.DAT changed", kNoPosts, [&](WorldDir &w) { poke(w.path("DUSTY.DAT"), 4, '1'); }, "content",
         "DUSTY.DAT", "content", 4},
        {"DUSTY.DAT grown", kNoPosts, [&](WorldDir &w) { resize(w.path("DUSTY.DAT"), 1); }, "size",
         "DUSTY.DAT", "size", 7},
        {"DUSTY.DAT missing", kNoPosts, [&](WorldDir &w) { unlink(w.path("DUSTY.DAT").c_str()); }, "missing",
         "DUSTY.DAT", "", -1},
        {"PLAYERS.DAT missing", kNoPosts, [&](WorldDir &w) { unlink(w.path("PLAYERS.DAT").c_str()); },
         "missing", "PLAYERS.DAT", "", -1},
        {"POST.DAT missing", kNoPosts, [&](WorldDir &w) { unlink(w.path("POST.DAT").c_str()); }, "missing",
         "POST.DAT", "", -1},
        {"MAP.DAT missing", kNoPosts, [&](WorldDir &w) { unlink(w.path("MAP.DAT").c_str()); }, "missing",
         "MAP.DAT", "", -1},
        // Without the towns only POST.DAT's shape is checked: record 0 alone is no POST.DAT.
        {"POST.DAT of record 0 alone, without MAP.DAT", kMidnight,
         [&](WorldDir &w) {
             unlink(map(w).c_str());
             // Takes off 4500 bytes and leaves the 45 of record 0. The missing MAP.DAT is an error
             // as well, so this row can't be alone.
             resize(post(w), 45 - 4545);
         },
         "size", "POST.DAT", "size", -1, false},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        fresh();
        make_world(demo_map_lst(), d.clock);
        // The world must pass before it is damaged, or the findings below could not be put down to
        // the damage. A failed ASSERT ends the whole test, so the rows after it are not run.
        ASSERT_EQ(world({"check"}).exit_code, 0);
        d.apply(*this);
        ProcResult text = world({"check"});
        EXPECT_EQ(text.exit_code, 1) << text.out << text.err;
        EXPECT_NE(text.out.find(std::string(d.file) + ": error:"), std::string::npos) << text.out;
        json j = parse(world({"check", "--json"}));
        // Filtering by code allows damage with several findings, such as the swapped PostNo. The
        // check for empty must come before found[0] is read.
        std::vector<json> found = with_code(j, d.code);
        ASSERT_FALSE(found.empty()) << j.dump(1);
        const json &f = found[0];
        EXPECT_EQ(f["severity"], "error");
        EXPECT_EQ(f["file"], d.file);
        if (*d.field) {
            EXPECT_EQ(f["field"], d.field);
        }
        // An element of MapValues or PostValues is told by its number from 1, as lint
        // numbers a town's lines; JSON keeps the field's own name, indexed from 0.
        if (const char *bracket = std::strchr(d.field, '[')) {
            // Reads one digit, so an index must be below 10: "MapValues[5]" gives '5' - '0' + 1 =
            // 6, and the text must say ", element 6, byte 8510:". A row with a bracket therefore
            // needs a real offset, not -1.
            const int element = bracket[1] - '0' + 1;
            EXPECT_EQ(f.value("element", -1), element) << f.dump();
            EXPECT_NE(text.out.find(", element " + std::to_string(element) + ", byte " +
                                    std::to_string(d.offset) + ":"),
                      std::string::npos)
                << text.out;
        }
        if (d.offset >= 0) {
            EXPECT_EQ(f["offset"], d.offset) << f.dump();
        }
        // Nothing else is reported wrong but the damaged file, unless the damage
        // changes what another file must hold.
        for (const auto &other : j["findings"]) {
            // Notes are let through, since a good world has one too, for the 0 bytes of
            // PLAYERS.DAT.
            if (d.alone && other["severity"] == "error") {
                EXPECT_EQ(other["file"], d.file) << other.dump();
            }
        }
    }
}

TEST_F(Check, CheckReadsOnlyAndSaysWhatItChecks)
{
    make_world(demo_map_lst(), kMidnight);
    // Taken before the first command, so that the comparison at the end covers check, show and
    // lint together.
    DirState before = snap();
    ProcResult r = world({"check"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("as sagebrush-init leaves it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PLAYERS.DAT: note: 0 bytes"), std::string::npos) << r.out;
    world({"show"});
    world({"lint", "--values"});
    EXPECT_EQ(snap(), before);
}

// check reads every file it can; one wrong byte is one finding.
TEST_F(Check, CheckReportsTheWholeWorldOneFindingPerFault)
{
    make_world(demo_map_lst(), kMidnight);
    poke(path("MAP.DAT"), 5 * 85 + 82, 2); // Toss
    unlink(path("POST.DAT").c_str());
    // The old file has to go first, as mkfifo fails on a name that exists. Opening a FIFO to read
    // normally waits for a writer, so check must learn what it is without such an open.
    ASSERT_EQ(mkfifo(path("POST.DAT").c_str(), 0644), 0);
    std::vector<json> errors = errors_of_check();
    ASSERT_EQ(errors.size(), 2u) << json(errors).dump(1);
    EXPECT_EQ(errors[0]["code"], "toss");
    EXPECT_EQ(errors[1]["code"], "unreadable");
    // The wrong Toss alone would give 1; a file that can't be read raises it to 2.
    EXPECT_EQ(world({"check"}).exit_code, 2);

    // Posts are numbered in town order, so one fault could upset each number after it. With town
    // 7's post lost, town 8 still holds 8 where 7 is due and is told, but towns 9 to 100 are not
    // told again, nor is the size of POST.DAT. A PostNo of 60 in town 5 likewise leaves town 6
    // right.
    const struct {
        const char *name;
        std::function<void(WorldDir &)> damage;
        std::vector<std::pair<std::string, int>> found; // code and town of each error
    } faults[] = {
        {"HasPost 2 in town 7",
         [](WorldDir &w) { poke(w.path("MAP.DAT"), 7 * 85 + 78, 2); },
         {{"has-post", 7}}},
        {"HasPost lost in town 7",
         [](WorldDir &w) { poke(w.path("MAP.DAT"), 7 * 85 + 78, 0); },
         {{"post-no", 8}}},
        {"PostNo of town 5 changed",
         [](WorldDir &w) { poke(w.path("MAP.DAT"), 5 * 85 + 79, 60); },
         {{"post-no", 5}}},
        {"PostNo of towns 3 and 4 swapped",
         [](WorldDir &w) {
             poke(w.path("MAP.DAT"), 3 * 85 + 79, 4);
             poke(w.path("MAP.DAT"), 4 * 85 + 79, 3);
         },
         {{"post-no", 3}, {"post-no", 4}}},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        fresh();
        make_world(demo_map_lst(), kMidnight);
        f.damage(*this);
        errors = errors_of_check();
        // Equal sizes make the index into f.found below safe, and rule out extra errors. The order
        // counts too: town 3 before town 4.
        ASSERT_EQ(errors.size(), f.found.size()) << json(errors).dump(1);
        for (size_t i = 0; i < errors.size(); i++) {
            EXPECT_EQ(errors[i]["code"], f.found[i].first);
            EXPECT_EQ(errors[i]["town"], f.found[i].second);
        }
    }
}

TEST_F(Check, FilesAreFoundWhateverTheirCase)
{
    make_world(demo_map_lst(), kNoPosts);
    for (const char *name : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"}) {
        std::string lower = name;
        for (char &c : lower)
            c = char(tolower(c));
        // MAP.LST is renamed with the others, because lint reads it as well.
        rename(path(name).c_str(), path(lower).c_str());
    }
    EXPECT_EQ(world({"check"}).exit_code, 0);
    EXPECT_EQ(world({"lint"}).exit_code, 0);
    // A directory named on the command line, from elsewhere.
    EXPECT_EQ(run_world("/", {"check", dir}).exit_code, 0);
}

TEST_F(Check, UnreadableFilesExitTwo)
{
    // No world has been made here, so lint finds no MAP.LST. The whole of stderr is compared,
    // which also rules out further messages.
    ProcResult r = world({"lint"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "sagebrush-world: MAP.LST: no such file\n");
    r = world({"show"});
    EXPECT_EQ(r.exit_code, 2);
    // show names both missing files in one run instead of stopping at the first.
    EXPECT_EQ(r.err, "sagebrush-world: MAP.DAT: no such file\nsagebrush-world: POST.DAT: no such file\n");
    r = world({"check", "no-such-dir"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "sagebrush-world: no-such-dir: no such directory\n");
    EXPECT_EQ(r.out, "");
    // A directory under the right name exists but can't be read as a file, so the code is
    // "unreadable", not "missing".
    mkdir(path("MAP.LST").c_str(), 0755);
    r = world({"lint", "--json"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(parse(r)["findings"][0]["code"], "unreadable");
}

// Each kind of thing that is not a regular file, in each game file's place: told, never
// opened to be read, and the rest of the world still checked.
TEST_F(Check, NothingButARegularFileIsRead)
{
    const std::vector<std::string> names = {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"};
    // Each make returns 0 on success, as the system calls do. The device is reached through a
    // symbolic link, and the expected message names what the link leads to, not the link.
    const struct {
        const char *kind;
        std::function<int(const std::string &)> make;
    } kinds[] = {
        {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0644); }},
        {"a character device", [](const std::string &p) { return symlink("/dev/zero", p.c_str()); }},
        {"a directory", [](const std::string &p) { return mkdir(p.c_str(), 0755); }},
    };
    for (const auto &k : kinds) {
        for (const std::string &name : names) {
            SCOPED_TRACE(std::string(k.kind) + " as " + name);
            fresh();
            make_world(demo_map_lst(), kMidnight);
            // All three calls fail if the name is taken, so the real file is removed first.
            unlink(path(name).c_str());
            ASSERT_EQ(k.make(path(name)), 0);
            ProcResult r = world({"check"});
            // Reading a FIFO without a writer can wait for ever, and /dev/zero has no end. A
            // program that read them would show up here as a timeout.
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
            EXPECT_NE(r.out.find(name + ": error: is " + k.kind + ", not a regular file: not read"),
                      std::string::npos)
                << r.out;
            std::vector<json> errors = errors_of_check();
            // One error means that losing a file brings no follow-on errors in the others, even
            // when MAP.DAT is the one lost.
            ASSERT_EQ(errors.size(), 1u) << json(errors).dump(1);
            EXPECT_EQ(errors[0]["code"], "unreadable");
            if (name == "MAP.LST") {
                r = world({"lint"});
                EXPECT_EQ(r.exit_code, 2);
                EXPECT_EQ(r.err, "sagebrush-world: MAP.LST: is " + std::string(k.kind) +
                                     ", not a regular file: not read\n");
            }
            // show needs these two files, so it must refuse them in the same way and not hang.
            if (name == "MAP.DAT" || name == "POST.DAT") {
                r = world({"show"});
                ASSERT_FALSE(r.timed_out);
                EXPECT_EQ(r.exit_code, 2) << r.err;
            }
        }
    }
    // A path given on the command line is held to the same rule as a game file found in the
    // directory.
    ProcResult r = run_world(dir, {"lint", "/dev/zero"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "sagebrush-world: /dev/zero: is a character device, not a regular file: not read\n");
}

} // namespace
