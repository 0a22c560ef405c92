// show: the towns of MAP.DAT and the posts of POST.DAT, as far as the files go. The
// summary is worked out once (summarise); each form only tells it, the JSON one every
// field of data/fields.h by its name, the text one the columns a screen has room for.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "data/fields.h"
#include "world/commands.h"
#include "world/fleet.h"
#include "world/gamedir.h"
#include "world/jsontext.h"
#include "world/termtext.h"
#include "world/world.h"

namespace
{

// ---- what show tells -------------------------------------------------------------------

// What show tells of a world: its records, the town of each post, what it counts, and
// why a file is shown in part or not at all.
struct Summary {
    World world;
    bool have_map = false;  // MAP.DAT was read
    std::vector<int> owner; // owner[p]: the first town that has post p, 0 for none
    int posts = 0, tosses = 0;
    std::vector<Finding> findings;
};

// What show cannot show: a file not there, a town not in MAP.DAT, records past the
// whole ones or past the last town or post.
std::vector<Finding> show_findings(const GameFiles &g, const World &w, int only)
{
    const HostFile &map = g.file[GF_MAP_DAT], &post = g.file[GF_POST_DAT];
    std::vector<Finding> fs;
    if (g.dir_err != 0) {
        fs.push_back(dir_finding(g));
    } else {
        // show has nothing to show of a file that is not there
        for (const HostFile *f : {&map, &post})
            if (f->state != FILE_READ)
                fs.push_back(file_finding(*f, F_UNREADABLE));
    }
    if (map.state == FILE_READ && w.map_size != MAP_DAT_SIZE)
        fs.push_back(make_finding(F_SIZE, map.path,
                                  std::to_string(w.map_size) + " bytes, not " + std::to_string(MAP_DAT_SIZE) +
                                      (w.map_size > MAP_DAT_SIZE ? ": only towns 1 to 100 are shown"
                                                                 : ": only its whole records are shown")));
    if (post.state == FILE_READ && w.post_size >= POST_DAT_MAX + sizeof(PostRec))
        fs.push_back(make_finding(F_SIZE, post.path,
                                  std::to_string(w.post_size) + " bytes, more than " +
                                      std::to_string(POST_DAT_MAX) + ": only posts 1 to 100 are shown"));
    else if (post.state == FILE_READ && w.post_size % sizeof(PostRec) != 0)
        fs.push_back(
            make_finding(F_SIZE, post.path,
                         std::to_string(w.post_size) +
                             " bytes, not a whole number of records: only its whole records are shown"));
    if (only > static_cast<int>(w.towns.size()) && map.state == FILE_READ)
        fs.push_back(make_finding(F_NO_TOWN, map.path, "has no town " + std::to_string(only)));
    return fs;
}

Summary summarise(const GameFiles &g, int only)
{
    Summary s;
    s.world = world_in(g);
    s.have_map = g.file[GF_MAP_DAT].state == FILE_READ;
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

// ---- the two forms ---------------------------------------------------------------------

// A name field's text, at most the field's room; the length byte may claim more.
std::string name_text(const uint8_t *field, size_t room)
{
    return std::string(reinterpret_cast<const char *>(field + 1), field[0] > room ? room : field[0]);
}

// The name fields of a record for the text form, each quoted and escaped as findings
// quote bytes from a file, and a length byte past the field's room told, since the
// characters shown are then not the name: `NameA "Unknown", NameB "Dusty The Kid"`.
std::string name_lines(const uint8_t *rec, std::span<const RecField> fields)
{
    std::string s;
    for (const RecField &f : fields) {
        if (f.kind != FIELD_NAME)
            continue;
        const size_t room = f.size - 1u;
        s += (s.empty() ? "" : ", ") + std::string(f.name) + " " +
             quote_bytes(name_text(rec + f.offset, room), room);
        if (rec[f.offset] > room)
            s += " (length byte " + std::to_string(rec[f.offset]) + ")";
    }
    return s;
}

// Whether --town (only, 0 for none) asks for the town at index i, or for post p.
bool town_shown(int only, size_t i)
{
    return only == 0 || static_cast<int>(i) + 1 == only;
}

bool post_shown(const World &w, int only, size_t p)
{
    return only == 0 || (static_cast<size_t>(only) <= w.towns.size() && w.towns[only - 1].HasPost == 1 &&
                         w.towns[only - 1].PostNo == static_cast<int>(p));
}

// Every field of a record into j by its own name: an array as a list, a name as every
// name from a file is put.
void put_fields(nlohmann::json &j, const uint8_t *rec, std::span<const RecField> fields)
{
    for (const RecField &f : fields) {
        const std::string key(f.name);
        if (f.kind == FIELD_NAME) {
            put_name(j, key, name_text(rec + f.offset, f.size - 1u));
        } else if (f.count > 1) {
            nlohmann::json v = nlohmann::json::array();
            for (int k = 0; k < f.count; k++)
                v.push_back(field_value(rec, f, k));
            j[key] = v;
        } else {
            j[key] = field_value(rec, f);
        }
    }
}

nlohmann::json town_json(const TownRec &t, size_t no)
{
    nlohmann::json j{{"town", no}};
    put_fields(j, record_bytes(t), TOWN_FIELDS);
    j["post"] = t.HasPost == 1 ? nlohmann::json(int(t.PostNo)) : nlohmann::json(nullptr);
    return j;
}

nlohmann::json post_json(const PostRec &r, size_t no, int owner)
{
    nlohmann::json j{{"post", no}, {"town", owner ? nlohmann::json(owner) : nlohmann::json(nullptr)}};
    put_fields(j, record_bytes(r), POST_FIELDS);
    return j;
}

nlohmann::json show_doc(const std::string &dir, const Summary &s, int only)
{
    const World &w = s.world;
    nlohmann::json towns = nlohmann::json::array(), posts = nlohmann::json::array();
    for (size_t i = 0; i < w.towns.size(); i++)
        if (town_shown(only, i))
            towns.push_back(town_json(w.towns[i], i + 1));
    for (size_t p = 1; p <= w.posts.size(); p++)
        if (post_shown(w, only, p))
            posts.push_back(post_json(w.posts[p - 1], p, s.owner[p]));
    nlohmann::json j{{"command", "show"}};
    put_name(j, "dir", shown_dir(dir));
    j["towns"] = towns;
    j["posts"] = posts;
    j["summary"] = {{"towns", w.towns.size()}, {"posts", s.posts}, {"tosses", s.tosses}};
    put_counts(j, s.findings);
    return j;
}

// A column of the text form: the text right-aligned in width characters.
std::string col(const std::string &text, size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string col(long v, size_t width)
{
    return col(std::to_string(v), width);
}

void show_text(const Summary &s, int only)
{
    const World &w = s.world;
    if (!s.have_map || only > static_cast<int>(w.towns.size()))
        return;
    std::string out = "town ";
    for (int k = 1; k <= LINES_PER_TOWN; k++)
        out += col(k, 7);
    out += "  post kind toss\n";
    for (size_t i = 0; i < w.towns.size(); i++) {
        if (!town_shown(only, i))
            continue;
        const TownRec &t = w.towns[i];
        out += col(static_cast<long>(i) + 1, 4) + " ";
        for (int k = 0; k < LINES_PER_TOWN; k++)
            out += col(t.MapValues[k], 7);
        if (t.HasPost == 1)
            out += "  " + col(t.PostNo, 4) + " " + col(t.PostKind, 4);
        else
            out += "  " + col("-", 4) + " " + col("-", 4);
        out += " " + col(t.Toss, 4) + "\n";
        // One town asked for: its names too, which the table of all has no room for.
        if (only != 0)
            out += "     " + name_lines(record_bytes(t), TOWN_FIELDS) + "\n";
    }
    if (only != 0 && w.towns[only - 1].HasPost != 1)
        out += "\ntown " + std::to_string(only) + " has no post\n";
    else
        out += "\npost town " + col(1, 7) + col(2, 7) + col(3, 7) + "\n";
    for (size_t p = 1; p <= w.posts.size(); p++) {
        if (!post_shown(w, only, p))
            continue;
        const PostRec &r = w.posts[p - 1];
        out += col(static_cast<long>(p), 4) + " " + (s.owner[p] ? col(s.owner[p], 4) : col("-", 4)) + " ";
        out += col(r.PostValues[0], 7) + col(r.PostValues[1], 7) + col(r.PostValues[2], 7) + "\n";
        if (only != 0)
            out += "     " + name_lines(record_bytes(r), POST_FIELDS) + "\n";
    }
    out += "\n" + std::to_string(w.towns.size()) + " towns, " + std::to_string(s.posts) +
           (s.posts == 1 ? " post, " : " posts, ") + std::to_string(s.tosses) +
           (s.tosses == 1 ? " toss of 1\n" : " tosses of 1\n");
    std::cout << out;
}

} // namespace

int run_show(const std::vector<std::string> &dirs, int only, const Options &o)
{
    Fleet f{.command = "show", .key = "worlds", .json = o.json};
    if (dirs.size() > 1)
        fleet_begin(f);
    for (size_t i = 0; i < std::max<size_t>(dirs.size(), 1); i++) {
        const std::string dir = dirs.empty() ? "" : dirs[i];
        GameFiles g;
        load_game_dir(g, dir, false);
        Summary s = summarise(g, only);
        for (const Finding &f : s.findings)
            tell_error(f.file, f.message);
        if (dirs.size() <= 1) {
            if (o.json)
                std::cout << json_text(show_doc(dir, s, only)) << "\n";
            else
                show_text(s, only);
            return findings_status(s.findings, o.fail_on);
        }
        // Of many worlds, what the last line of each tells.
        const std::string extra = std::to_string(s.world.towns.size()) + " towns, " +
                                  std::to_string(s.posts) + (s.posts == 1 ? " post, " : " posts, ") +
                                  std::to_string(s.tosses) + (s.tosses == 1 ? " toss of 1" : " tosses of 1");
        fleet_add(f, shown_dir(dir), findings_status(s.findings, o.fail_on), count_findings(s.findings),
                  extra, o.json ? show_doc(dir, s, only) : nlohmann::json());
    }
    return fleet_end(f);
}
