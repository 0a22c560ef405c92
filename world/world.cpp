// The checks of a world: each property that a complete run of sagebrush-init leaves
// in the files, and nothing that the game's other programs may change in play. The
// fields and what the run stores in each are data/fields.h's.
#include "world/world.h"

#include <cstring>

#include "data/fields.h"
#include "data/gamefiles.h"
#include "data/mapline.h"
#include "world/termtext.h"
#include "world/townlist.h"

// ---- the checks ------------------------------------------------------------------------

namespace
{

// The kind of finding a field's table row names, known to the table of kinds.
constexpr FindingCode code_of(const RecField &f)
{
    return finding_code_named(f.code);
}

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

// A name field against the name the run stores: the length byte, then each character;
// the first byte that differs is told. The tail is never assigned, so never looked at.
bool name_differs(const uint8_t *field, size_t room, std::string_view want, long *at, std::string *found)
{
    const char *ch = reinterpret_cast<const char *>(field + 1);
    // What was found is quoted only for a name that differs: most do not.
    size_t same = 0;
    if (field[0] == want.size())
        while (same < want.size() && ch[same] == want[same])
            same++;
    if (field[0] == want.size() && same == want.size())
        return false;
    *at = field[0] != want.size() ? 0 : static_cast<long>(1 + same);
    size_t len = field[0] > room ? room : field[0];
    *found =
        field[0] > room ? "length " + std::to_string(field[0]) : quote_bytes(std::string_view(ch, len), room);
    return true;
}

// A record's rules that hold in each record alone (its names and ranges), in record
// order. A field that holds only where a flag is 1 is checked right after that flag, and
// not where the flag is neither 0 nor 1, since what it should hold is then not known.
// base is the record's offset in the file; a town's findings name the town.
void check_fields(std::vector<Finding> &out, const std::string &file, const uint8_t *rec,
                  std::span<const RecField> fields, long no, bool town, std::string_view after = {})
{
    const long base = no * static_cast<long>(town ? sizeof(TownRec) : sizeof(PostRec));
    auto wrong = [&](const RecField &f, int k, long at, const std::string &found,
                     const std::string &expected) {
        Finding e = field_error(code_of(f), file, no, field_label(f, k), base + at, found, expected);
        if (town)
            e.town = static_cast<int>(no);
        if (f.count > 1)
            e.element = k + 1;
        out.push_back(std::move(e));
    };
    for (const RecField &f : fields) {
        if (f.when != after || (f.rule != RULE_NAME && f.rule != RULE_RANGE))
            continue;
        if (f.rule == RULE_NAME) {
            long at;
            std::string found;
            if (name_differs(rec + f.offset, f.size - 1u, f.text, &at, &found))
                wrong(f, 0, f.offset + at, found, quote_bytes(f.text, f.size - 1u));
            continue;
        }
        for (int k = 0; k < f.count; k++) {
            int64_t v = field_value(rec, f, k);
            if (v >= f.lo && v <= f.hi) {
                if (v == 1 && after.empty())
                    check_fields(out, file, rec, fields, no, town, f.name);
                continue;
            }
            std::string found = std::to_string(v);
            // A value the run keeps in 16 bits, stored wider: say where it went wrong.
            if (f.size > 2 && f.hi < 65536 && (static_cast<uint32_t>(v) >> 16) != 0)
                found += " (upper 16 bits not 0)";
            wrong(f, k, f.offset + static_cast<long>(f.size) * k, found, range_text(f));
        }
    }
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

// The one field of a record that a rule across records takes.
const RecField *rule_field(std::span<const RecField> fields, FieldRule rule)
{
    for (const RecField &f : fields)
        if (f.rule == rule)
            return &f;
    return nullptr;
}
// Every field's finding is a kind in the table of kinds.
consteval bool field_codes_known(std::span<const RecField> fields)
{
    for (const RecField &f : fields)
        if (!f.code.empty() && finding_code_named(f.code) == F_CODE_COUNT)
            return false;
    return true;
}
static_assert(field_codes_known(TOWN_FIELDS) && field_codes_known(POST_FIELDS));
// A town's six values are its six MAP.LST lines.
static_assert(TOWN_FIELDS[0].rule == RULE_LIST && TOWN_FIELDS[0].count == LINES_PER_TOWN);

// Post numbers run 1 to P in town order. One wrong byte is one finding: a wrong
// number whose next post town goes on from it (a post flag lost before it) takes the
// count up from the file; one that the next town does not follow (a number changed)
// leaves the count alone; and after a post flag that is neither 0 nor 1, the next
// post town may be one further on. Returns P, the posts that POST.DAT must hold.
long check_post_numbers(std::vector<Finding> &out, const std::string &file, const World &w)
{
    const RecField &number = *rule_field(TOWN_FIELDS, RULE_POST_NO);
    const RecField &flag = *field_named(TOWN_FIELDS, number.when);
    auto flag_of = [&](size_t i) { return field_value(record_bytes(w.towns[i]), flag); };
    std::vector<size_t> post_towns;
    for (size_t i = 0; i < w.towns.size(); i++)
        if (flag_of(i) == 1)
            post_towns.push_back(i);
    long count = 0;
    bool unsure = false; // a town since the last post town had a post flag of neither 0 nor 1
    size_t next_flag = 0;
    for (size_t k = 0; k < post_towns.size(); k++) {
        size_t i = post_towns[k];
        for (; next_flag < i; next_flag++)
            unsure |= flag_of(next_flag) > 1;
        next_flag = i + 1;
        count++;
        auto no = static_cast<long>(field_value(record_bytes(w.towns[i]), number));
        if (unsure && no == count + 1)
            count = no;
        unsure = false;
        if (no == count)
            continue;
        out.push_back(town_error(code_of(number), file, static_cast<long>(i) + 1, std::string(number.name),
                                 number.offset, std::to_string(no),
                                 std::to_string(count) + " (post numbers run 1 to P in town order)"));
        if (k + 1 < post_towns.size() &&
            field_value(record_bytes(w.towns[post_towns[k + 1]]), number) == no + 1 && no > count)
            count = no;
    }
    return count;
}

void check_values(std::vector<Finding> &out, const std::string &map_file, const World &w, const TownList &tl)
{
    // A world made from a faulty list agrees with it; that the list is faulty is told.
    Counts c = count_findings(tl.findings);
    if (c.errors + c.warnings > 0) {
        out.push_back(make_finding(F_LIST_LINT, tl.name,
                                   "lint finds " + counts_text(c) + " in it: see sagebrush-world lint"));
    }
    const RecField &values = *rule_field(TOWN_FIELDS, RULE_LIST);
    for (size_t i = 0; i < w.towns.size(); i++) {
        long no = static_cast<long>(i) + 1;
        for (int k = 0; k < values.count; k++) {
            int16_t want = tl.values[i][k];
            int64_t have = field_value(record_bytes(w.towns[i]), values, k);
            if (have == want)
                continue;
            Finding f = town_error(code_of(values), map_file, no, field_label(values, k),
                                   values.offset + values.size * k, std::to_string(have),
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
    const HostFile &dusty = g.file[GF_DUSTY_DAT], &players = g.file[GF_PLAYERS_DAT],
                   &map = g.file[GF_MAP_DAT], &post = g.file[GF_POST_DAT], &list = g.file[GF_MAP_LST];
    check_dusty(out, dusty);
    if (was_read(out, players)) {
        out.push_back(make_finding(F_PLAYERS_SIZE, players.path,
                                   std::to_string(players.size) +
                                       " bytes (0 right after a reset; the game fills it in play)"));
    }
    bool have_map = was_read(out, map);
    World w = world_in(g);
    long posts = 0;
    if (have_map) {
        check_size(out, map.path, w.map_size, static_cast<long>(MAP_DAT_SIZE),
                   " (" + std::to_string(TOWN_COUNT + 1) + " records of " + std::to_string(sizeof(TownRec)) +
                       ")");
        for (size_t i = 0; i < w.towns.size(); i++)
            check_fields(out, map.path, record_bytes(w.towns[i]), TOWN_FIELDS, static_cast<long>(i) + 1,
                         true);
        posts = check_post_numbers(out, map.path, w);
    }

    if (was_read(out, post)) {
        if (have_map) {
            auto want = static_cast<long>(post_dat_size(static_cast<uint64_t>(posts)));
            check_size(out, post.path, w.post_size, want,
                       " (" + std::to_string(posts) + (posts == 1 ? " post" : " posts") + " in MAP.DAT" +
                           (posts == 0 ? "" : ", and record 0") + ")");
        } else {
            // Without the towns, only the shape of the file can be checked.
            posts = static_cast<long>(w.posts.size());
            if (!post_dat_size_valid(w.post_size)) {
                Finding f = make_finding(F_SIZE, post.path, "wrong size");
                f.field = "size";
                f.found = std::to_string(w.post_size) + " bytes";
                f.expected = "0 bytes, or 2 to " + std::to_string(TOWN_COUNT + 1) + " whole records of " +
                             std::to_string(sizeof(PostRec));
                out.push_back(std::move(f));
            }
        }
        for (size_t i = 0; i < w.posts.size() && static_cast<long>(i) < posts; i++)
            check_fields(out, post.path, record_bytes(w.posts[i]), POST_FIELDS, static_cast<long>(i) + 1,
                         false);
    }

    if (list.state == FILE_READ) {
        if (have_map)
            check_values(out, map.path, w, g.town_list);
    } else if (list.state == FILE_MISSING) {
        out.push_back(make_finding(F_NO_LIST, list.path, "not there: the towns' six values are not checked"));
    } else {
        out.push_back(file_finding(list));
    }
    return out;
}
