// The real sagebrush-world over game directories that the real sagebrush-init made
// under a pinned clock, and over town lists and worlds damaged on purpose. Records are
// read here byte by byte from the files, not through the tool's own layouts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"
#include "tests/support/gamerules.h"
#include "tests/support/proc.h"
#include "tests/support/schema.h"

namespace
{

using nlohmann::json;

// Runs the tool in dir with these arguments: behind pipes, standard error apart, or on
// a pseudo-terminal (standard output and standard error both go to it, and come back in
// out).
ProcResult run_world(const std::string &dir, const std::vector<std::string> &args, bool tty = false,
                     const std::vector<std::string> &env = {})
{
    // The pseudo-terminal path returns before stderr is set apart and before check_json_output
    // runs, so a terminal run mixes both streams in out and its JSON goes unchecked here.
    ProcOptions o;
    o.dir = dir;
    o.program = SB_WORLD;
    o.args = args;
    o.env = env;
    // Twenty seconds bounds a run that would otherwise block for good, for instance on opening a
    // FIFO that nobody writes to; the test of non-regular files asserts on timed_out for this
    // reason.
    o.timeout_ms = 20000;
    if (tty)
        return run_pty(o, {});
    o.stderr_apart = true;
    ProcResult r = run_pipe(o, "");
    // Called for every piped run, whatever its arguments, so a test that goes through this helper
    // gets the JSON check without asking for it.
    check_json_output(args, r.out);
    return r;
}

json parse(const ProcResult &r)
{
    // The last argument turns exceptions off: malformed output gives a discarded value, and the
    // expectation then shows both streams. The expectation does not stop the test, so the caller
    // goes on with that value.
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
    return j;
}

// The findings of a JSON report that have this code.
std::vector<json> with_code(const json &report, const std::string &code)
{
    // Findings are copied in the order of the report, which is why callers may take element 0 as
    // the first one told. The report must have a findings array, since operator[] on a const json
    // does not create a missing key.
    std::vector<json> v;
    for (const auto &f : report["findings"])
        if (f["code"] == code)
            v.push_back(f);
    return v;
}

std::string demo_lf_only()
{
    // Dropping each CR turns every CR LF into a lone LF. The lint cases below expect such a list
    // to be seen as one line, because LF by itself does not end a line.
    std::string s;
    for (char c : demo_map_lst())
        if (c != '\r')
            s += c;
    return s;
}

// The demo list's first n lines, each with CR LF.
std::string demo_lines(size_t n)
{
    // Here end is the place of the CR, so end + 2 - at takes the line with both end bytes. An n
    // past the last line gives the whole list, and 0 gives an empty one. The list must end in CR
    // LF, or find would return npos and end + 2 would wrap round to 1.
    std::string all = demo_map_lst(), s;
    size_t at = 0;
    for (size_t i = 0; i < n && at < all.size(); i++) {
        size_t end = all.find("\r\n", at);
        s += all.substr(at, end + 2 - at);
        at = end + 2;
    }
    return s;
}

// The demo list with line `no` (from 1) replaced by text.
std::string demo_with(size_t no, const std::string &text)
{
    std::string all = demo_map_lst();
    size_t at = 0;
    for (size_t i = 1; i < no; i++)
        at = all.find("\r\n", at) + 2;
    size_t end = all.find("\r\n", at);
    return all.substr(0, at) + text + all.substr(end);
}

std::string corpus(const std::string &name)
{
    return read_file(std::string(SB_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_maplst/" + name);
}

constexpr const char *kMidnight = "00:00:00.00"; // every town gets a post
constexpr const char *kNoPosts = "12:34:56.78";  // no town gets one

// Joins the two programs on one game directory: make_world lets the init program write the files,
// and world runs the tool in dir. Tests damage the files between the two calls.
class World : public GameDir
{
public:
    // The real init program over this town list, its clock pinned.
    void make_world(const std::string &list, const std::string &clock)
    {
        // The list must be in place before the init program runs, and "y" is its standard input.
        // 8585 bytes are 101 records of 85, record 0 and towns 1 to 100. A failed ASSERT leaves
        // this method only, so the calling test still goes on.
        write_map_lst(list);
        ProcResult r = run_pipe(run_options(clock), "y");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        ASSERT_EQ(file("MAP.DAT").size(), 8585u);
    }
    ProcResult world(const std::vector<std::string> &args) const { return run_world(dir, args); }
    // Errors of a check --json report.
    std::vector<json> errors_of_check() const
    {
        // Warnings and notes are left out, so a test can count errors exactly although an
        // undamaged world already has a note about the 0 bytes of PLAYERS.DAT. Each call is a new
        // run of check.
        std::vector<json> v;
        json report = parse(world({"check", "--json"}));
        for (const auto &f : report["findings"])
            if (f["severity"] == "error")
                v.push_back(f);
        return v;
    }
};

// ---- what the tool reads equals what the init program wrote --------------------------

TEST_F(World, AgreesWithWhatTheInitProgramWrote)
{
    std::string long_list = demo_map_lst();
    for (int i = 0; i < 40; i++)
        long_list += "extra line 12345\r\n";
    long_list = long_list.substr(0, 200) + std::string(300, 'x') + "99" + long_list.substr(200);
    // Whether lint finds fault with the list: all but the whole demo list are short of
    // 600 lines, or past them, or one line alone.
    const struct {
        std::string name, list;
        bool faulty;
    } lists[] = {
        {"demo", demo_map_lst(), false},
        {"corpus demo", corpus("demo"), true},
        {"corpus lf-only", corpus("lf-only"), true},
        {"corpus short-max-ctrlz", corpus("short-max-ctrlz"), true},
        {"corpus values", corpus("values"), true},
        {"LF only", demo_lf_only(), true},
        {"short", demo_lines(100), true},
        {"long", long_list, true},
    };
    for (const auto &[name, list, faulty] : lists) {
        for (const char *clock : {kMidnight, kNoPosts}) {
            SCOPED_TRACE(name + " at " + clock);
            fresh();
            make_world(list, clock);
            std::string map = file("MAP.DAT"), post = file("POST.DAT");
            int posts = std::string(clock) == kMidnight ? 100 : 0;
            // With posts the file is 101 records of 45 bytes, record 0 included, or 4545 bytes.
            // With none it is empty, not a lone record 0.
            ASSERT_EQ(post.size(), posts ? 101u * 45 : 0u);

            json lint = parse(world({"lint", "--values", "--json"}));
            ASSERT_EQ(lint["values"].size(), 100u);
            // lint works out the values from the list alone, while MAP.DAT holds what the init
            // program stored. Equality for 600 numbers per list shows that both read faulty lines
            // the same way. Town t starts at t * 85 because record 0 comes first, and element k is
            // a 16-bit number at 2 * k.
            for (int t = 1; t <= 100; t++)
                for (int k = 0; k < 6; k++)
                    ASSERT_EQ(lint["values"][t - 1][k].get<int>(), get16(map, size_t(t) * 85 + 2 * k))
                        << "town " << t << " element " << k + 1;

            ProcResult check = world({"check"});
            EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
            EXPECT_NE(check.out.find("passed"), std::string::npos) << check.out;
            // A world agrees with a faulty list too; check says the list is faulty.
            EXPECT_EQ(world({"lint"}).exit_code, faulty ? 1 : 0);
            // However many faults lint finds in the list, check sums them up in one finding, and
            // that finding must not fail the run, as the exit code 0 above requires.
            EXPECT_EQ(with_code(parse(world({"check", "--json"})), "list-lint").size(), faulty ? 1u : 0u);

            json show = parse(world({"show", "--json"}));
            ASSERT_EQ(show["towns"].size(), 100u);
            // The offsets below follow the 85-byte record: six 16-bit values at 0 to 11, a length
            // byte and 32 characters at 12 and again at 45, then single bytes at 78, 81 and 82 and
            // 16-bit numbers at 79 and 83.
            for (int t = 1; t <= 100; t++) {
                const json &j = show["towns"][t - 1];
                size_t at = size_t(t) * 85;
                EXPECT_EQ(j["town"], t);
                for (int k = 0; k < 6; k++)
                    EXPECT_EQ(j["MapValues"][k].get<int>(), get16(map, at + 2 * k));
                // The cast to uint8_t matters where char is signed: a length byte above 127 would
                // otherwise become a huge count.
                EXPECT_EQ(j["NameA"], map.substr(at + 13, uint8_t(map[at + 12])));
                EXPECT_EQ(j["NameB"], map.substr(at + 46, uint8_t(map[at + 45])));
                EXPECT_EQ(j["HasPost"].get<int>(), uint8_t(map[at + 78]));
                EXPECT_EQ(j["PostNo"].get<int>(), get16(map, at + 79));
                EXPECT_EQ(j["Spare"].get<int>(), uint8_t(map[at + 81]));
                EXPECT_EQ(j["Toss"].get<int>(), uint8_t(map[at + 82]));
                EXPECT_EQ(j["PostKind"].get<int>(), get16(map, at + 83));
                // The lower-case post key is derived, not stored: it repeats PostNo when HasPost
                // is exactly 1 and is null otherwise, while PostNo itself is shown as the file has
                // it.
                EXPECT_EQ(j["post"], map[at + 78] == 1 ? json(get16(map, at + 79)) : json(nullptr));
            }
            ASSERT_EQ(show["posts"].size(), size_t(posts));
            // A post record is 45 bytes: a length byte, 32 characters at 1 to 32, and three 32-bit
            // values at 33, 37 and 41. Post numbers start at 1 since record 0 is skipped here too.
            for (int p = 1; p <= posts; p++) {
                const json &j = show["posts"][p - 1];
                size_t at = size_t(p) * 45;
                EXPECT_EQ(j["post"], p);
                EXPECT_EQ(j["town"], p); // at midnight town t has post t
                EXPECT_EQ(j["PostName"], post.substr(at + 1, uint8_t(post[at])));
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(j["PostValues"][k].get<int32_t>(), get32(post, at + 33 + 4 * k));
            }
            EXPECT_EQ(show["summary"]["towns"], 100);
            EXPECT_EQ(show["summary"]["posts"], posts);
            // A town has either a post or a toss in these two worlds, so the count of tosses is
            // the reverse of the count of posts: 0 at midnight, 100 at the other time.
            EXPECT_EQ(show["summary"]["tosses"], posts ? 0 : 100);
        }
    }
}

void poke(const std::string &path, size_t at, char byte)
{
    // The whole file is read and written back with one byte changed, so its size stays the same.
    // The offset counts from 0 and must lie inside the file, since operator[] does not check it.
    std::string b = read_file(path);
    b[at] = byte;
    write_file(path, b);
}

TEST_F(World, ShowOneTownAndItsPost)
{
    make_world(demo_map_lst(), kMidnight);
    // Asking for one town also narrows the posts to that town's own, which at midnight has the
    // same number as the town.
    json j = parse(world({"show", "--town", "7", "--json"}));
    ASSERT_EQ(j["towns"].size(), 1u);
    EXPECT_EQ(j["towns"][0]["town"], 7);
    ASSERT_EQ(j["posts"].size(), 1u);
    EXPECT_EQ(j["posts"][0]["post"], 7);
    ProcResult text = world({"show", "--town", "7"});
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_NE(text.out.find("\n   7 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n   7    7 "), std::string::npos) << text.out; // post 7, of town 7
    // The summary line still counts the whole world, although the rows above it are those of one
    // town.
    EXPECT_NE(text.out.find("100 towns, 100 posts, 0 tosses of 1"), std::string::npos) << text.out;
    // One town's names are told in text too, under its row and its post's; the table
    // of every town has no room for them.
    EXPECT_NE(text.out.find("\n     NameA \"Unknown\", NameB \"Dusty The Kid\"\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n     PostName \"Unknown\"\n"), std::string::npos) << text.out;
    EXPECT_EQ(world({"show"}).out.find("NameA"), std::string::npos);
    // A length byte past 32: the 32 characters shown are not the whole story.
    poke(path("MAP.DAT"), 7 * 85 + 45, 40);
    text = world({"show", "--town", "7"});
    EXPECT_NE(text.out.find("NameB \"Dusty The Kid"), std::string::npos) << text.out;
    // The stored length byte is told as it stands, 40, because the field has room for just 32
    // characters and the name shown cannot reach that length.
    EXPECT_NE(text.out.find("(length byte 40)\n"), std::string::npos) << text.out;
}

// ---- check finds each kind of damage --------------------------------------------------

struct Damage {
    const char *name;
    const char *clock;
    // Called with the fixture after the new world has passed check once, so whatever check then
    // reports comes from this change.
    std::function<void(World &)> apply;
    const char *code, *file, *field; // the finding expected ("" field: any)
    long offset;                     // -1: any
    // Set to false in three rows, where the damage also makes a second file wrong or is itself
    // done to two files. The loop over the findings then leaves the other files alone.
    bool alone = true;               // no other file is then wrong
};

void resize(const std::string &path, long delta)
{
    // A negative delta cuts bytes off the end and must not exceed the file's size, or the
    // subtraction would wrap round. A positive one adds zero bytes.
    std::string b = read_file(path);
    if (delta < 0)
        b.resize(b.size() - size_t(-delta));
    else
        b += std::string(size_t(delta), '\0');
    write_file(path, b);
}

// A damaged world is still shown, as far as its whole records go, and the exit code says so.
TEST_F(World, ShowToldOfAFileNotWholeRecords)
{
    // One byte less leaves 8584 bytes, which hold 100 whole records: record 0 and towns 1 to 99.
    // One byte more in POST.DAT makes 4546, whose extra byte belongs to no record, so nothing is
    // lost from the tables.
    const struct {
        const char *file;
        long delta;
        const char *told;
    } cases[] = {
        {"MAP.DAT", -1, "MAP.DAT: 8584 bytes, not 8585: only its whole records are shown"},
        {"POST.DAT", 1,
         "POST.DAT: 4546 bytes, not a whole number of records: only its whole records are shown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The second case is made over the directory the first one left, with its MAP.DAT a byte
        // short. The size check in make_world shows that the init program wrote that file anew.
        make_world(demo_map_lst(), kMidnight);
        resize(dir + "/" + c.file, c.delta);
        ProcResult r = world({"show"});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        // With town 100 cut off its post is not counted either, though POST.DAT is still whole: 99
        // towns and 99 posts.
        EXPECT_NE(r.out.find(c.delta < 0 ? "99 towns, 99 posts" : "100 towns, 100 posts"), std::string::npos)
            << r.out;
    }
}

TEST_F(World, CheckFindsEachDamage)
{
    auto map = [](World &w) { return w.dir + "/MAP.DAT"; };
    auto post = [](World &w) { return w.dir + "/POST.DAT"; };
    // Offsets are written as record times record size plus the place in the record, and count from
    // the start of the file. The NameA row changes byte 5 * 85 + 12 + 3 = 440, the third character
    // after the length byte of town 5, and the finding must name that very byte. For a size
    // finding the offset is where the file ends or should have ended, whichever comes first: 8584
    // when cut short, 8585 when grown.
    const std::vector<Damage> damages = {
        {"MapValues of town 1", kMidnight, [&](World &w) { poke(map(w), 85, 9); }, "map-values", "MAP.DAT",
         "MapValues[0]", 85},
        {"MapValues of town 100", kMidnight, [&](World &w) { poke(map(w), 100 * 85 + 10, 9); }, "map-values",
         "MAP.DAT", "MapValues[5]", 100 * 85 + 10},
        {"NameA character", kMidnight, [&](World &w) { poke(map(w), 5 * 85 + 12 + 3, 'X'); }, "name",
         "MAP.DAT", "NameA", 5 * 85 + 15},
        {"NameB length", kMidnight, [&](World &w) { poke(map(w), 9 * 85 + 45, 12); }, "name", "MAP.DAT",
         "NameB", 9 * 85 + 45},
        {"HasPost", kMidnight, [&](World &w) { poke(map(w), 7 * 85 + 78, 2); }, "has-post", "MAP.DAT",
         "HasPost", 7 * 85 + 78, false},
        {"PostNo out of order", kMidnight,
         [&](World &w) {
             // At midnight town t has post t, so these two low bytes swap the numbers of towns 3
             // and 4. Both are then wrong, and the finding expected first is that of the lower
             // town, at byte 334.
             poke(map(w), 3 * 85 + 79, 4);
             poke(map(w), 4 * 85 + 79, 3);
         },
         "post-no", "MAP.DAT", "PostNo", 3 * 85 + 79},
        {"PostKind", kMidnight, [&](World &w) { poke(map(w), 11 * 85 + 83, 3); }, "post-kind", "MAP.DAT",
         "PostKind", 11 * 85 + 83},
        {"Toss", kNoPosts, [&](World &w) { poke(map(w), 12 * 85 + 82, 2); }, "toss", "MAP.DAT", "Toss",
         12 * 85 + 82},
        {"PostName", kMidnight, [&](World &w) { poke(post(w), 2 * 45 + 1, 'u'); }, "name", "POST.DAT",
         "PostName", 2 * 45 + 1},
        {"PostValues zero", kMidnight,
         [&](World &w) {
             // Byte 217 is the low byte of town 4's second value. Clearing it turns 1 into 0,
             // which is below the lowest value check accepts.
             poke(post(w), 4 * 45 + 33 + 4, 0); // at midnight every value is 1
         },
         "post-value", "POST.DAT", "PostValues[1]", 4 * 45 + 37},
        {"PostValues above 30000", kMidnight,
         [&](World &w) {
             // Numbers are stored low byte first, so 31h goes to byte 401 and 75h to byte 402, and
             // the two upper bytes stay 0. The finding names the first byte of the value. The row
             // after this one sets the third byte of a 1 instead, giving 65537, which would pass
             // if just its low 16 bits were looked at.
             poke(w.path("POST.DAT"), 8 * 45 + 33 + 8, 0x31); // 30001 = 7531h
             poke(w.path("POST.DAT"), 8 * 45 + 33 + 9, 0x75);
         },
         "post-value", "POST.DAT", "PostValues[2]", 8 * 45 + 41},
        {"PostValues upper bits", kMidnight, [&](World &w) { poke(post(w), 4 * 45 + 33 + 2, 1); },
         "post-value", "POST.DAT", "PostValues[0]", 4 * 45 + 33},
        {"MAP.DAT cut short", kMidnight, [&](World &w) { resize(map(w), -1); }, "size", "MAP.DAT", "size",
         8584, false},
        {"MAP.DAT grown", kMidnight, [&](World &w) { resize(map(w), 85); }, "size", "MAP.DAT", "size", 8585},
        {"POST.DAT cut short", kMidnight, [&](World &w) { resize(post(w), -45); }, "size", "POST.DAT", "size",
         4500},
        {"a post record too many", kMidnight, [&](World &w) { resize(post(w), 45); }, "size", "POST.DAT",
         "size", 4545},
        {"POST.DAT grown with no posts", kNoPosts, [&](World &w) { resize(post(w), 45); }, "size", "POST.DAT",
         "size", 0},
        {"DUSTY.DAT changed", kNoPosts, [&](World &w) { poke(w.path("DUSTY.DAT"), 4, '1'); }, "content",
         "DUSTY.DAT", "content", 4},
        {"DUSTY.DAT grown", kNoPosts, [&](World &w) { resize(w.path("DUSTY.DAT"), 1); }, "size", "DUSTY.DAT",
         "size", 7},
        {"DUSTY.DAT missing", kNoPosts, [&](World &w) { unlink(w.path("DUSTY.DAT").c_str()); }, "missing",
         "DUSTY.DAT", "", -1},
        {"PLAYERS.DAT missing", kNoPosts, [&](World &w) { unlink(w.path("PLAYERS.DAT").c_str()); }, "missing",
         "PLAYERS.DAT", "", -1},
        {"POST.DAT missing", kNoPosts, [&](World &w) { unlink(w.path("POST.DAT").c_str()); }, "missing",
         "POST.DAT", "", -1},
        {"MAP.DAT missing", kNoPosts, [&](World &w) { unlink(w.path("MAP.DAT").c_str()); }, "missing",
         "MAP.DAT", "", -1},
        // Without the towns only POST.DAT's shape is checked: record 0 alone is no POST.DAT.
        {"POST.DAT of record 0 alone, without MAP.DAT", kMidnight,
         [&](World &w) {
             // 45 - 4545 is -4500, so the first 45 bytes are left. The missing MAP.DAT is an error
             // of its own, which is why this row is not alone.
             unlink(map(w).c_str());
             resize(post(w), 45 - 4545);
         },
         "size", "POST.DAT", "size", -1, false},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        fresh();
        make_world(demo_map_lst(), d.clock);
        // The world must pass before it is damaged, or the exit code 1 below would prove nothing
        // about the damage.
        ASSERT_EQ(world({"check"}).exit_code, 0);
        d.apply(*this);
        ProcResult text = world({"check"});
        EXPECT_EQ(text.exit_code, 1) << text.out << text.err;
        EXPECT_NE(text.out.find(std::string(d.file) + ": error:"), std::string::npos) << text.out;
        json j = parse(world({"check", "--json"}));
        std::vector<json> found = with_code(j, d.code);
        ASSERT_FALSE(found.empty()) << j.dump(1);
        const json &f = found[0];
        EXPECT_EQ(f["severity"], "error");
        EXPECT_EQ(f["file"], d.file);
        // An empty field in the table means that the finding's field is not compared, as for a
        // missing file, where no field is at fault.
        if (*d.field) {
            EXPECT_EQ(f["field"], d.field);
        }
        // An element of MapValues or PostValues is told by its number from 1, as lint
        // numbers a town's lines; JSON keeps the field's own name, indexed from 0.
        if (const char *bracket = std::strchr(d.field, '[')) {
            // One digit is read after the bracket, which is enough for indexes 0 to 5.
            // PostValues[2] gives element 3, and the text must then hold ", element 3, byte 401:".
            const int element = bracket[1] - '0' + 1;
            // The default of -1 turns a missing key into an ordinary mismatch with the finding
            // printed, not an exception.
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
            // Findings that are not errors are passed over, since an undamaged world has some too,
            // such as the note on PLAYERS.DAT.
            if (d.alone && other["severity"] == "error") {
                EXPECT_EQ(other["file"], d.file) << other.dump();
            }
        }
    }
}

TEST_F(World, CheckReadsOnlyAndSaysWhatItChecks)
{
    make_world(demo_map_lst(), kMidnight);
    // A DirState holds modes and times besides names and bytes, so even a file written back with
    // the same bytes would show as a change after the three commands.
    DirState before = snap();
    ProcResult r = world({"check"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("as sagebrush-init leaves it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PLAYERS.DAT: note: 0 bytes"), std::string::npos) << r.out;
    world({"show"});
    world({"lint", "--values"});
    EXPECT_EQ(snap(), before);
}

TEST_F(World, FilesAreFoundWhateverTheirCase)
{
    // The files are made under upper-case names and then renamed, so the tool has to match names
    // without regard to case, not open a fixed spelling.
    make_world(demo_map_lst(), kNoPosts);
    for (const char *name : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"}) {
        std::string lower = name;
        for (char &c : lower)
            c = char(tolower(c));
        rename(path(name).c_str(), path(lower).c_str());
    }
    EXPECT_EQ(world({"check"}).exit_code, 0);
    EXPECT_EQ(world({"lint"}).exit_code, 0);
    // A directory named on the command line, from elsewhere.
    EXPECT_EQ(run_world("/", {"check", dir}).exit_code, 0);
}

TEST_F(World, UnreadableFilesExitTwo)
{
    ProcResult r = world({"lint"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "sagebrush-world: MAP.LST: no such file\n");
    r = world({"show"});
    EXPECT_EQ(r.exit_code, 2);
    // show needs both files and names both when both are missing, instead of stopping at the
    // first.
    EXPECT_EQ(r.err, "sagebrush-world: MAP.DAT: no such file\nsagebrush-world: POST.DAT: no such file\n");
    r = world({"check", "no-such-dir"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "sagebrush-world: no-such-dir: no such directory\n");
    EXPECT_EQ(r.out, "");
    // A directory in the list's place exists but cannot be read as a list. That is told as
    // unreadable, a different case from a missing file, and still as a JSON finding.
    mkdir(path("MAP.LST").c_str(), 0755);
    r = world({"lint", "--json"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(parse(r)["findings"][0]["code"], "unreadable");
}

// ---- lint --------------------------------------------------------------------------------

struct LintCase {
    const char *name;
    std::string list;
    int exit_code;
    const char *code; // a finding expected ("" for none at all)
    long line;        // its line, or -1 for none
    long value;       // its stored value, or LONG_MIN for none
    const char *says; // a piece of its message
};

TEST_F(World, LintFindings)
{
    // The digits are characters 256 and 257 of the line. Nothing after the 255th counts, so the
    // line's value is 0 and not 12.
    std::string long_line = std::string(255, 'x') + "12";
    std::string ctrl_z = demo_lines(11) + "\x1a" + demo_map_lst().substr(demo_lines(11).size());
    // The numbers follow from six lines a town and 16-bit storage. 62 lines are ten towns and two
    // lines, so town 11 lacks elements 3 to 6. 40000 - 65536 is -25536, 70000 - 65536 is 4464, and
    // 2147483647 keeps its low 16 bits, all ones, which is -1. 2147483648 no longer fits 32 bits
    // and gives 0. A sign, point, comma or letter between digits is dropped and the digits are
    // joined, so 1.5 becomes 15.
    const std::vector<LintCase> cases = {
        {"demo", demo_map_lst(), 0, "", -1, LONG_MIN, ""},
        {"LF only", demo_lf_only(), 1, "lf-line-ends", -1, LONG_MIN, "sees 1 line"},
        {"LF only: towns", demo_lf_only(), 1, "lf-line-ends", -1, LONG_MIN, "towns 2 to 100 get six zeros"},
        {"LF only: conversion", demo_lf_only(), 1, "lf-line-ends", -1, LONG_MIN, "sed -i"},
        {"one stray LF", demo_with(20, "12\n34"), 1, "lf-line-ends", -1, LONG_MIN, "1 line end is LF alone"},
        {"short", demo_lines(62), 1, "short", -1, LONG_MIN,
         "62 lines, fewer than 600: town 11 gets 0 for elements 3 to 6, and towns 12 to 100 get six zeros"},
        {"599 lines", demo_lines(599), 1, "short", -1, LONG_MIN,
         "599 lines, fewer than 600: town 100 gets 0 for element 6"},
        {"LF only: line 1 as read", demo_lf_only(), 1, "dropped", 1, 0,
         "\"75\\nsouth trail to 2\\neast\"... is read as"},
        {"empty", "", 1, "short", -1, LONG_MIN, "towns 1 to 100 get six zeros"},
        {"Ctrl-Z", ctrl_z, 1, "ctrl-z", 12, LONG_MIN, "never read"},
        {"long line", demo_with(9, long_line), 1, "long-line", 9, 0, "after the 255th"},
        {"a digit as the 256th character", demo_with(9, std::string(255, 'x') + "1"), 1, "long-line", 9, 0,
         "256 characters long"},
        {"digits up to the 255th count", demo_with(9, std::string(254, 'x') + "7"), 0, "", -1, LONG_MIN, ""},
        {"40000", demo_with(3, "40000"), 1, "wraps", 3, -25536, "above 32,767"},
        {"70000", demo_with(4, "70000"), 1, "wraps", 4, 4464, "stored as 4464"},
        {"32767 stays", demo_with(4, "32767"), 0, "", -1, LONG_MIN, ""},
        {"2147483648", demo_with(5, "2147483648"), 1, "too-large", 5, 0, "2,147,483,647"},
        {"2147483647", demo_with(5, "2147483647"), 1, "wraps", 5, -1, "stored as -1"},
        {"a sign", demo_with(6, "trail -5"), 1, "dropped", 6, 5, "\"-5\" is read as 5"},
        {"a decimal point", demo_with(7, "1.5"), 1, "dropped", 7, 15, "\"1.5\" is read as 15"},
        {"a thousands comma", demo_with(8, "1,234"), 1, "dropped", 8, 1234, "\"1,234\" is read as 1234"},
        {"letters between digits", demo_with(8, "x1y2"), 1, "dropped", 8, 12, "\"1y2\" is read as 12"},
        {"leading zeros are fine", demo_with(8, "007"), 0, "", -1, LONG_MIN, ""},
        {"lines after 600", demo_map_lst() + "1\r\n2\r\n", 0, "after-600", 601, LONG_MIN, "2 lines"},
        {"one line after 600", demo_map_lst() + "1\r\n", 0, "after-600", 601, LONG_MIN,
         "the 1 line from here on is never read"},
        {"LF alone after 600", demo_map_lst() + "1\n2\n3\n", 0, "after-600", 601, LONG_MIN, "1 line"},
        {"converted twice", demo_with(10, "7\r"), 1, "cr-cr-lf", -1, LONG_MIN,
         "1 line end in the 600 lines read is CR CR LF"},
        {"CR CR LF after line 600 is never read", demo_with(600, "7\r"), 0, "after-600", 601, LONG_MIN, ""},
        {"no digit", demo_with(10, "none here"), 0, "no-digit", 10, 0, "no digit"},
        {"an empty line is no list converted twice", demo_with(10, ""), 0, "no-digit", 10, 0, "no digit"},
    };
    // Every case runs lint twice over the same list, once as text for the exit code and the file
    // and line, once as JSON for the parts of the finding.
    for (const LintCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_map_lst(c.list);
        ProcResult text = world({"lint"});
        EXPECT_EQ(text.exit_code, c.exit_code) << text.out << text.err;
        json j = parse(world({"lint", "--json"}));
        // An empty code asks for no findings at all, notes included, which is stricter than exit
        // code 0.
        if (!*c.code) {
            EXPECT_TRUE(j["findings"].empty()) << j.dump(1);
            continue;
        }
        std::vector<json> found = with_code(j, c.code);
        // Exactly one finding may have this code, but findings with other codes may stand beside
        // it: the LF-only list is expected to give both lf-line-ends and dropped.
        ASSERT_EQ(found.size(), 1u) << j.dump(1);
        const json &f = found[0];
        if (c.line >= 0) {
            EXPECT_EQ(f["line"], c.line);
            if (c.line <= 600) {
                EXPECT_EQ(f["town"], (c.line - 1) / 6 + 1);
                EXPECT_EQ(f["element"], (c.line - 1) % 6 + 1);
            }
        } else {
            // A finding about the list as a whole leaves the key out; it does not carry a line of
            // 0 or -1.
            EXPECT_FALSE(f.contains("line"));
        }
        // LONG_MIN marks "no value expected" because -1 and 0 are real stored values in the table
        // above.
        if (c.value != LONG_MIN) {
            EXPECT_EQ(f["value"], c.value);
        }
        EXPECT_NE(f["message"].get<std::string>().find(c.says), std::string::npos) << f.dump();
        // The text form names the file and, where there is one, the line.
        std::string where = "MAP.LST" + (c.line >= 0 ? ":" + std::to_string(c.line) : std::string()) + ": ";
        EXPECT_NE(text.out.find(where), std::string::npos) << text.out;
    }
}

// A Ctrl-Z as the last byte is an end-of-file mark: nothing after it is lost.
TEST_F(World, LintTakesAFinalCtrlZAsTheEnd)
{
    write_map_lst(demo_map_lst() + "\x1a");
    ProcResult r = world({"lint"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Twelve lines and the mark give one finding, that the list is short. The Ctrl-Z itself must
    // not be told, as it hides nothing.
    write_map_lst(demo_lines(12) + "\x1a");
    json j = parse(world({"lint", "--json"}));
    ASSERT_EQ(j["findings"].size(), 1u) << j.dump(1);
    EXPECT_EQ(j["findings"][0]["code"], "short");
}

TEST_F(World, LintValuesTable)
{
    put("map.lst", demo_with(2, "40000"));
    ProcResult r = world({"lint", "--values"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("   1       75 -25536      0     90   2631      7\n"), std::string::npos) << r.out;
    // A file named on the command line.
    put("other.lst", demo_lines(6));
    json j = parse(world({"lint", "other.lst", "--json", "--values"}));
    EXPECT_EQ(j["file"], "other.lst");
    EXPECT_EQ(j["lines"], 6);
    // Six lines fill town 1 and nothing else. Town 2 still appears in the table with six zeros,
    // since towns without lines are not left out.
    EXPECT_EQ(j["values"][0], json({75, 2, 0, 90, 2631, 7}));
    EXPECT_EQ(j["values"][1], json({0, 0, 0, 0, 0, 0}));
}

// ---- the command line and the terminal ---------------------------------------------------

TEST_F(World, WrongArgumentsExitTwoWithTheUsage)
{
    // Each with a piece of the one line that says what is wrong.
    const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
        {{}, "a command is needed"},    {{"bogus"}, "unknown command: bogus"},
        {{"--nope"}, "--nope"},         {{"lint", "a", "-", "-"}, "-"},
        {{"show", "--town", "0"}, "0"}, {{"show", "--town", "101"}, "101"},
        {{"show", "--town", "x"}, "x"}, {{"check", "--values"}, "--values"},
    };
    for (const auto &[args, piece] : wrong) {
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        SCOPED_TRACE(joined + "/ " + piece);
        ProcResult r = world(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("sagebrush-world: ")) << r.err;
        // The first line must hold the reason, so the piece is looked for before the first newline
        // alone. The usage text that follows would otherwise match words such as --values.
        size_t first_end = r.err.find('\n');
        EXPECT_NE(r.err.substr(0, first_end).find(piece), std::string::npos) << r.err;
        // 22 is the length of the text compared, so this checks that the usage begins right on the
        // second line.
        EXPECT_EQ(r.err.substr(first_end + 1, 22), "usage: sagebrush-world") << r.err;
    }
}

TEST_F(World, HelpAndVersion)
{
    ProcResult r = world({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "sagebrush-world 1.0.0\n");
    r = world({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char *piece : {"lint", "show", "check", "--json", "\"findings\"", "Exit codes"})
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    // Help asked for after a command is help too, not a wrong argument of that command.
    EXPECT_EQ(world({"show", "--help"}).exit_code, 0);
}

TEST_F(World, ColourOnlyOnATerminalAndNeverWithNoColor)
{
    // The LF-only list is used because one run over it gives an error and a warning, and both
    // colours can be looked for in the same output.
    write_map_lst(demo_lf_only());
    const std::string esc = "\x1b[";
    ProcResult tty = run_world(dir, {"lint"}, true);
    EXPECT_EQ(tty.exit_code, 1);
    EXPECT_NE(tty.out.find(esc), std::string::npos) << tty.out;
    // Each severity in its own colour: an error red, a warning yellow.
    EXPECT_NE(tty.out.find("\x1b[1;31merror\x1b[0m: "), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("\x1b[1;33mwarning\x1b[0m: "), std::string::npos) << tty.out;
    // NO_COLOR set but empty leaves the colours on; it takes a value, as in the next run, to turn
    // them off.
    ProcResult empty = run_world(dir, {"lint"}, true, {"NO_COLOR="});
    EXPECT_NE(empty.out.find(esc), std::string::npos) << empty.out;
    ProcResult no_color = run_world(dir, {"lint"}, true, {"NO_COLOR=1"});
    EXPECT_NE(no_color.out.find("error"), std::string::npos);
    EXPECT_EQ(no_color.out.find(esc), std::string::npos) << no_color.out;
    ProcResult piped = world({"lint"});
    EXPECT_EQ(piped.out.find(esc), std::string::npos);
    // JSON stays free of colour codes even on a terminal, since an escape sequence outside a
    // string would break the document.
    ProcResult json_tty = run_world(dir, {"lint", "--json"}, true);
    EXPECT_EQ(json_tty.out.find(esc), std::string::npos);
}

// ---- game directories as hostile input ---------------------------------------------------

void poke_text(const std::string &path, size_t at, const std::string &text)
{
    // Replaces as many bytes as the text has, so the file keeps its size if the text ends inside
    // it. Unlike poke, a start beyond the end throws.
    std::string b = read_file(path);
    b.replace(at, text.size(), text);
    write_file(path, b);
}

const std::string kClear = "\x1b[2J";          // clears the screen
const std::string kTitle = "\x1b]0;pwned\x07"; // sets the window's title

TEST_F(World, NoByteOfAFileReachesTheTerminalRaw)
{
    make_world(demo_map_lst(), kMidnight);
    // Names are seven bytes long, so the length bytes stay right.
    poke_text(path("MAP.DAT"), 3 * 85 + 13, "U" + kClear + "wn");
    // The literal is in two pieces because a hex escape takes in all hex digits after it, and the
    // 2 would have become part of it. 9Bh is the one-byte form of ESC [, and FFh cannot occur in
    // UTF-8, so one name tests a control and a plain bad byte in seven bytes.
    poke_text(path("POST.DAT"), 3 * 45 + 1,
              "\x9b"
              "2Jxxx\xff");
    // The directory's name carries the title sequence, since paths in messages come from outside
    // as much as bytes in files do. It stays empty, so check has to print the path to say that
    // files are missing.
    std::string sub = "g" + kTitle;
    ASSERT_EQ(mkdir(path(sub).c_str(), 0755), 0);
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"check"}, {"show"}, {"show", "--town", "3"}, {"check", sub}}) {
        SCOPED_TRACE(args.back());
        ProcResult r = run_world(dir, args, true);
        EXPECT_EQ(r.out.find(kClear), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\x1b]"), std::string::npos) << r.out;
        // C2h 9Bh is the UTF-8 form of the same control. A tool that merely converted the byte to
        // UTF-8 would still send a control to the terminal.
        EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
        EXPECT_EQ(r.out.find('\x9b'), std::string::npos);
    }
    ProcResult r = run_world(dir, {"check"}, true);
    // The name must still be readable: the escape byte comes out as four plain characters, a
    // backslash, x, 1 and b, and the rest of the name is unchanged.
    EXPECT_NE(r.out.find("\"U\\x1b[2Jwn\""), std::string::npos) << r.out;
    r = run_world(dir, {"show", "--town", "3"}, true);
    EXPECT_NE(r.out.find("NameA \"U\\x1b[2Jwn\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PostName \"\\x9b2Jxxx\\xff\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\x9b2Jxxx\\xff"), std::string::npos) << r.out;
    r = run_world(dir, {"check", sub}, true);
    EXPECT_NE(r.out.find("g\\x1b]0;pwned\\x07/MAP.DAT"), std::string::npos) << r.out;
    // Text that is UTF-8 and no control stays as it is, of two, three or four bytes.
    const std::string utf8 = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb5";
    ASSERT_EQ(mkdir(path(utf8).c_str(), 0755), 0);
    r = run_world(dir, {"check", utf8}, true, {"NO_COLOR=1"});
    EXPECT_NE(r.out.find(utf8 + "/MAP.DAT: error: no such file"), std::string::npos) << r.out;
    json j = parse(world({"check", "--json", utf8}));
    // A name that is valid UTF-8 goes into JSON as it is. The list of raw bytes is added for names
    // that had to be escaped, so its absence is checked next.
    EXPECT_EQ(j["dir"], utf8);
    EXPECT_FALSE(j.contains("dir_bytes"));
}

TEST_F(World, JsonRecoversNamesThatAreNotUtf8)
{
    make_world(demo_map_lst(), kNoPosts);
    const std::string sub = "\xffw\x80rld"; // not UTF-8 from its first byte
    ASSERT_EQ(mkdir(path(sub).c_str(), 0755), 0);
    // The files are made in dir, where make_world works, and moved afterwards, so every path the
    // tool reports has to go through the odd directory name.
    for (const char *name : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"})
        ASSERT_EQ(rename(path(name).c_str(), (path(sub) + "/" + name).c_str()), 0);
    poke_text(path(sub) + "/MAP.DAT", 85 + 13, "Unkn\xe9wn");
    json j = parse(world({"check", "--json", sub}));
    // JSON strings must be UTF-8, so the name is shown with escapes, and dir_bytes beside it gives
    // back the exact six bytes.
    EXPECT_EQ(j["dir"], "\\xffw\\x80rld");
    std::string back;
    for (const auto &b : j["dir_bytes"])
        back += char(b.get<int>());
    EXPECT_EQ(back, sub);
    ASSERT_FALSE(j["findings"].empty());
    // The finding on the size of PLAYERS.DAT is there in an undamaged world, which makes it a
    // handy one that names a file. Its path is 6 + 12 = 18 bytes long.
    json players = with_code(j, "players-size").at(0);
    EXPECT_EQ(players["file_bytes"].size(), sub.size() + std::string("/PLAYERS.DAT").size())
        << players.dump();
    json show = parse(world({"show", "--json", "--town", "1", sub}));
    EXPECT_EQ(show["towns"][0]["NameA"], "Unkn\\xe9wn");
    // Index 4 is the fifth byte, after U, n, k and n, and holds E9h itself, while the text form
    // above spells it with four characters.
    EXPECT_EQ(show["towns"][0]["NameA_bytes"][4], 0xe9);
}

// Each kind of thing that is not a regular file, in each game file's place: told, never
// opened to be read, and the rest of the world still checked.
TEST_F(World, NothingButARegularFileIsRead)
{
    const std::vector<std::string> names = {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"};
    // The character device is a symbolic link to /dev/zero, because making a device node takes
    // privileges a test should not need. So the tool has to judge what the link points to, not the
    // link.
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
            unlink(path(name).c_str());
            ASSERT_EQ(k.make(path(name)), 0);
            ProcResult r = world({"check"});
            // Opening a FIFO for reading waits for a writer, and none ever comes here, so a tool
            // that opened it in the usual way would hang until the time limit.
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
            EXPECT_NE(r.out.find(name + ": error: is " + k.kind + ", not a regular file: not read"),
                      std::string::npos)
                << r.out;
            std::vector<json> errors = errors_of_check();
            // One error in all: what could not be compared because this file was not read must not
            // be reported as further faults.
            ASSERT_EQ(errors.size(), 1u) << json(errors).dump(1);
            EXPECT_EQ(errors[0]["code"], "unreadable");
            // lint reads the list and show reads MAP.DAT and POST.DAT, so these commands are tried
            // only where the replaced file is one of their own.
            if (name == "MAP.LST") {
                r = world({"lint"});
                EXPECT_EQ(r.exit_code, 2);
                EXPECT_EQ(r.err, "sagebrush-world: MAP.LST: is " + std::string(k.kind) +
                                     ", not a regular file: not read\n");
            }
            if (name == "MAP.DAT" || name == "POST.DAT") {
                r = world({"show"});
                ASSERT_FALSE(r.timed_out);
                EXPECT_EQ(r.exit_code, 2) << r.err;
            }
        }
    }
    // Named outright, without a game directory, the device is refused in the same way; its data
    // has no end, so reading it would not finish.
    ProcResult r = run_world(dir, {"lint", "/dev/zero"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "sagebrush-world: /dev/zero: is a character device, not a regular file: not read\n");
}

// The peak resident memory of one run of the tool, in KiB. The figure is at least
// the test's own peak when it starts the child, which stays a few MiB.
long peak_kib(const std::string &dir, const std::vector<std::string> &args)
{
    // The child gets /dev/null for all three streams, so nothing has to read its output while this
    // function waits. The change of directory happens in the child alone, and this process stays
    // where it is.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // The pointers go straight into the caller's strings, which outlive the spawn. argv[0] is the
    // program by convention, and the list must end in a null pointer.
    std::vector<char *> argv = {const_cast<char *>(SB_WORLD)};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, SB_WORLD, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error instead of setting errno, and on failure pid must not be
    // waited for.
    if (rc != 0)
        return -1;
    int status = 0;
    rusage ru{};
    // wait4 gives the usage of this one child. getrusage for children would give the largest peak
    // of any child waited for so far, the init program included.
    wait4(pid, &status, 0, &ru);
    // Linux gives ru_maxrss in KiB. The exit code is not looked at, since check on a damaged world
    // ends with 1; a child ended by a signal gives -1.
    return WIFEXITED(status) ? ru.ru_maxrss : -1;
}

// A file far beyond any valid size is looked at by its size and read no further than
// can matter: answers at once, in little memory.
TEST_F(World, HugeFilesAreReadOnlyAsFarAsCanMatter)
{
    make_world(demo_map_lst(), kMidnight);
    // The shift is done in long long because 2 << 30 does not fit an int. Growing the file by
    // truncate writes no data, so the test needs no 2 GiB of disk.
    ASSERT_EQ(truncate(path("MAP.DAT").c_str(), 2LL << 30), 0); // 2 GiB, sparse
    ProcResult r = world({"show"});
    // The exit code is 1 and not 2: the file can be read and its records 1 to 100 are whole, so
    // this is damage and not a failure to read.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("MAP.DAT: 2147483648 bytes, not 8585: only towns 1 to 100 are shown"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("100 towns, 100 posts"), std::string::npos);
    std::vector<json> errors = errors_of_check();
    ASSERT_EQ(errors.size(), 1u) << json(errors).dump(1);
    EXPECT_EQ(errors[0]["found"], "2147483648 bytes");
}

// Every command on such files, and on a town list of 20 MB, stays well under 16 MiB.
TEST_F(World, PeakMemoryStaysUnder16MiB)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own memory hides the tool's";
#endif
    make_world(demo_map_lst(), kMidnight);
    ASSERT_EQ(truncate(path("MAP.DAT").c_str(), 2LL << 30), 0);
    // The town list is read as a stream. It is written in pieces, so that the test's
    // own memory, which a child's peak figure starts from, stays small.
    {
        // The block frees the copy of the list before the first child starts, for the same reason
        // as writing in pieces.
        std::string demo = demo_map_lst();
        FILE *f = fopen(path("BIG.LST").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // n counts bytes, not rounds, and the loop ends once it reaches 20,971,520, so the file is
        // that size or up to one copy of the list longer.
        for (size_t n = 0; n < (20u << 20); n += demo.size())
            fwrite(demo.data(), 1, demo.size(), f);
        fclose(f);
    }
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"show"}, {"check"}, {"show", "--json"}, {"check", "--json"}, {"lint", "BIG.LST"}}) {
        SCOPED_TRACE(args[0]);
        long kib = peak_kib(dir, args);
        // peak_kib gives -1 when the child could not start or was killed, which would pass the
        // upper limit, so the lower one is checked first.
        EXPECT_GT(kib, 0);
        EXPECT_LT(kib, 16 * 1024);
    }
    // MAP.DAT must be removed before the link can take its name. The device has no end and no
    // useful size, so memory stays small here only if the tool does not try to take it all in.
    unlink(path("MAP.DAT").c_str());
    ASSERT_EQ(symlink("/dev/zero", path("MAP.DAT").c_str()), 0);
    EXPECT_LT(peak_kib(dir, {"check"}), 16 * 1024);
}

// The tool opens exactly the file it is given: no device names, no backslash paths.
TEST_F(World, LintOpensExactlyTheFileNamed)
{
    // Three of these names are devices under DOS and one holds its path separator. Here they are
    // ordinary file names, and the summary line must repeat them letter for letter.
    for (const char *name : {"nul.lst", "NUL", "a\\b.lst", "con"}) {
        SCOPED_TRACE(name);
        put(name, demo_map_lst());
        ProcResult r = world({"lint", name});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(name) + ": 600 lines, 0 errors, 0 warnings, 0 notes\n");
    }
    // A file called NUL is there by now, yet this name must not lead to it or to a null device.
    ProcResult r = world({"lint", "Nul.Txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "sagebrush-world: Nul.Txt: no such file\n");
    // Standard input, by name.
    ProcOptions o;
    // The options are built by hand because run_world gives the tool empty standard input, and
    // this run needs the list on it.
    o.dir = dir;
    o.program = SB_WORLD;
    o.args = {"lint", "-"};
    r = run_pipe(o, demo_lf_only());
    EXPECT_EQ(r.exit_code, 1);
    // For standard input there is no file to change in place, so the advice has neither -i nor a
    // file name.
    EXPECT_NE(r.out.find("convert with: sed 's/\\r*$/\\r/'\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-: 1 line,"), std::string::npos) << r.out;
}

// Every failing path of every command still prints one JSON document.
TEST_F(World, JsonOnEveryExitCode)
{
    // Each row fails in another place: before any file is read, on a missing file, on one that is
    // not regular, on one too short, or in the arguments. The document must have the same errors
    // count in all of them.
    const struct {
        const char *name;
        std::function<void(World &)> setup;
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {"no directory", [](World &) {}, {"check", "--json", "nowhere"}, 2},
        {"show: no directory", [](World &) {}, {"show", "--json", "nowhere"}, 2},
        {"show: no MAP.DAT", [](World &) {}, {"show", "--json"}, 2},
        {"lint: no list", [](World &) {}, {"lint", "--json"}, 2},
        {"check: MAP.DAT a directory",
         [](World &w) {
             w.make_world(demo_map_lst(), kMidnight);
             unlink(w.path("MAP.DAT").c_str());
             mkdir(w.path("MAP.DAT").c_str(), 0755);
         },
         {"check", "--json"},
         2},
        {"show: POST.DAT a directory",
         [](World &w) {
             w.make_world(demo_map_lst(), kMidnight);
             unlink(w.path("POST.DAT").c_str());
             mkdir(w.path("POST.DAT").c_str(), 0755);
         },
         {"show", "--json"},
         2},
        {"show --town 5 of a short MAP.DAT",
         [](World &w) {
             w.make_world(demo_map_lst(), kMidnight);
             // 4 * 85 bytes keep records 0 to 3, so town 5 is not there. The file was readable,
             // hence exit code 1 where its neighbours in the table have 2.
             ASSERT_EQ(truncate(w.path("MAP.DAT").c_str(), 4 * 85), 0);
         },
         {"show", "--json", "--town", "5"},
         1},
        {"a wrong argument", [](World &) {}, {"show", "--json", "--town", "x"}, 2},
        {"an unknown command", [](World &) {}, {"--json", "bogus"}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.setup(*this);
        ProcResult r = world(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        json j = parse(r);
        EXPECT_GE(j["errors"].get<int>(), 1) << j.dump(1);
    }
}

// check reads every file it can; one wrong byte is one finding.
TEST_F(World, CheckReportsTheWholeWorldOneFindingPerFault)
{
    make_world(demo_map_lst(), kMidnight);
    // The POST.DAT made unreadable below must not keep check from finding this fault in MAP.DAT.
    // The errors come with MAP.DAT's first.
    poke(path("MAP.DAT"), 5 * 85 + 82, 2); // Toss
    unlink(path("POST.DAT").c_str());
    ASSERT_EQ(mkfifo(path("POST.DAT").c_str(), 0644), 0);
    std::vector<json> errors = errors_of_check();
    ASSERT_EQ(errors.size(), 2u) << json(errors).dump(1);
    EXPECT_EQ(errors[0]["code"], "toss");
    EXPECT_EQ(errors[1]["code"], "unreadable");
    // With both a wrong byte and an unreadable file, the higher code wins: 2, not 1.
    EXPECT_EQ(world({"check"}).exit_code, 2);

    // Post numbers run on in town order. Without town 7's post, town 8 is the one out of step,
    // with 8 where 7 was due. Towns 9 to 100 follow on from 8 and must add nothing. Likewise a 60
    // in town 5 is told there alone, and not again at town 6.
    const struct {
        const char *name;
        std::function<void(World &)> damage;
        std::vector<std::pair<std::string, int>> found; // code and town of each error
    } faults[] = {
        {"HasPost 2 in town 7", [](World &w) { poke(w.path("MAP.DAT"), 7 * 85 + 78, 2); }, {{"has-post", 7}}},
        {"HasPost lost in town 7",
         [](World &w) { poke(w.path("MAP.DAT"), 7 * 85 + 78, 0); },
         {{"post-no", 8}}},
        {"PostNo of town 5 changed",
         [](World &w) { poke(w.path("MAP.DAT"), 5 * 85 + 79, 60); },
         {{"post-no", 5}}},
        {"PostNo of towns 3 and 4 swapped",
         [](World &w) {
             poke(w.path("MAP.DAT"), 3 * 85 + 79, 4);
             poke(w.path("MAP.DAT"), 4 * 85 + 79, 3);
         },
         {{"post-no", 3}, {"post-no", 4}}},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        // A new directory for each fault keeps the damage from adding up, and it also clears away
        // the FIFO made above.
        fresh();
        make_world(demo_map_lst(), kMidnight);
        f.damage(*this);
        errors = errors_of_check();
        // The count is asserted before the loop, since the loop uses the index of an error in the
        // list of expected ones.
        ASSERT_EQ(errors.size(), f.found.size()) << json(errors).dump(1);
        for (size_t i = 0; i < errors.size(); i++) {
            EXPECT_EQ(errors[i]["code"], f.found[i].first);
            EXPECT_EQ(errors[i]["town"], f.found[i].second);
        }
    }
}

// The conversion the tool advises is safe to run twice; the one it replaces is found.
TEST_F(World, ConversionAdviceIsSafeAndAListConvertedTwiceIsFound)
{
    // The space in the directory's name makes the advised command fail in a shell unless the tool
    // quotes the path.
    const std::string sub = dir + "/my game";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    write_file(sub + "/map.lst", demo_lf_only());
    // The command lint gives, pasted into a shell where lint was run, twice.
    for (const std::string &where : {sub, dir}) {
        SCOPED_TRACE(where);
        // The round before has converted the file, so the LF-only list is put back for this one.
        write_file(sub + "/map.lst", demo_lf_only());
        std::vector<std::string> args = {"lint"};
        if (where == dir)
            args.push_back("my game/map.lst");
        json j = parse(run_world(where, {"lint", "--json", args.size() > 1 ? args[1] : "map.lst"}));
        ProcResult text = run_world(where, args);
        std::string msg = with_code(j, "lf-line-ends").at(0)["message"];
        // 14 is the length of "convert with: ". The rest of the message is taken as the command,
        // so nothing may follow it there.
        std::string cmd = msg.substr(msg.find("convert with: ") + 14);
        EXPECT_EQ(cmd,
                  where == dir ? "sed -i 's/\\r*$/\\r/' 'my game/map.lst'" : "sed -i 's/\\r*$/\\r/' map.lst");
        EXPECT_NE(text.out.find(where == dir ? "my game/map.lst: error:" : "map.lst: error:"),
                  std::string::npos);
        // Running the command twice must equal running it once. The pattern takes any number of
        // CRs at the line's end, none included, and puts one in their place, so the second pass
        // changes nothing.
        std::string sh = "cd '" + where + "' && " + cmd + " && " + cmd;
        ASSERT_EQ(system(sh.c_str()), 0) << sh;
        EXPECT_EQ(read_file(sub + "/map.lst"), demo_map_lst());
        EXPECT_EQ(run_world(where, args).exit_code, 0);
    }
    // The old advice, run twice.
    write_file(sub + "/map.lst", demo_lf_only());
    // This pattern matches the empty place at the line's end and adds a CR each time, so two
    // passes leave CR CR LF on every line.
    std::string sh = "cd '" + sub + "' && sed -i 's/$/\\r/' map.lst && sed -i 's/$/\\r/' map.lst";
    ASSERT_EQ(system(sh.c_str()), 0);
    ProcResult r = run_world(sub, {"lint"});
    EXPECT_EQ(r.exit_code, 1);
    // The first CR ends a line by itself and the CR LF after it ends an empty one, so each line of
    // the list now counts as two. The 600 lines read therefore cover the first 300 of the list,
    // which gives the 300 in the message.
    EXPECT_NE(r.out.find("map.lst: error: 300 line ends in the 600 lines read are CR CR LF, as in a list "
                         "converted to CR LF "
                         "twice"),
              std::string::npos)
        << r.out;
    // A directory named on the command line names its files.
    r = run_world(dir, {"check", "my game"});
    EXPECT_NE(r.out.find("my game/MAP.DAT: error: no such file"), std::string::npos) << r.out;
}

TEST_F(World, WhatFailsTheExitCodeIsAnOption)
{
    // A thousands comma gives a warning and no error, which tells the levels apart: lint alone
    // fails on it, and with --fail-on error it passes. The option is tried in both spellings,
    // before and after the command.
    write_map_lst(demo_with(8, "1,234"));
    const struct {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{"lint"}, 1},
        {{"lint", "--fail-on", "error"}, 0},
        {{"--fail-on=error", "lint"}, 0},
        {{"lint", "--fail-on", "warning"}, 1},
        {{"lint", "--fail-on", "note"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(world(c.args).exit_code, c.exit_code);
    }
    // A line past 600 is a mere note, so lint passes unless notes are asked to fail it.
    write_map_lst(demo_map_lst() + "12\r\n");
    EXPECT_EQ(world({"lint"}).exit_code, 0);
    EXPECT_EQ(world({"lint", "--fail-on", "note"}).exit_code, 1);
}

} // namespace
