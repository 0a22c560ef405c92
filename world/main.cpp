// sagebrush-world: the operator's view of a game directory, and here its command line.
// lint checks a town list, show prints a world, check tests a world against what
// sagebrush-init leaves; these read, never write (world/commands.h). Exit 0 when
// nothing fails (by default: nothing above a note), 1 when something does, 2 when a
// file could not be read or the command line is wrong. snapshot, restore and diff
// keep and compare copies of a world (world/snapshot.h, world/diff.h).
// Every byte from a file or a directory is shown escaped; with --json every run, on
// every exit code, prints one JSON document.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "data/gamefiles.h"
#include "world/commands.h"
#include "world/diff.h"
#include "world/snapshot.h"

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
SNAPDIR must be yours, writable by you alone, and serves one game. --keep N keeps the
new snapshot and your newest before it; a name dated ahead of the clock is told, kept.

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
  snapshot: {"command":"snapshot", "dir", "archive", "members":[{"name", "size"}], "removed":[...],
          "warnings":[...], "error" (the snapshot made, but --keep failed)}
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
    return EXIT_TROUBLE;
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
    return EXIT_TROUBLE;
}
