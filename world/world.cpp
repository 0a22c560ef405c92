// The checks of a world: each property that a complete run of sagebrush-init leaves
// in the files, and nothing that the game's other programs may change in play.
#include "world/world.h"

#include <cstring>

#include "data/gamefiles.h"
#include "data/mapline.h"
#include "world/townlist.h"

World world_of(const std::string &map_dat, const std::string &post_dat)
{
    World w;
    w.map_size = map_dat.size();
    w.post_size = post_dat.size();
    for (size_t at = sizeof(TownRec); at + sizeof(TownRec) <= map_dat.size(); at += sizeof(TownRec)) {
        TownRec t;
        memcpy(&t, map_dat.data() + at, sizeof t);
        w.towns.push_back(t);
    }
    for (size_t at = sizeof(PostRec); at + sizeof(PostRec) <= post_dat.size(); at += sizeof(PostRec)) {
        PostRec p;
        memcpy(&p, post_dat.data() + at, sizeof p);
        w.posts.push_back(p);
    }
    return w;
}

namespace
{

constexpr long MAP_SIZE = (TOWN_COUNT + 1) * static_cast<long>(sizeof(TownRec));
constexpr std::string_view UNKNOWN = "Unknown";
constexpr std::string_view KID = "Dusty The Kid";

Finding error(const std::string &code, std::string_view file, const std::string &message)
{
    Finding f;
    f.severity = SEV_ERROR;
    f.code = code;
    f.file = std::string(file);
    f.message = message;
    return f;
}

Finding field_error(const std::string &code, std::string_view file, long record, const std::string &field,
                    long offset, const std::string &found, const std::string &expected)
{
    Finding f = error(code, file, "wrong value");
    f.record = record;
    f.field = field;
    f.offset = offset;
    f.found = found;
    f.expected = expected;
    return f;
}

Finding town_error(const std::string &code, long town, const std::string &field, long field_at,
                   const std::string &found, const std::string &expected)
{
    Finding f = field_error(code, MAP_DAT_NAME, town, field,
                            town * static_cast<long>(sizeof(TownRec)) + field_at, found, expected);
    f.town = static_cast<int>(town);
    return f;
}

std::string quoted(std::string_view s)
{
    std::string q = "\"";
    q += s;
    q += '"';
    return q;
}

// A name field against the name the run stores: the length byte, then each character;
// the first byte that differs is told. The tail is never assigned, so never looked at.
bool name_differs(const PStr<32> &name, std::string_view want, long *at, std::string *found)
{
    size_t len = name.len > 32 ? 32 : name.len;
    *found = name.len > 32 ? "length " + std::to_string(name.len) : quoted(std::string_view(name.ch, len));
    if (name.len != want.size()) {
        *at = 0;
        return true;
    }
    for (size_t i = 0; i < want.size(); i++) {
        if (name.ch[i] != want[i]) {
            *at = static_cast<long>(1 + i);
            return true;
        }
    }
    return false;
}

void check_size(std::vector<Finding> &out, std::string_view file, size_t size, long want,
                const std::string &why)
{
    if (static_cast<long>(size) == want)
        return;
    Finding f = error("size", file, "wrong size");
    f.field = "size";
    f.offset = static_cast<long>(size < static_cast<size_t>(want) ? size : static_cast<size_t>(want));
    f.found = std::to_string(size) + " bytes";
    f.expected = std::to_string(want) + " bytes" + why;
    out.push_back(f);
}

bool missing(std::vector<Finding> &out, std::string_view file, uint16_t code)
{
    if (code == 0)
        return false;
    out.push_back(error("missing", file, "missing"));
    return true;
}

void check_dusty(std::vector<Finding> &out, const GameFiles &g)
{
    if (missing(out, DUSTY_DAT_NAME, g.dusty_code))
        return;
    std::string want = std::string(DUSTY_LINE) + "\r\n";
    size_t i = 0;
    while (i < want.size() && i < g.dusty.size() && g.dusty[i] == want[i])
        i++;
    if (i == want.size() && g.dusty.size() == want.size())
        return;
    if (i < want.size() && i < g.dusty.size()) {
        out.push_back(field_error("content", DUSTY_DAT_NAME, -1, "content", static_cast<long>(i),
                                  "byte " + std::to_string(static_cast<uint8_t>(g.dusty[i])),
                                  "byte " + std::to_string(static_cast<uint8_t>(want[i])) +
                                      " (the file is \"" + std::string(DUSTY_LINE) + "\" and CR LF)"));
        return;
    }
    check_size(out, DUSTY_DAT_NAME, g.dusty.size(), static_cast<long>(want.size()),
               " (\"" + std::string(DUSTY_LINE) + "\" and CR LF)");
}

void check_town(std::vector<Finding> &out, const TownRec &t, long no, int *posts)
{
    long at;
    std::string found;
    if (name_differs(t.NameA, UNKNOWN, &at, &found))
        out.push_back(town_error("name", no, "NameA", offsetof(TownRec, NameA) + at, found, quoted(UNKNOWN)));
    if (name_differs(t.NameB, KID, &at, &found))
        out.push_back(town_error("name", no, "NameB", offsetof(TownRec, NameB) + at, found, quoted(KID)));
    if (t.HasPost > 1) {
        out.push_back(town_error("has-post", no, "HasPost", offsetof(TownRec, HasPost),
                                 std::to_string(t.HasPost), "0 or 1"));
    } else if (t.HasPost == 1) {
        ++*posts;
        if (t.PostNo != *posts)
            out.push_back(town_error("post-no", no, "PostNo", offsetof(TownRec, PostNo),
                                     std::to_string(t.PostNo),
                                     std::to_string(*posts) + " (post numbers run 1 to P in town order)"));
        if (t.PostKind != 1 && t.PostKind != 2)
            out.push_back(town_error("post-kind", no, "PostKind", offsetof(TownRec, PostKind),
                                     std::to_string(t.PostKind), "1 or 2"));
    }
    if (t.Toss > 1)
        out.push_back(
            town_error("toss", no, "Toss", offsetof(TownRec, Toss), std::to_string(t.Toss), "0 or 1"));
}

void check_post(std::vector<Finding> &out, const PostRec &p, long no)
{
    long base = no * static_cast<long>(sizeof(PostRec));
    long at;
    std::string found;
    if (name_differs(p.PostName, UNKNOWN, &at, &found))
        out.push_back(field_error("name", POST_DAT_NAME, no, "PostName", base + at, found, quoted(UNKNOWN)));
    for (int k = 0; k < 3; k++) {
        int32_t v = p.PostValues[k];
        if (v >= 1 && v <= 30000)
            continue;
        std::string found_v = std::to_string(v);
        if ((static_cast<uint32_t>(v) >> 16) != 0)
            found_v += " (upper 16 bits not 0)";
        out.push_back(field_error("post-value", POST_DAT_NAME, no, "PostValues[" + std::to_string(k) + "]",
                                  base + static_cast<long>(offsetof(PostRec, PostValues)) + 4 * k, found_v,
                                  "1 to 30000"));
    }
}

void check_values(std::vector<Finding> &out, const World &w, const std::string &list)
{
    TownList tl = read_town_list(list, std::string(MAP_LST_NAME));
    // A world made from a faulty list agrees with it; that the list is faulty is told.
    Counts c = count_findings(tl.findings);
    if (c.errors + c.warnings > 0) {
        Finding f;
        f.code = "list-lint";
        f.file = std::string(MAP_LST_NAME);
        f.message = "lint finds " + counts_text(c) + " in it: see sagebrush-world lint";
        out.push_back(f);
    }
    size_t towns = w.towns.size() < TOWN_COUNT ? w.towns.size() : TOWN_COUNT;
    for (size_t i = 0; i < towns; i++) {
        long no = static_cast<long>(i) + 1;
        for (int k = 0; k < LINES_PER_TOWN; k++) {
            int16_t want = tl.values[i][k];
            int16_t have = w.towns[i].MapValues[k];
            if (have == want)
                continue;
            Finding f = town_error(
                "map-values", no, "MapValues[" + std::to_string(k) + "]", 2 * k, std::to_string(have),
                std::to_string(want) + " from MAP.LST line " + std::to_string(LINES_PER_TOWN * i + k + 1));
            f.message = "MAP.LST or the world changed since the world was made";
            out.push_back(f);
        }
    }
}

} // namespace

std::vector<Finding> check_world(const GameFiles &g)
{
    std::vector<Finding> out;
    check_dusty(out, g);
    if (!missing(out, PLAYERS_DAT_NAME, g.players_code)) {
        Finding f;
        f.code = "players-size";
        f.file = std::string(PLAYERS_DAT_NAME);
        f.message =
            std::to_string(g.players.size()) + " bytes (0 right after a reset; the game fills it in play)";
        out.push_back(f);
    }
    if (missing(out, MAP_DAT_NAME, g.map_code))
        return out;
    World w = world_of(g.map, g.post);
    check_size(out, MAP_DAT_NAME, w.map_size, MAP_SIZE, " (101 records of 85)");
    int posts = 0;
    for (size_t i = 0; i < w.towns.size() && i < TOWN_COUNT; i++)
        check_town(out, w.towns[i], static_cast<long>(i) + 1, &posts);

    if (!missing(out, POST_DAT_NAME, g.post_code)) {
        long want = posts == 0 ? 0 : (posts + 1) * static_cast<long>(sizeof(PostRec));
        check_size(out, POST_DAT_NAME, w.post_size, want,
                   " (" + std::to_string(posts) + (posts == 1 ? " post" : " posts") + " in MAP.DAT" +
                       (posts == 0 ? "" : ", and record 0") + ")");
        for (size_t i = 0; i < w.posts.size() && static_cast<long>(i) < posts; i++)
            check_post(out, w.posts[i], static_cast<long>(i) + 1);
    }

    if (g.list_code == 0) {
        check_values(out, w, g.list);
    } else {
        Finding f;
        f.code = "no-list";
        f.file = std::string(MAP_LST_NAME);
        f.message = "not there: the towns' six values are not checked";
        out.push_back(f);
    }
    return out;
}
