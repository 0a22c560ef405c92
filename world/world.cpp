// The checks of a world: each property that a complete run of sagebrush-init leaves
// in the files, and nothing that the game's other programs may change in play; and
// the summary that show tells, which takes the files as far as they go.
#include "world/world.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "data/gamefiles.h"
#include "data/mapline.h"
#include "world/host.h"
#include "world/termtext.h"
#include "world/townlist.h"

// ---- the directory and its records -----------------------------------------------------

World world_of(const std::string &map_dat, const std::string &post_dat)
{
    World w;
    w.map_size = map_dat.size();
    w.post_size = post_dat.size();
    for (size_t at = sizeof(TownRec); at + sizeof(TownRec) <= map_dat.size() && w.towns.size() < TOWN_COUNT;
         at += sizeof(TownRec)) {
        TownRec t;
        memcpy(&t, map_dat.data() + at, sizeof t);
        w.towns.push_back(t);
    }
    for (size_t at = sizeof(PostRec); at + sizeof(PostRec) <= post_dat.size() && w.posts.size() < TOWN_COUNT;
         at += sizeof(PostRec)) {
        PostRec p;
        memcpy(&p, post_dat.data() + at, sizeof p);
        w.posts.push_back(p);
    }
    return w;
}

World world_in(const GameFiles &g)
{
    World w = world_of(g.map.bytes, g.post.bytes);
    w.map_size = g.map.size;
    w.post_size = g.post.size;
    return w;
}

void load_game_dir(GameFiles &g, const std::string &dir, bool read_list)
{
    g = GameFiles{};
    g.dir = dir;
    struct stat st;
    if (host_stat(dir.empty() ? "." : dir.c_str(), &st) != 0)
        g.dir_err = errno;
    else if (!S_ISDIR(st.st_mode))
        g.dir_err = ENOTDIR;
    if (g.dir_err != 0)
        return;
    const struct {
        HostFile *file;
        std::string_view name;
        size_t limit;
    } files[] = {
        {&g.dusty, DUSTY_DAT_NAME, DUSTY_DAT_SIZE},
        {&g.players, PLAYERS_DAT_NAME, 0},
        {&g.map, MAP_DAT_NAME, MAP_DAT_SIZE},
        {&g.post, POST_DAT_NAME, POST_DAT_MAX},
        {&g.list, MAP_LST_NAME, 0},
    };
    for (const auto &f : files) {
        int err = 0;
        std::string path = find_game_file(dir, f.name, &err);
        if (err != 0) {
            g.dir_err = err;
            return;
        }
        if (f.file != &g.list) {
            *f.file = read_host_file(path, f.limit);
            continue;
        }
        int fd = open_host_file(path, g.list);
        if (fd < 0)
            continue;
        if (!read_list) {
            if (world_ops.close(fd) != 0) {
                g.list.state = FILE_UNREADABLE;
                g.list.err = errno;
            }
            continue;
        }
        err = read_town_list_fd(g.town_list, fd, path, shell_quoted(path));
        if (world_ops.close(fd) != 0 && err == 0)
            err = errno;
        if (err != 0) {
            g.list.state = FILE_UNREADABLE;
            g.list.err = err;
        }
    }
}

Finding file_finding(const HostFile &f, FindingCode when_missing)
{
    return make_finding(f.state == FILE_MISSING ? when_missing : F_UNREADABLE, f.path, file_state_text(f));
}

Finding dir_finding(const GameFiles &g)
{
    return make_finding(F_UNREADABLE, shown_dir(g.dir),
                        g.dir_err == ENOENT    ? "no such directory"
                        : g.dir_err == ENOTDIR ? "not a directory"
                                               : std::string("cannot be read: ") + std::strerror(g.dir_err));
}

// ---- the checks ------------------------------------------------------------------------

namespace
{

constexpr std::string_view UNKNOWN = "Unknown";
constexpr std::string_view KID = "Dusty The Kid";

Finding field_error(FindingCode code, const std::string &file, long record, const std::string &field,
                    long offset, const std::string &found, const std::string &expected)
{
    Finding f = make_finding(code, file, "wrong value");
    f.record = record;
    f.field = field;
    f.offset = offset;
    f.found = found;
    f.expected = expected;
    return f;
}

Finding town_error(FindingCode code, const std::string &file, long town, const std::string &field,
                   long field_at, const std::string &found, const std::string &expected)
{
    Finding f = field_error(code, file, town, field, town * static_cast<long>(sizeof(TownRec)) + field_at,
                            found, expected);
    f.town = static_cast<int>(town);
    return f;
}

std::string quoted(std::string_view s)
{
    return quote_bytes(s, 32);
}

// A name field against the name the run stores: the length byte, then each character;
// the first byte that differs is told. The tail is never assigned, so never looked at.
bool name_differs(const PStr<32> &name, std::string_view want, long *at, std::string *found)
{
    // What was found is quoted only for a name that differs: most do not.
    size_t same = 0;
    if (name.len == want.size())
        while (same < want.size() && name.ch[same] == want[same])
            same++;
    if (name.len == want.size() && same == want.size())
        return false;
    *at = name.len != want.size() ? 0 : static_cast<long>(1 + same);
    size_t len = name.len > 32 ? 32 : name.len;
    *found = name.len > 32 ? "length " + std::to_string(name.len) : quoted(std::string_view(name.ch, len));
    return true;
}

void check_size(std::vector<Finding> &out, const std::string &file, uint64_t size, long want,
                const std::string &why)
{
    if (size == static_cast<uint64_t>(want))
        return;
    Finding f = make_finding(F_SIZE, file, "wrong size");
    f.field = "size";
    f.offset = size < static_cast<uint64_t>(want) ? static_cast<long>(size) : want;
    f.found = std::to_string(size) + " bytes";
    f.expected = std::to_string(want) + " bytes" + why;
    out.push_back(std::move(f));
}

// False, with one finding, when the file was not read.
bool was_read(std::vector<Finding> &out, const HostFile &f)
{
    if (f.state == FILE_READ)
        return true;
    out.push_back(file_finding(f));
    return false;
}

void check_dusty(std::vector<Finding> &out, const HostFile &d)
{
    if (!was_read(out, d))
        return;
    std::string want = std::string(DUSTY_LINE) + "\r\n";
    size_t i = 0;
    while (i < want.size() && i < d.bytes.size() && d.bytes[i] == want[i])
        i++;
    if (i == want.size() && d.size == want.size())
        return;
    if (i < want.size() && i < d.bytes.size()) {
        out.push_back(field_error(F_CONTENT, d.path, -1, "content", static_cast<long>(i),
                                  "byte " + std::to_string(static_cast<uint8_t>(d.bytes[i])),
                                  "byte " + std::to_string(static_cast<uint8_t>(want[i])) +
                                      " (the file is \"" + std::string(DUSTY_LINE) + "\" and CR LF)"));
        return;
    }
    check_size(out, d.path, d.size, static_cast<long>(want.size()),
               " (\"" + std::string(DUSTY_LINE) + "\" and CR LF)");
}

// The fields of a town but its post number, which check_post_numbers takes.
void check_town(std::vector<Finding> &out, const std::string &file, const TownRec &t, long no)
{
    long at;
    std::string found;
    if (name_differs(t.NameA, UNKNOWN, &at, &found))
        out.push_back(
            town_error(F_NAME, file, no, "NameA", offsetof(TownRec, NameA) + at, found, quoted(UNKNOWN)));
    if (name_differs(t.NameB, KID, &at, &found))
        out.push_back(
            town_error(F_NAME, file, no, "NameB", offsetof(TownRec, NameB) + at, found, quoted(KID)));
    if (t.HasPost > 1)
        out.push_back(town_error(F_HAS_POST, file, no, "HasPost", offsetof(TownRec, HasPost),
                                 std::to_string(t.HasPost), "0 or 1"));
    else if (t.HasPost == 1 && t.PostKind != 1 && t.PostKind != 2)
        out.push_back(town_error(F_POST_KIND, file, no, "PostKind", offsetof(TownRec, PostKind),
                                 std::to_string(t.PostKind), "1 or 2"));
    if (t.Toss > 1)
        out.push_back(
            town_error(F_TOSS, file, no, "Toss", offsetof(TownRec, Toss), std::to_string(t.Toss), "0 or 1"));
}

// Post numbers run 1 to P in town order. One wrong byte is one finding: a wrong
// number whose next post town goes on from it (a post flag lost before it) takes the
// count up from the file; one that the next town does not follow (a number changed)
// leaves the count alone; and after a post flag that is neither 0 nor 1, the next
// post town may be one further on. Returns P, the posts that POST.DAT must hold.
long check_post_numbers(std::vector<Finding> &out, const std::string &file, const World &w)
{
    std::vector<size_t> post_towns;
    for (size_t i = 0; i < w.towns.size(); i++)
        if (w.towns[i].HasPost == 1)
            post_towns.push_back(i);
    long count = 0;
    bool unsure = false; // a town since the last post town had a post flag of neither 0 nor 1
    size_t next_flag = 0;
    for (size_t k = 0; k < post_towns.size(); k++) {
        size_t i = post_towns[k];
        for (; next_flag < i; next_flag++)
            unsure |= w.towns[next_flag].HasPost > 1;
        next_flag = i + 1;
        count++;
        long no = w.towns[i].PostNo;
        if (unsure && no == count + 1)
            count = no;
        unsure = false;
        if (no == count)
            continue;
        out.push_back(town_error(F_POST_NO, file, static_cast<long>(i) + 1, "PostNo",
                                 offsetof(TownRec, PostNo), std::to_string(no),
                                 std::to_string(count) + " (post numbers run 1 to P in town order)"));
        if (k + 1 < post_towns.size() && w.towns[post_towns[k + 1]].PostNo == no + 1 && no > count)
            count = no;
    }
    return count;
}

void check_post(std::vector<Finding> &out, const std::string &file, const PostRec &p, long no)
{
    long base = no * static_cast<long>(sizeof(PostRec));
    long at;
    std::string found;
    if (name_differs(p.PostName, UNKNOWN, &at, &found))
        out.push_back(field_error(F_NAME, file, no, "PostName", base + at, found, quoted(UNKNOWN)));
    for (int k = 0; k < 3; k++) {
        int32_t v = p.PostValues[k];
        if (v >= 1 && v <= 30000)
            continue;
        std::string found_v = std::to_string(v);
        if ((static_cast<uint32_t>(v) >> 16) != 0)
            found_v += " (upper 16 bits not 0)";
        Finding f = field_error(F_POST_VALUE, file, no, "PostValues[" + std::to_string(k) + "]",
                                base + static_cast<long>(offsetof(PostRec, PostValues)) + 4 * k, found_v,
                                "1 to 30000");
        f.element = k + 1;
        out.push_back(std::move(f));
    }
}

void check_values(std::vector<Finding> &out, const std::string &map_file, const World &w, const TownList &tl)
{
    // A world made from a faulty list agrees with it; that the list is faulty is told.
    Counts c = count_findings(tl.findings);
    if (c.errors + c.warnings > 0) {
        out.push_back(make_finding(F_LIST_LINT, tl.name,
                                   "lint finds " + counts_text(c) + " in it: see sagebrush-world lint"));
    }
    for (size_t i = 0; i < w.towns.size(); i++) {
        long no = static_cast<long>(i) + 1;
        for (int k = 0; k < LINES_PER_TOWN; k++) {
            int16_t want = tl.values[i][k];
            int16_t have = w.towns[i].MapValues[k];
            if (have == want)
                continue;
            Finding f = town_error(F_MAP_VALUES, map_file, no, "MapValues[" + std::to_string(k) + "]", 2 * k,
                                   std::to_string(have),
                                   std::to_string(want) + " from MAP.LST line " +
                                       std::to_string(LINES_PER_TOWN * i + k + 1));
            f.element = k + 1;
            f.message = "MAP.LST or the world changed since the world was made";
            out.push_back(std::move(f));
        }
    }
}

} // namespace

std::vector<Finding> check_world(const GameFiles &g)
{
    std::vector<Finding> out;
    if (g.dir_err != 0) {
        out.push_back(dir_finding(g));
        return out;
    }
    check_dusty(out, g.dusty);
    if (was_read(out, g.players)) {
        out.push_back(make_finding(F_PLAYERS_SIZE, g.players.path,
                                   std::to_string(g.players.size) +
                                       " bytes (0 right after a reset; the game fills it in play)"));
    }
    bool have_map = was_read(out, g.map);
    World w = world_in(g);
    long posts = 0;
    if (have_map) {
        check_size(out, g.map.path, w.map_size, static_cast<long>(MAP_DAT_SIZE),
                   " (" + std::to_string(TOWN_COUNT + 1) + " records of " + std::to_string(sizeof(TownRec)) +
                       ")");
        for (size_t i = 0; i < w.towns.size(); i++)
            check_town(out, g.map.path, w.towns[i], static_cast<long>(i) + 1);
        posts = check_post_numbers(out, g.map.path, w);
    }

    if (was_read(out, g.post)) {
        if (have_map) {
            auto want = static_cast<long>(post_dat_size(static_cast<uint64_t>(posts)));
            check_size(out, g.post.path, w.post_size, want,
                       " (" + std::to_string(posts) + (posts == 1 ? " post" : " posts") + " in MAP.DAT" +
                           (posts == 0 ? "" : ", and record 0") + ")");
        } else {
            // Without the towns, only the shape of the file can be checked.
            posts = static_cast<long>(w.posts.size());
            if (!post_dat_size_valid(w.post_size)) {
                Finding f = make_finding(F_SIZE, g.post.path, "wrong size");
                f.field = "size";
                f.found = std::to_string(w.post_size) + " bytes";
                f.expected = "0 bytes, or 2 to " + std::to_string(TOWN_COUNT + 1) + " whole records of " +
                             std::to_string(sizeof(PostRec));
                out.push_back(std::move(f));
            }
        }
        for (size_t i = 0; i < w.posts.size() && static_cast<long>(i) < posts; i++)
            check_post(out, g.post.path, w.posts[i], static_cast<long>(i) + 1);
    }

    if (g.list.state == FILE_READ) {
        if (have_map)
            check_values(out, g.map.path, w, g.town_list);
    } else if (g.list.state == FILE_MISSING) {
        out.push_back(
            make_finding(F_NO_LIST, g.list.path, "not there: the towns' six values are not checked"));
    } else {
        out.push_back(file_finding(g.list));
    }
    return out;
}

// ---- show's summary --------------------------------------------------------------------

namespace
{

// What show cannot show: a file not there, a town not in MAP.DAT, records past the
// whole ones or past the last town or post.
std::vector<Finding> show_findings(const GameFiles &g, const World &w, int only)
{
    std::vector<Finding> fs;
    if (g.dir_err != 0) {
        fs.push_back(dir_finding(g));
    } else {
        // show has nothing to show of a file that is not there
        for (const HostFile *f : {&g.map, &g.post})
            if (f->state != FILE_READ)
                fs.push_back(file_finding(*f, F_UNREADABLE));
    }
    if (g.map.state == FILE_READ && w.map_size != MAP_DAT_SIZE)
        fs.push_back(make_finding(F_SIZE, g.map.path,
                                  std::to_string(w.map_size) + " bytes, not " + std::to_string(MAP_DAT_SIZE) +
                                      (w.map_size > MAP_DAT_SIZE ? ": only towns 1 to 100 are shown"
                                                                 : ": only its whole records are shown")));
    if (g.post.state == FILE_READ && w.post_size >= POST_DAT_MAX + sizeof(PostRec))
        fs.push_back(make_finding(F_SIZE, g.post.path,
                                  std::to_string(w.post_size) + " bytes, more than " +
                                      std::to_string(POST_DAT_MAX) + ": only posts 1 to 100 are shown"));
    else if (g.post.state == FILE_READ && w.post_size % sizeof(PostRec) != 0)
        fs.push_back(
            make_finding(F_SIZE, g.post.path,
                         std::to_string(w.post_size) +
                             " bytes, not a whole number of records: only its whole records are shown"));
    if (only > static_cast<int>(w.towns.size()) && g.map.state == FILE_READ)
        fs.push_back(make_finding(F_NO_TOWN, g.map.path, "has no town " + std::to_string(only)));
    return fs;
}

} // namespace

Summary summarise(const GameFiles &g, int only)
{
    Summary s;
    s.world = world_in(g);
    s.have_map = g.map.state == FILE_READ;
    s.findings = show_findings(g, s.world, only);
    const World &w = s.world;
    // Which town each post belongs to: the first town that has it.
    s.owner.assign(w.posts.size() + 1, 0);
    for (size_t i = 0; i < w.towns.size(); i++) {
        const TownRec &t = w.towns[i];
        s.tosses += t.Toss == 1;
        if (t.HasPost == 1) {
            s.posts++;
            if (t.PostNo >= 1 && static_cast<size_t>(t.PostNo) <= w.posts.size() && s.owner[t.PostNo] == 0)
                s.owner[t.PostNo] = static_cast<int>(i) + 1;
        }
    }
    return s;
}
