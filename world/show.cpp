// show: the towns of MAP.DAT and the posts of POST.DAT, as far as the files go. The
// summary is worked out once (summarise, beside the checks); each form only tells it.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "world/commands.h"
#include "world/fleet.h"
#include "world/jsontext.h"
#include "world/termtext.h"
#include "world/world.h"

namespace
{

// The records are packed: their fields are read by value, never bound to a reference.
std::vector<int> map_values(const TownRec &t)
{
    std::vector<int> v;
    for (int k = 0; k < LINES_PER_TOWN; k++)
        v.push_back(t.MapValues[k]);
    return v;
}

std::string name_text(const PStr<32> &n)
{
    return std::string(n.ch, n.len > 32 ? 32 : n.len);
}

// A name for the text form: quoted and escaped as findings quote bytes from a file, and
// a length byte past 32 told, since the 32 characters shown are then not the name.
std::string name_line(const PStr<32> &n)
{
    std::string s = quote_bytes(name_text(n), 32);
    if (n.len > 32)
        s += " (length byte " + std::to_string(n.len) + ")";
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

nlohmann::json town_json(const TownRec &t, size_t no)
{
    nlohmann::json j{{"town", no}, {"MapValues", map_values(t)}};
    put_name(j, "NameA", name_text(t.NameA));
    put_name(j, "NameB", name_text(t.NameB));
    j["HasPost"] = int(t.HasPost);
    j["PostNo"] = int(t.PostNo);
    j["Spare"] = int(t.Spare);
    j["Toss"] = int(t.Toss);
    j["PostKind"] = int(t.PostKind);
    j["post"] = t.HasPost == 1 ? nlohmann::json(int(t.PostNo)) : nlohmann::json(nullptr);
    return j;
}

nlohmann::json post_json(const PostRec &r, size_t no, int owner)
{
    nlohmann::json j{{"post", no}, {"town", owner ? nlohmann::json(owner) : nlohmann::json(nullptr)}};
    put_name(j, "PostName", name_text(r.PostName));
    j["PostValues"] = {int32_t(r.PostValues[0]), int32_t(r.PostValues[1]), int32_t(r.PostValues[2])};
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

void show_text(const Summary &s, int only)
{
    const World &w = s.world;
    if (!s.have_map || only > static_cast<int>(w.towns.size()))
        return;
    std::printf("town %7s%7s%7s%7s%7s%7s  post kind toss\n", "1", "2", "3", "4", "5", "6");
    for (size_t i = 0; i < w.towns.size(); i++) {
        if (!town_shown(only, i))
            continue;
        const TownRec &t = w.towns[i];
        std::printf("%4zu ", i + 1);
        for (int k = 0; k < LINES_PER_TOWN; k++)
            std::printf("%7d", t.MapValues[k]);
        if (t.HasPost == 1)
            std::printf("  %4d %4d", t.PostNo, t.PostKind);
        else
            std::printf("  %4s %4s", "-", "-");
        std::printf(" %4d\n", t.Toss);
        // One town asked for: its names too, which the table of all has no room for.
        if (only != 0)
            std::printf("     NameA %s, NameB %s\n", name_line(t.NameA).c_str(), name_line(t.NameB).c_str());
    }
    if (only != 0 && w.towns[only - 1].HasPost != 1)
        std::printf("\ntown %d has no post\n", only);
    else
        std::printf("\npost town %7s%7s%7s\n", "1", "2", "3");
    for (size_t p = 1; p <= w.posts.size(); p++) {
        if (!post_shown(w, only, p))
            continue;
        const PostRec &r = w.posts[p - 1];
        if (s.owner[p])
            std::printf("%4zu %4d ", p, s.owner[p]);
        else
            std::printf("%4zu %4s ", p, "-");
        std::printf("%7d%7d%7d\n", r.PostValues[0], r.PostValues[1], r.PostValues[2]);
        if (only != 0)
            std::printf("     PostName %s\n", name_line(r.PostName).c_str());
    }
    std::printf("\n%zu towns, %d %s, %d %s of 1\n", w.towns.size(), s.posts, s.posts == 1 ? "post" : "posts",
                s.tosses, s.tosses == 1 ? "toss" : "tosses");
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
