// sagebrush-world: the operator's view of a game directory. lint checks a town list,
// show prints a world, check tests a world against what sagebrush-init leaves; these
// read, never write. Exit 0 when nothing is above a note, 1 on a warning or an error,
// 2 when a file could not be read or the command line is wrong. snapshot, restore and
// diff keep and compare copies of a world (world/snapshot.h, world/diff.h).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "data/gamefiles.h"
#include "world/diff.h"
#include "world/gamedir.h"
#include "world/snapshot.h"
#include "world/townlist.h"
#include "world/world.h"

#ifndef SB_VERSION
#define SB_VERSION "0"
#endif

namespace
{

const char *const PROG = "sagebrush-world";

const char *const USAGE = "usage: sagebrush-world lint [FILE] [--values] [--json]\n"
                          "       sagebrush-world show [DIR] [--town N] [--json]\n"
                          "       sagebrush-world check [DIR] [--json]\n"
                          "       sagebrush-world snapshot [DIR] [--to SNAPDIR] [--keep N] [--json]\n"
                          "       sagebrush-world restore ARCHIVE [DIR] [--to SNAPDIR] [--json]\n"
                          "       sagebrush-world diff A B [--json]\n"
                          "       sagebrush-world --help | --version\n";

const char *const FOOTER =
    R"(Exit codes: 0 nothing above a note; 1 a warning or an error; 2 a file could not be
read, or a wrong argument. snapshot and restore: 0 done, 2 not done (the directory as it
was). diff: 0 equal, 1 different, 2 trouble.

Snapshots go to SNAPDIR, by default the folder "snapshots" in the game directory, as
sagebrush-YYYYMMDDTHHMMSSZ-NN.tar.gz (UTC; NN counts snapshots of the same second).

With --json each command prints one JSON document on standard output:
  lint:  {"command":"lint", "file", "lines", "findings":[F...], "errors", "warnings",
          "notes", "values":[[6 numbers] x 100] (with --values)}
  show:  {"command":"show", "dir", "towns":[{"town", "MapValues":[6], "NameA", "NameB",
          "HasPost", "PostNo", "Spare", "Toss", "PostKind", "post": n or null}],
          "posts":[{"post", "town": n or null, "PostName", "PostValues":[3]}],
          "summary":{"towns", "posts", "tosses"}}
  check: {"command":"check", "dir", "scope", "findings":[F...], "errors", "warnings", "notes"}
  snapshot: {"command":"snapshot", "dir", "archive", "members":[{"name", "size"}], "removed":[...]}
  restore: {"command":"restore", "archive", "dir", "restored":[{"name", "size"}], "before"}
  diff:  {"command":"diff", "a", "b", "equal", "files":[{"file", "a", "b": {"name", "size"} or
          null, "equal", "differences" (MAP.DAT, POST.DAT):[{"town"|"post"|"record", "field",
          "a", "b"}]}]}
  F:     {"severity":"error"|"warning"|"note", "code", "file", "message", and where they
          apply "line", "town", "element" (1-6), "record", "field", "offset", "found",
          "expected", "value"}
Files are found as sagebrush-init finds them: upper and lower case alike.
)";

void message(const std::string &file, const std::string &text)
{
    std::cerr << PROG << ": " << file << ": " << text << "\n";
}

std::string shown_dir(const std::string &dir)
{
    return dir.empty() ? "." : dir;
}

void print_findings(const std::vector<Finding> &fs)
{
    bool colour = use_colour();
    for (const Finding &f : fs)
        std::cout << finding_line(f, colour) << "\n";
}

void put_counts(nlohmann::json &j, const std::vector<Finding> &fs)
{
    Counts c = count_findings(fs);
    j["findings"] = findings_json(fs);
    j["errors"] = c.errors;
    j["warnings"] = c.warnings;
    j["notes"] = c.notes;
}

int run_lint(const std::string &file, bool values, bool json)
{
    std::string name = file.empty() ? std::string(MAP_LST_NAME) : file;
    FileBytes fb = read_path(name);
    if (fb.code != 0) {
        message(name, dos_code_text(fb.code));
        if (json) {
            Finding f;
            f.severity = SEV_ERROR;
            f.code = "unreadable";
            f.file = name;
            f.message = dos_code_text(fb.code);
            nlohmann::json j{{"command", "lint"}, {"file", name}};
            put_counts(j, {f});
            std::cout << json_text(j) << "\n";
        }
        return 2;
    }
    TownList tl = read_town_list(fb.bytes, name);
    if (json) {
        nlohmann::json j{{"command", "lint"}, {"file", name}, {"lines", tl.lines}};
        put_counts(j, tl.findings);
        if (values) {
            nlohmann::json rows = nlohmann::json::array();
            for (const auto &row : tl.values)
                rows.push_back(nlohmann::json(std::vector<int>(row, row + LINES_PER_TOWN)));
            j["values"] = rows;
        }
        std::cout << json_text(j) << "\n";
    } else {
        if (values) {
            std::printf("town  %7s%7s%7s%7s%7s%7s\n", "1", "2", "3", "4", "5", "6");
            for (int t = 0; t < TOWN_COUNT; t++) {
                std::printf("%4d  ", t + 1);
                for (int k = 0; k < LINES_PER_TOWN; k++)
                    std::printf("%7d", tl.values[t][k]);
                std::printf("\n");
            }
            std::fflush(stdout);
        }
        print_findings(tl.findings);
        std::cout << name << ": " << tl.lines << (tl.lines == 1 ? " line, " : " lines, ")
                  << counts_text(count_findings(tl.findings)) << "\n";
    }
    return findings_exit(tl.findings);
}

// Reads one file of the directory for show or check; false when it is there but
// could not be read, which ends the command with exit code 2.
bool take(const std::string &dir, std::string_view name, uint16_t &code, std::string &bytes, bool must_exist)
{
    FileBytes fb = read_game_file(dir, name);
    code = fb.code;
    bytes = std::move(fb.bytes);
    if (code == 0 || (code == 2 && !must_exist))
        return true;
    message(code == 3 ? shown_dir(dir) : std::string(name), dos_code_text(code));
    return false;
}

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

int run_show(const std::string &dir, int only, bool json)
{
    uint16_t map_code, post_code;
    std::string map, post;
    if (!take(dir, MAP_DAT_NAME, map_code, map, true) || !take(dir, POST_DAT_NAME, post_code, post, true))
        return 2;
    World w = world_of(map, post);
    int status = 0;
    constexpr size_t map_size = (TOWN_COUNT + 1) * sizeof(TownRec);
    if (w.map_size != map_size) {
        message(std::string(MAP_DAT_NAME), std::to_string(w.map_size) + " bytes, not " +
                                               std::to_string(map_size) +
                                               ": only its whole records are shown");
        status = 1;
    }
    if (w.post_size % sizeof(PostRec) != 0) {
        message(std::string(POST_DAT_NAME),
                std::to_string(w.post_size) +
                    " bytes, not a whole number of records: only its whole records are shown");
        status = 1;
    }
    // Which town each post belongs to: the first town that has it.
    std::vector<int> owner(w.posts.size() + 1, 0);
    int tosses = 0, posts = 0;
    for (size_t i = 0; i < w.towns.size(); i++) {
        const TownRec &t = w.towns[i];
        tosses += t.Toss == 1;
        if (t.HasPost == 1) {
            posts++;
            if (t.PostNo >= 1 && static_cast<size_t>(t.PostNo) <= w.posts.size() && owner[t.PostNo] == 0)
                owner[t.PostNo] = static_cast<int>(i) + 1;
        }
    }
    auto shown = [&](size_t town_index) { return only == 0 || static_cast<int>(town_index) + 1 == only; };
    auto post_shown = [&](size_t p) {
        return only == 0 || (static_cast<size_t>(only) <= w.towns.size() && w.towns[only - 1].HasPost == 1 &&
                             w.towns[only - 1].PostNo == static_cast<int>(p));
    };
    if (only > static_cast<int>(w.towns.size())) {
        message(std::string(MAP_DAT_NAME), "has no town " + std::to_string(only));
        return 1;
    }

    if (json) {
        nlohmann::json towns = nlohmann::json::array(), plist = nlohmann::json::array();
        for (size_t i = 0; i < w.towns.size(); i++) {
            if (!shown(i))
                continue;
            const TownRec &t = w.towns[i];
            towns.push_back(
                {{"town", i + 1},
                 {"MapValues", map_values(t)},
                 {"NameA", name_text(t.NameA)},
                 {"NameB", name_text(t.NameB)},
                 {"HasPost", int(t.HasPost)},
                 {"PostNo", int(t.PostNo)},
                 {"Spare", int(t.Spare)},
                 {"Toss", int(t.Toss)},
                 {"PostKind", int(t.PostKind)},
                 {"post", t.HasPost == 1 ? nlohmann::json(int(t.PostNo)) : nlohmann::json(nullptr)}});
        }
        for (size_t p = 1; p <= w.posts.size(); p++) {
            if (!post_shown(p))
                continue;
            const PostRec &r = w.posts[p - 1];
            plist.push_back(
                {{"post", p},
                 {"town", owner[p] ? nlohmann::json(owner[p]) : nlohmann::json(nullptr)},
                 {"PostName", name_text(r.PostName)},
                 {"PostValues",
                  {int32_t(r.PostValues[0]), int32_t(r.PostValues[1]), int32_t(r.PostValues[2])}}});
        }
        nlohmann::json j{{"command", "show"},
                         {"dir", shown_dir(dir)},
                         {"towns", towns},
                         {"posts", plist},
                         {"summary", {{"towns", w.towns.size()}, {"posts", posts}, {"tosses", tosses}}}};
        std::cout << json_text(j) << "\n";
        return status;
    }

    std::printf("town %7s%7s%7s%7s%7s%7s  post kind toss\n", "1", "2", "3", "4", "5", "6");
    for (size_t i = 0; i < w.towns.size(); i++) {
        if (!shown(i))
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
    }
    bool no_post = only != 0 && w.towns[only - 1].HasPost != 1;
    if (no_post)
        std::printf("\ntown %d has no post\n", only);
    else
        std::printf("\npost town %7s%7s%7s\n", "1", "2", "3");
    for (size_t p = 1; p <= w.posts.size(); p++) {
        if (!post_shown(p))
            continue;
        const PostRec &r = w.posts[p - 1];
        if (owner[p])
            std::printf("%4zu %4d ", p, owner[p]);
        else
            std::printf("%4zu %4s ", p, "-");
        std::printf("%7d%7d%7d\n", r.PostValues[0], r.PostValues[1], r.PostValues[2]);
    }
    std::printf("\n%zu towns, %d %s, %d %s of 1\n", w.towns.size(), posts, posts == 1 ? "post" : "posts",
                tosses, tosses == 1 ? "toss" : "tosses");
    return status;
}

int run_check(const std::string &dir, bool json)
{
    GameFiles g{};
    if (!take(dir, DUSTY_DAT_NAME, g.dusty_code, g.dusty, false) ||
        !take(dir, PLAYERS_DAT_NAME, g.players_code, g.players, false) ||
        !take(dir, MAP_DAT_NAME, g.map_code, g.map, false) ||
        !take(dir, POST_DAT_NAME, g.post_code, g.post, false) ||
        !take(dir, MAP_LST_NAME, g.list_code, g.list, false))
        return 2;
    std::vector<Finding> fs = check_world(g);
    const std::string scope = "the world as sagebrush-init leaves it; what the game's other programs change "
                              "during play is not known";
    if (json) {
        nlohmann::json j{{"command", "check"}, {"dir", shown_dir(dir)}, {"scope", scope}};
        put_counts(j, fs);
        std::cout << json_text(j) << "\n";
    } else {
        std::cout << "Checking " << scope << ".\n";
        print_findings(fs);
        Counts c = count_findings(fs);
        std::cout << "check " << shown_dir(dir) << ": " << (c.errors + c.warnings == 0 ? "passed" : "FAILED")
                  << ", " << counts_text(c) << "\n";
    }
    return findings_exit(fs);
}

int run(int argc, char **argv)
{
    CLI::App app{"The operator's view of a Sagebrush game directory: lint a town list, show a world, "
                 "check it; snapshot it, restore it, compare two worlds.",
                 PROG};
    app.set_version_flag("--version", std::string(PROG) + " " + SB_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough();
    bool json = false, values = false;
    std::string file, dir, snapdir, archive, a, b;
    int town = 0, keep = 0;
    app.add_flag("--json", json, "one JSON document on standard output, for scripts");
    CLI::App *lint = app.add_subcommand("lint", "check a town list, read by the init program's rules");
    lint->add_option("FILE", file, "the town list (default: MAP.LST here)");
    lint->add_flag("--values", values, "print the 100 x 6 values that the init program would store");
    CLI::App *show = app.add_subcommand("show", "print the towns of MAP.DAT and the posts of POST.DAT");
    show->add_option("DIR", dir, "the game directory (default: here)");
    show->add_option("--town", town, "only this town (1-100) and its post")->check(CLI::Range(1, TOWN_COUNT));
    CLI::App *check = app.add_subcommand("check", "check a world against what sagebrush-init guarantees");
    check->add_option("DIR", dir, "the game directory (default: here)");
    CLI::App *snapshot = app.add_subcommand("snapshot", "save the game files as they are now in one archive");
    snapshot->add_option("DIR", dir, "the game directory (default: here)");
    snapshot->add_option("--to", snapdir, "the snapshot folder (default: DIR/snapshots)");
    snapshot->add_option("--keep", keep, "then remove all but the newest N snapshots of the folder")
        ->check(CLI::Range(1, 1000000));
    CLI::App *restore = app.add_subcommand("restore", "put the game files of a snapshot back, byte for byte");
    restore->add_option("ARCHIVE", archive, "the snapshot")->required();
    restore->add_option("DIR", dir, "the game directory (default: here)");
    restore->add_option("--to", snapdir, "where the present state is saved first (default: DIR/snapshots)");
    CLI::App *diff = app.add_subcommand("diff", "what differs between two worlds, directories or snapshots");
    diff->add_option("A", a, "a game directory or a snapshot")->required();
    diff->add_option("B", b, "a game directory or a snapshot")->required();
    app.footer(FOOTER);

    try {
        // A word that names no command would otherwise be told as a missing command.
        // Only the flags without values may come before the command, so the first other
        // word is it; CLI11 would tell either fault as a missing command.
        for (int i = 1; i < argc; i++) {
            std::string word = argv[i];
            if (word == "--json" || word == "--help" || word == "-h" || word == "--version")
                continue;
            if (word.empty() || word[0] == '-')
                throw CLI::ExtrasError("unknown option: " + word, CLI::ExitCodes::ExtrasError);
            if (word != "lint" && word != "show" && word != "check" && word != "snapshot" &&
                word != "restore" && word != "diff")
                throw CLI::ExtrasError("unknown command: " + word, CLI::ExitCodes::ExtrasError);
            break;
        }
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << PROG << ": " << e.what() << "\n" << USAGE;
        return 2;
    }
    if (lint->parsed())
        return run_lint(file, values, json);
    if (show->parsed())
        return run_show(dir, town, json);
    if (snapshot->parsed())
        return run_snapshot(dir, snapdir, keep, json);
    if (restore->parsed())
        return run_restore(archive, dir, snapdir, json);
    if (diff->parsed())
        return run_diff(a, b, json);
    return run_check(dir, json);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << PROG << ": " << e.what() << "\n";
    } catch (...) {
        std::cerr << PROG << ": failed\n";
    }
    return 2;
}
