// sagebrush-world: the operator's view of a game directory. lint checks a town list,
// show prints a world, check tests a world against what sagebrush-init leaves; these
// read, never write. Exit 0 when nothing fails (by default: nothing above a note),
// 1 when something does, 2 when a file could not be read or the command line is wrong.
// snapshot, restore and diff keep and compare copies of a world (world/snapshot.h,
// world/diff.h).
// Every byte from a file or a directory is shown escaped; with --json every run, on
// every exit code, prints one JSON document.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "data/gamefiles.h"
#include "world/diff.h"
#include "world/hostfile.h"
#include "world/snapshot.h"
#include "world/townlist.h"
#include "world/world.h"

#ifndef SB_VERSION
#define SB_VERSION "0"
#endif

namespace
{

const char *const PROG = "sagebrush-world";

const char *const USAGE = "usage: sagebrush-world lint [FILE | -] [--values] [--json] [--fail-on LEVEL]\n"
                          "       sagebrush-world show [DIR] [--town N] [--json]\n"
                          "       sagebrush-world check [DIR] [--json] [--fail-on LEVEL]\n"
                          "       sagebrush-world snapshot [DIR] [--to SNAPDIR] [--keep N] [--json]\n"
                          "       sagebrush-world restore ARCHIVE [DIR] [--to SNAPDIR] [--json]\n"
                          "       sagebrush-world diff A B [--json]\n"
                          "       sagebrush-world --help | --version\n";

const char *const FOOTER =
    R"(Exit codes: 0 nothing fails; 1 a finding at the --fail-on level or above (by default
a warning or an error); 2 a file could not be read, or a wrong argument. snapshot and
restore: 0 done, 2 not done (the directory as it was). diff: 0 equal, 1 different, 2
trouble.

Snapshots go to SNAPDIR, by default the folder "snapshots" in the game directory, as
sagebrush-YYYYMMDDTHHMMSSZ-NN.tar.gz (UTC; NN counts snapshots of the same second).

Files are found as sagebrush-init finds them: upper and lower case alike. lint FILE
reads exactly FILE, and lint - standard input. Only regular files are read: a FIFO,
a device, a socket or a directory in a file's place is told and never opened.
Text from the files (names, lines, file names) is shown with every control
character and every byte that is not UTF-8 written \xHH.

With --json each command prints one JSON document on standard output, whatever
the exit code:
  lint:  {"command":"lint", "file", "lines", "findings":[F...], "errors", "warnings",
          "notes", "values":[[6 numbers] x 100] (with --values)}
  show:  {"command":"show", "dir", "towns":[{"town", "MapValues":[6], "NameA", "NameB",
          "HasPost", "PostNo", "Spare", "Toss", "PostKind", "post": n or null}],
          "posts":[{"post", "town": n or null, "PostName", "PostValues":[3]}],
          "summary":{"towns", "posts", "tosses"}, "findings":[F...], "errors", ...}
  check: {"command":"check", "dir", "scope", "findings":[F...], "errors", "warnings", "notes"}
  snapshot: {"command":"snapshot", "dir", "archive", "members":[{"name", "size"}], "removed":[...]}
  restore: {"command":"restore", "archive", "dir", "restored":[{"name", "size"}], "before"}
  diff:  {"command":"diff", "a", "b", "equal", "files":[{"file", "a", "b": {"name", "size"} or
          null, "equal", "differences" (MAP.DAT, POST.DAT):[{"town"|"post"|"record", "field",
          "a", "b"}]}]}
  snapshot, restore, diff refused: {"command", "error": the message}.
  F:     {"severity":"error"|"warning"|"note", "code", "file", "message", and where they
          apply "line", "town", "element" (1-6), "record", "field", "offset", "found",
          "expected", "value"}
  A wrong argument: {"command", "usage": the message, "errors":1}.
A name (file, dir, NameA, NameB, PostName) that is not UTF-8 holds each byte that
is not as \xHH, and beside it NAME_bytes, e.g. "file_bytes", holds its exact bytes
as numbers.
)";

// What a run prints, and how it ends.
struct Options {
    bool json = false;
    Severity fail_on = SEV_WARNING;
};

void message(const std::string &file, const std::string &text)
{
    std::cerr << PROG << ": " << term_safe(file) << ": " << text << "\n";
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

bool has_code(const std::vector<Finding> &fs, const char *code)
{
    for (const Finding &f : fs)
        if (f.code == code)
            return true;
    return false;
}

// 2 when a file or the directory could not be read, else what the findings fail.
int exit_code(const std::vector<Finding> &fs, const Options &o)
{
    return has_code(fs, "unreadable") ? 2 : findings_exit(fs, o.fail_on);
}

int run_lint(const std::string &file, bool values, const Options &o)
{
    HostFile hf;
    TownList tl;
    int fd;
    std::string name = file, convert;
    if (file == "-") {
        fd = STDIN_FILENO;
        hf.state = FILE_READ;
    } else {
        int dir_err = 0;
        if (name.empty())
            name = find_game_file("", MAP_LST_NAME, &dir_err);
        fd = open_host_file(name, hf);
        convert = shell_quoted(name);
    }
    int err = 0;
    if (fd >= 0) {
        err = read_town_list_fd(tl, fd, name, convert);
        if (fd != STDIN_FILENO)
            close(fd);
        if (err != 0) {
            hf.state = FILE_UNREADABLE;
            hf.err = err;
        }
    }
    if (hf.state != FILE_READ) {
        hf.path = name;
        Finding f = file_finding(hf);
        f.code = "unreadable"; // the one file of the command: missing or not, nothing to lint
        message(name, f.message);
        if (o.json) {
            nlohmann::json j{{"command", "lint"}};
            put_name(j, "file", name);
            put_counts(j, {f});
            std::cout << json_text(j) << "\n";
        }
        return 2;
    }
    if (o.json) {
        nlohmann::json j{{"command", "lint"}};
        put_name(j, "file", name);
        j["lines"] = tl.lines;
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
        std::cout << term_safe(name) << ": " << tl.lines << (tl.lines == 1 ? " line, " : " lines, ")
                  << counts_text(count_findings(tl.findings)) << "\n";
    }
    return findings_exit(tl.findings, o.fail_on);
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

// A finding of show: the file is shown as far as it goes.
Finding show_finding(const std::string &file, const std::string &code, const std::string &text)
{
    Finding f;
    f.severity = SEV_ERROR;
    f.code = code;
    f.file = file;
    f.message = text;
    return f;
}

int run_show(const std::string &dir, int only, const Options &o)
{
    GameFiles g;
    load_game_dir(g, dir, false);
    std::vector<Finding> fs;
    if (g.dir_err != 0) {
        fs.push_back(dir_finding(g));
    } else {
        for (const HostFile *f : {&g.map, &g.post})
            if (f->state != FILE_READ)
                fs.push_back(file_finding(*f));
        for (Finding &f : fs)
            f.code = "unreadable"; // show has nothing to show of a file that is not there
    }
    World w = world_of(g.map.bytes, g.post.bytes);
    w.map_size = g.map.size;
    w.post_size = g.post.size;
    if (g.map.state == FILE_READ && w.map_size != MAP_DAT_LIMIT)
        fs.push_back(show_finding(g.map.path, "size",
                                  std::to_string(w.map_size) + " bytes, not " +
                                      std::to_string(MAP_DAT_LIMIT) +
                                      (w.map_size > MAP_DAT_LIMIT ? ": only towns 1 to 100 are shown"
                                                                  : ": only its whole records are shown")));
    if (g.post.state == FILE_READ && w.post_size >= POST_DAT_LIMIT + sizeof(PostRec))
        fs.push_back(show_finding(g.post.path, "size",
                                  std::to_string(w.post_size) + " bytes, more than " +
                                      std::to_string(POST_DAT_LIMIT) + ": only posts 1 to 100 are shown"));
    else if (g.post.state == FILE_READ && w.post_size % sizeof(PostRec) != 0)
        fs.push_back(
            show_finding(g.post.path, "size",
                         std::to_string(w.post_size) +
                             " bytes, not a whole number of records: only its whole records are shown"));
    if (only > static_cast<int>(w.towns.size()) && g.map.state == FILE_READ)
        fs.push_back(show_finding(g.map.path, "no-town", "has no town " + std::to_string(only)));
    for (const Finding &f : fs)
        message(f.file, f.message);
    bool shown_none = only > static_cast<int>(w.towns.size());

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
    int status = exit_code(fs, o);

    if (o.json) {
        nlohmann::json towns = nlohmann::json::array(), plist = nlohmann::json::array();
        for (size_t i = 0; i < w.towns.size(); i++) {
            if (!shown(i))
                continue;
            const TownRec &t = w.towns[i];
            nlohmann::json j{{"town", i + 1}, {"MapValues", map_values(t)}};
            put_name(j, "NameA", name_text(t.NameA));
            put_name(j, "NameB", name_text(t.NameB));
            j["HasPost"] = int(t.HasPost);
            j["PostNo"] = int(t.PostNo);
            j["Spare"] = int(t.Spare);
            j["Toss"] = int(t.Toss);
            j["PostKind"] = int(t.PostKind);
            j["post"] = t.HasPost == 1 ? nlohmann::json(int(t.PostNo)) : nlohmann::json(nullptr);
            towns.push_back(j);
        }
        for (size_t p = 1; p <= w.posts.size(); p++) {
            if (!post_shown(p))
                continue;
            const PostRec &r = w.posts[p - 1];
            nlohmann::json j{{"post", p},
                             {"town", owner[p] ? nlohmann::json(owner[p]) : nlohmann::json(nullptr)}};
            put_name(j, "PostName", name_text(r.PostName));
            j["PostValues"] = {int32_t(r.PostValues[0]), int32_t(r.PostValues[1]), int32_t(r.PostValues[2])};
            plist.push_back(j);
        }
        nlohmann::json j{{"command", "show"}};
        put_name(j, "dir", dir_shown(dir));
        j["towns"] = towns;
        j["posts"] = plist;
        j["summary"] = {{"towns", w.towns.size()}, {"posts", posts}, {"tosses", tosses}};
        put_counts(j, fs);
        std::cout << json_text(j) << "\n";
        return status;
    }
    if (g.map.state != FILE_READ || shown_none)
        return status;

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

int run_check(const std::string &dir, const Options &o)
{
    GameFiles g;
    load_game_dir(g, dir, true);
    std::vector<Finding> fs = check_world(g);
    const std::string scope = "the world as sagebrush-init leaves it; what the game's other programs change "
                              "during play is not known";
    if (g.dir_err != 0)
        message(fs[0].file, fs[0].message);
    if (o.json) {
        nlohmann::json j{{"command", "check"}};
        put_name(j, "dir", dir_shown(dir));
        j["scope"] = scope;
        put_counts(j, fs);
        std::cout << json_text(j) << "\n";
    } else if (g.dir_err == 0) {
        std::cout << "Checking " << scope << ".\n";
        print_findings(fs);
        Counts c = count_findings(fs);
        std::cout << "check " << term_safe(dir_shown(dir)) << ": "
                  << (findings_exit(fs, o.fail_on) == 0 ? "passed" : "FAILED") << ", " << counts_text(c)
                  << "\n";
    }
    return exit_code(fs, o);
}

// A wrong command line, in the tool's own words: one line, the usage, exit 2; with
// --json, a JSON document too.
int usage_error(const std::string &command, const std::string &text, bool json)
{
    std::cerr << PROG << ": " << term_safe(text) << "\n" << USAGE;
    if (json) {
        nlohmann::json j{{"command", command.empty() ? nlohmann::json(nullptr) : nlohmann::json(command)}};
        put_name(j, "usage", text);
        j["errors"] = 1;
        std::cout << json_text(j) << "\n";
    }
    return 2;
}

const char *const COMMANDS[] = {"lint", "show", "check", "snapshot", "restore", "diff"};
const char *const LEVELS[] = {"note", "warning", "error"};

bool is_command(const std::string &w)
{
    for (const char *c : COMMANDS)
        if (w == c)
            return true;
    return false;
}

// The words given to the parser, for telling its faults.
std::vector<std::string> words;

// How often an option with a value is given, and whether once without one.
void option_use(const std::string &opt, int *times, bool *bare)
{
    *times = 0;
    *bare = false;
    for (size_t i = 0; i < words.size(); i++) {
        if (words[i].rfind(opt + "=", 0) == 0) {
            ++*times;
        } else if (words[i] == opt) {
            ++*times;
            *bare |= i + 1 == words.size() || words[i + 1].rfind("--", 0) == 0;
        }
    }
}

// The parser's faults told in the tool's words, from the kind of fault (its exit code:
// the kind's name is not always kept) and from what the parser and the words hold.
std::string parse_fault(const CLI::App *app, const CLI::Error &e)
{
    auto is = [&](CLI::ExitCodes c) { return e.get_exit_code() == static_cast<int>(c); };
    if (is(CLI::ExitCodes::ValidationError))
        return e.what(); // the option's name, then the words of its check below
    if (is(CLI::ExitCodes::RequiredError))
        return "a command is needed: lint, show or check";
    if (is(CLI::ExitCodes::ExtrasError)) {
        std::vector<std::string> extra = app->remaining(true);
        std::string first = extra.empty() ? "" : extra[0];
        if (!first.empty() && first[0] == '-')
            return "unknown option for this command: " + first;
        return "one FILE or DIR at most: '" + first + "' is one too many";
    }
    if (is(CLI::ExitCodes::ArgumentMismatch) || is(CLI::ExitCodes::ConversionError)) {
        for (const char *opt : {"--town", "--fail-on"}) {
            int times;
            bool bare;
            option_use(opt, &times, &bare);
            if (bare)
                return std::string(opt) + " needs a value";
            if (times > 1)
                return std::string(opt) + " is given more than once";
        }
    }
    return e.what();
}

// Where the command line names an empty FILE or DIR: most often an unset variable.
std::string not_empty(std::string &s)
{
    return s.empty() ? "an empty name (is a variable unset?)" : "";
}

std::string a_town(std::string &s)
{
    char *end = nullptr;
    errno = 0;
    long n = s.empty() ? 0 : std::strtol(s.c_str(), &end, 10);
    if (!s.empty() && errno == 0 && *end == '\0' && n >= 1 && n <= TOWN_COUNT)
        return "";
    return "'" + s + "' is not a town: give a number from 1 to 100";
}

std::string a_level(std::string &s)
{
    for (const char *l : LEVELS)
        if (s == l)
            return "";
    return "'" + s + "' is not a level: give error, warning or note";
}

int run(int argc, char **argv)
{
    CLI::App app{"The operator's view of a Sagebrush game directory: lint a town list, show a world, "
                 "check it; snapshot it, restore it, compare two worlds.",
                 PROG};
    app.set_version_flag("--version", std::string(PROG) + " " + SB_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough();
    app.failure_message(parse_fault);
    Options o;
    bool values = false;
    std::string file, dir, level = "warning";
    int town = 0;
    const CLI::Validator named(not_empty, "NAME"), town_no(a_town, "1-100"), level_name(a_level, "LEVEL");
    app.add_flag("--json", o.json, "one JSON document on standard output, for scripts, on every exit code");
    app.add_option("--fail-on", level,
                   "the least severity that makes the exit code 1: error, warning (the default) or note")
        ->check(level_name);
    CLI::App *lint = app.add_subcommand("lint", "check a town list, read by the init program's rules");
    lint->add_option("FILE", file, "the town list, or - for standard input (default: MAP.LST here)")
        ->check(named);
    lint->add_flag("--values", values, "print the 100 x 6 values that the init program would store");
    CLI::App *show = app.add_subcommand("show", "print the towns of MAP.DAT and the posts of POST.DAT");
    show->add_option("DIR", dir, "the game directory (default: here)")->check(named);
    show->add_option("--town", town, "only this town (1-100) and its post")->check(town_no);
    CLI::App *check = app.add_subcommand("check", "check a world against what sagebrush-init guarantees");
    check->add_option("DIR", dir, "the game directory (default: here)")->check(named);
    std::string snapdir, archive, a, b;
    int keep = 0;
    CLI::App *snapshot = app.add_subcommand("snapshot", "save the game files as they are now in one archive");
    snapshot->add_option("DIR", dir, "the game directory (default: here)")->check(named);
    snapshot->add_option("--to", snapdir, "the snapshot folder (default: DIR/snapshots)")->check(named);
    snapshot->add_option("--keep", keep, "then remove all but the newest N snapshots of the folder")
        ->check(CLI::Range(1, 1000000));
    CLI::App *restore = app.add_subcommand("restore", "put the game files of a snapshot back, byte for byte");
    restore->add_option("ARCHIVE", archive, "the snapshot")->required()->check(named);
    restore->add_option("DIR", dir, "the game directory (default: here)")->check(named);
    restore->add_option("--to", snapdir, "where the present state is saved first (default: DIR/snapshots)")
        ->check(named);
    CLI::App *diff = app.add_subcommand("diff", "what differs between two worlds, directories or snapshots");
    diff->add_option("A", a, "a game directory or a snapshot")->required()->check(named);
    diff->add_option("B", b, "a game directory or a snapshot")->required()->check(named);
    app.footer(FOOTER);

    bool json_asked = false;
    std::string command;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        words.push_back(word);
        json_asked |= word == "--json";
        if (command.empty() && is_command(word))
            command = word;
    }
    // Only the options of the whole tool may come before the command, so the first
    // other word is it; the parser would tell a wrong one as a missing command.
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--json" || word == "--help" || word == "-h" || word == "--version" ||
            word.rfind("--fail-on=", 0) == 0)
            continue;
        if (word == "--fail-on") {
            i++;
            continue;
        }
        if (!word.empty() && word[0] == '-')
            return usage_error(command, "unknown option: " + word, json_asked);
        if (!is_command(word))
            return usage_error(command, "unknown command: " + word, json_asked);
        break;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return usage_error(command, parse_fault(&app, e), json_asked);
    }
    o.fail_on = level == "error" ? SEV_ERROR : level == "note" ? SEV_NOTE : SEV_WARNING;
    if (lint->parsed())
        return run_lint(file, values, o);
    if (show->parsed())
        return run_show(dir, town, o);
    if (snapshot->parsed())
        return run_snapshot(dir, snapdir, keep, o.json);
    if (restore->parsed())
        return run_restore(archive, dir, snapdir, o.json);
    if (diff->parsed())
        return run_diff(a, b, o.json);
    return run_check(dir, o);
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
