// sagebrush-world: the operator's view of a game directory, and here its command line.
// lint checks a town list, show prints a world, check tests a world against what
// sagebrush-init leaves; these read, never write (world/commands.h). Exit 0 when
// nothing fails (by default: nothing above a note), 1 when something does, 2 when a
// file could not be read, the command line is wrong or the output could not be
// written. snapshot, restore and diff keep and compare copies of a world
// (world/snapshot.h, world/diff.h).
// Every byte from a file or a directory is shown escaped; with --json every run, on
// every exit code, prints one JSON document.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "data/gamefiles.h"
#include "world/commands.h"
#include "world/diff.h"
#include "world/fieldtext.h"
#include "world/numbers.h"
#include "world/reset.h"
#include "world/restore.h"
#include "world/snapshot.h"

#ifndef SB_VERSION
#define SB_VERSION "0"
#endif

namespace
{

const char *const PROG = "sagebrush-world";

// The commands, each once: the usage, the parser, its messages and the end of a run
// are all built from this table, so a new command is one row (and its options below).
struct Command {
    const char *name;
    const char *synopsis; // what follows the name in the usage
    const char *help;     // its line in --help
    const char *too_many; // told before "'X' is one too many"; "" when it takes any number
    const char *needs;    // told when an operand it must have is missing
    bool findings;        // it tells findings, so --fail-on is for it
    const char *done;     // when it succeeded but its output was lost: what was done
};

const Command COMMANDS[] = {
    {"lint", "[FILE... | -] [--values] [--json] [--fail-on LEVEL]",
     "check town lists, read by the init program's rules", "", "", true, ""},
    {"show", "[DIR...] [--town N] [--json] [--fail-on LEVEL]",
     "print the towns of MAP.DAT and the posts of POST.DAT", "", "", true, ""},
    {"check", "[DIR...] [--json] [--fail-on LEVEL]", "check worlds against what sagebrush-init guarantees",
     "", "", true, ""},
    {"snapshot", "[DIR] [--to SNAPDIR] [--keep N] [--keep-days D] [--json]",
     "save the game files as they are now in one archive", "snapshot saves one DIR at most", "", false,
     "the snapshot was written, but its name could not be told"},
    {"snapshots", "[DIR] [--to SNAPDIR] [--json]",
     "list the snapshots of the folder, oldest first, and which equals the world",
     "snapshots lists the folder of one DIR at most", "", false, ""},
    {"restore", "ARCHIVE|latest [DIR] [--to SNAPDIR] [--dry-run] [--json]",
     "put the game files of a snapshot back, byte for byte", "restore takes one ARCHIVE and one DIR at most",
     "restore needs ARCHIVE, the snapshot to put back", false,
     "the restore was done, but what it restored could not be told"},
    {"diff", "A B [--json]", "what differs between two worlds, directories or snapshots",
     "diff compares two worlds, A and B",
     "diff needs A and B, the two worlds to compare (each a game directory or a snapshot)", false, ""},
    {"reset", "[DIR] [--to SNAPDIR] [--keep N] [--keep-days D] [--dry-run] [--json]",
     "lint, snapshot, reset and check the world: a reset that can be undone", "reset takes one DIR at most",
     "", false, "the reset was done, but its account could not be told"},
};

const char *const LEVELS[] = {"note", "warning", "error"};
constexpr long KEEP_MAX = 1000000;

const Command *find_command(const std::string &w)
{
    for (const Command &c : COMMANDS)
        if (w == c.name)
            return &c;
    return nullptr;
}

// "lint, show, check, ... or reset", of every command or of those that tell findings.
std::string command_list(bool findings_only, const char *last = " or ")
{
    std::vector<std::string> names;
    for (const Command &c : COMMANDS)
        if (!findings_only || c.findings)
            names.emplace_back(c.name);
    std::string s;
    for (size_t i = 0; i < names.size(); i++)
        s += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
    return s;
}

std::string usage_text()
{
    std::string s;
    for (const Command &c : COMMANDS)
        s += std::string(s.empty() ? "usage: " : "       ") + PROG + " " + c.name + " " + c.synopsis + "\n";
    return s + "       " + PROG + " --help | --version\n";
}

const char *const FOOTER =
    R"(Exit codes: 0 nothing fails; 1 a finding at the --fail-on level or above (by default
a warning or an error); 2 a file could not be read, a wrong argument, or standard
output could not be written. snapshot and restore: 0 done, 2 not done (the directory
as it was, unless a restore says it was cut short: run it again to complete it), or
done but their output lost (told on standard error). diff: 0 equal, 1 different, 2
trouble. --fail-on is for lint, show and check, which tell findings.
Numbers (--town, --keep) are decimal digits; leading zeros are allowed.

Snapshots go to SNAPDIR, by default the folder "snapshots" in the game directory, as
sagebrush-YYYYMMDDTHHMMSSZ-NN.tar.gz (UTC; NN counts snapshots of the same second).
SNAPDIR must be yours, writable by you alone, and serves one game. --keep N keeps the
new snapshot and your newest before it; --keep-days D removes as well those older than
D days (with both, a snapshot stays only when both let it); the newest always stays, and
a name dated ahead of the clock is told, kept. Game files equal to the newest snapshot's
are not written again: its path is printed. snapshots lists the folder (exit 1 when a
snapshot cannot be read). restore latest is the newest snapshot; restore --dry-run says
what would change and writes nothing.

Given many FILEs or DIRs, lint, show and check tell a line for each (passed, FAILED
or UNREADABLE, and its counts), then a total; the exit code is the worst of them.

Files are found as sagebrush-init finds them: upper and lower case alike. lint FILE
reads exactly FILE, and lint - standard input. Only regular files are read: a FIFO,
a device, a socket or a directory in a file's place is told and never opened.
Text from the files (names, lines, file names) is shown with every control
character and every byte that is not UTF-8 written \xHH.

With --json each command prints one JSON document on standard output, whatever
the exit code:
  lint:  {"command":"lint", "file", "lines", "findings":[F...], "errors", "warnings",
          "notes", "values":[[6 numbers] x 100] (with --values)}
  show:  {"command":"show", "dir", "towns":[{"town", @TOWN_FIELDS@, "post": n or null}], "posts":[{"post", "town": n or null, @POST_FIELDS@}], "summary":{"towns", "posts", "tosses"}, "findings":[F...], "errors", ...}
  check: {"command":"check", "dir", "scope", "findings":[F...], "errors", "warnings", "notes"}
  snapshot: {"command":"snapshot", "dir", "archive", "written", "members":[{"name", "size"}],
          "removed":[...], "warnings":[...], "error" (the snapshot made, but --keep failed)}
  snapshots: {"command":"snapshots", "dir", "folder", "snapshots":[{"name", "time",
          "ahead_of_clock", "why", "from", "files":[{"name", "size"}], "equals_world"} or
          {"name", "time", "ahead_of_clock", "error"}], "world_error"}
  restore: {"command":"restore", "archive", "dir", "restored":[{"name", "size"}],
          "moved_aside":[{"name", "to", "why"}], "before", "completed_cut_restore",
          "leftovers_removed"}; with --dry-run {"command":"restore", "dry_run":true, "archive",
          "dir", "changes":[{"name", "action": "replace"|"create"|"same"|"keep", "size", "now"}],
          "equal"}
  diff:  {"command":"diff", "a", "b", "equal", "files":[{"file", "a", "b": {"name", "size"} or
          null, "equal", "differences" (MAP.DAT, POST.DAT):[{"town"|"post"|"record", "field",
          "element" (@ELEMENTS@), "a", "b", "bytes" (record 0 and a name's
          tail: [[from, to]...], offsets in the file)}]}]}
  lint, show, check of many: {"command", "files" (lint) or "worlds": [the document of
          each], "total":{"files" or "worlds", "passed", "failed", "unreadable", "errors",
          "warnings", "notes"}}
  snapshot, snapshots, restore, diff refused, or any command out of memory: {"command", "error"}.
  F:     {"severity":"error"|"warning"|"note", "code", "file", "message", and where they
          apply "line", "town", "element" (@FINDING_ELEMENTS@), "record", "field", "offset", "found",
          "expected", "value"}
  A wrong argument: {"command", "usage": the message, "errors":1}.
A name (file, dir, @NAME_FIELDS@, and a name that diff compares) that is not
UTF-8 holds each byte that is not as \xHH, and beside it NAME_bytes, e.g. "file_bytes",
holds its exact bytes as numbers. No control character is written raw: C0, DEL and
C1 are \u00XX.
)";

// What the run is: set before anything that may fail, and read when it ends, however
// it ends (out of memory too, so these are no strings that need memory).
const Command *current = nullptr;
bool json_asked = false;

// A wrong command line, in the tool's own words: one line, the usage, exit 2; with
// --json, a JSON document too.
int usage_error(const std::string &text)
{
    std::cerr << PROG << ": " << term_safe(text) << "\n" << usage_text();
    if (json_asked) {
        nlohmann::json j{
            {"command", current == nullptr ? nlohmann::json(nullptr) : nlohmann::json(current->name)}};
        put_name(j, "usage", text);
        j["errors"] = 1;
        std::cout << json_text(j) << "\n";
    }
    return EXIT_TROUBLE;
}

// The words given to the parser, for telling its faults.
std::vector<std::string> words;

// How often an option with a value is given, and whether once without one.
void option_use(const std::string &opt, int *times, bool *bare)
{
    *times = 0;
    *bare = false;
    for (size_t i = 0; i < words.size() && words[i] != "--"; i++) {
        if (words[i].rfind(opt + "=", 0) == 0) {
            ++*times;
            *bare |= words[i].size() == opt.size() + 1;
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
    if (is(CLI::ExitCodes::RequiredError) && current != nullptr && *current->needs != '\0')
        return current->needs;
    if (is(CLI::ExitCodes::ExtrasError) && current != nullptr) {
        std::vector<std::string> extra = app->remaining(true);
        std::string first = extra.empty() ? "" : extra[0];
        if (first.size() > 1 && first[0] == '-') // "-" alone is a name: standard input
            return std::string(current->name) + " has no option " + first;
        return std::string(current->too_many) + ": '" + first + "' is one too many";
    }
    const CLI::App *sub = current == nullptr ? nullptr : app->get_subcommand(current->name);
    if (sub != nullptr && (is(CLI::ExitCodes::ArgumentMismatch) || is(CLI::ExitCodes::ConversionError))) {
        for (const CLI::Option *opt : sub->get_options()) {
            if (opt->get_positional() || opt->get_items_expected() == 0 || opt->get_lnames().empty())
                continue;
            std::string name = "--" + opt->get_lnames()[0];
            int times;
            bool bare;
            option_use(name, &times, &bare);
            if (bare)
                return name + " needs a value";
            if (times > 1)
                return name + " is given more than once";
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
    long n;
    if (decimal_in(s, 1, TOWN_COUNT, &n))
        return "";
    return "'" + s + "' is not a town: give a number from 1 to " + std::to_string(TOWN_COUNT) +
           ", in decimal digits";
}

std::string a_count(std::string &s)
{
    long n;
    if (decimal_in(s, 1, KEEP_MAX, &n))
        return "";
    return "'" + s + "' is not a count: give a number from 1 to " + std::to_string(KEEP_MAX) +
           ", in decimal digits";
}

std::string a_level(std::string &s)
{
    for (const char *l : LEVELS)
        if (s == l)
            return "";
    return "'" + s + "' is not a level: give error, warning or note";
}

// The value of a number option that its check has passed, 0 when it was not given.
long number_of(const std::string &s, long hi)
{
    long n = 0;
    return s.empty() || !decimal_in(s, 1, hi, &n) ? 0 : n;
}

bool is_tool_option(const std::string &w)
{
    return w == "--json" || w == "--help" || w == "-h" || w.rfind("--fail-on=", 0) == 0;
}

// The words for the parser, with the command first: the options of the whole tool
// may come before the command, and are moved after it, so that each command's parser
// holds every option it takes and its --help lists them all. A "--" before the
// command ends the options, as it does after it: the command is the first word after
// it, and the words after that are its operands. False, with the fault, when the
// words are wrong. --version anywhere before a "--" is a run of its own.
bool command_first(int argc, char **argv, std::vector<std::string> &out, std::string &fault)
{
    for (int k = 1; k < argc && std::string(argv[k]) != "--"; k++) {
        if (std::string(argv[k]) == "--version") {
            out = {"--version"};
            return true;
        }
    }
    std::vector<std::string> before;
    bool ended = false;
    int i = 1;
    for (; i < argc; i++) {
        std::string w = argv[i];
        if (is_tool_option(w)) {
            before.push_back(w);
        } else if (w == "--fail-on") {
            if (i + 1 == argc || std::string(argv[i + 1]).rfind("--", 0) == 0) {
                fault = "--fail-on needs a value";
                return false;
            }
            before.push_back(w);
            before.emplace_back(argv[++i]);
        } else if (w == "--") {
            ended = true;
            i++;
            break;
        } else {
            break;
        }
    }
    if (i == argc) {
        for (const std::string &w : before)
            if (w == "--help" || w == "-h") {
                out = {"--help"};
                return true;
            }
        fault = "a command is needed: " + command_list(false);
        return false;
    }
    std::string w = argv[i];
    current = find_command(w);
    if (current == nullptr) {
        fault = !ended && w.size() > 1 && w[0] == '-' ? "unknown option: " + w : "unknown command: " + w;
        return false;
    }
    out.push_back(w);
    out.insert(out.end(), before.begin(), before.end());
    if (ended)
        out.emplace_back("--");
    for (i++; i < argc; i++)
        out.emplace_back(argv[i]);
    return true;
}

// --fail-on given to a command that tells no findings: refused, not ignored.
bool fail_on_misplaced()
{
    if (current == nullptr || current->findings)
        return false;
    for (const std::string &w : words) {
        if (w == "--")
            break;
        if (w == "--fail-on" || w.rfind("--fail-on=", 0) == 0)
            return true;
    }
    return false;
}

int run(int argc, char **argv)
{
    // Asked for even when the words are wrong, so that a script gets its document.
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; i++)
        json_asked |= std::string(argv[i]) == "--json";
    std::string fault;
    if (!command_first(argc, argv, words, fault))
        return usage_error(fault);
    if (fail_on_misplaced())
        return usage_error("--fail-on is for " + command_list(true, " and ") +
                           ", the commands that tell findings: " + current->name + " tells none");

    CLI::App app{"The operator's view of a Sagebrush game directory: lint a town list, show a world, "
                 "check it; snapshot it, restore it, compare two worlds.",
                 PROG};
    app.set_version_flag("--version", std::string(PROG) + " " + SB_VERSION);
    app.require_subcommand(1, 1);
    app.failure_message(parse_fault);
    app.footer(with_field_text(FOOTER));
    Options o;
    bool values = false;
    std::string dir, level = "warning", town, keep, keep_days, snapdir, archive, a, b;
    std::vector<std::string> files, dirs; // of lint, show and check: any number
    bool dry_run = false;
    // The checks have no names of their own: each option's help names its value.
    const CLI::Validator named(not_empty, ""), town_no(a_town, ""), count(a_count, ""),
        level_name(a_level, "");
    for (const Command &c : COMMANDS) {
        CLI::App *sub = app.add_subcommand(c.name, c.help);
        sub->add_flag("--json", o.json,
                      "one JSON document on standard output, for scripts, on every exit code");
        if (c.findings)
            sub->add_option("--fail-on", level,
                            "the least severity that makes the exit code 1: error, warning (the default) or "
                            "note")
                ->type_name("LEVEL")
                ->check(level_name);
    }
    auto dir_operand = [&](CLI::App *s) {
        s->add_option("DIR", dir, "the game directory (default: here)")->type_name("")->check(named);
    };
    auto to_option = [&](CLI::App *s, const char *what) {
        s->add_option("--to", snapdir, what)->type_name("SNAPDIR")->check(named);
    };
    auto keep_option = [&](CLI::App *s) {
        s->add_option("--keep", keep, "then remove all but the newest N snapshots of the folder")
            ->type_name("N")
            ->check(count);
        s->add_option("--keep-days", keep_days,
                      "then remove those made more than D days ago (the newest always stays)")
            ->type_name("D")
            ->check(count);
    };
    // Each command's own options and operands.
    CLI::App *lint = app.get_subcommand("lint"), *show = app.get_subcommand("show"),
             *check = app.get_subcommand("check"), *snapshot = app.get_subcommand("snapshot"),
             *restore = app.get_subcommand("restore"), *diff = app.get_subcommand("diff"),
             *snapshots = app.get_subcommand("snapshots");
    lint->add_option("FILE", files,
                     "the town lists, or - for standard input (default: MAP.LST here); of many, a line each")
        ->type_name("")
        ->check(named);
    lint->add_flag("--values", values, "print the 100 x 6 values that the init program would store");
    auto dirs_operand = [&](CLI::App *s) {
        s->add_option("DIR", dirs, "the game directories (default: here); of many, a line each")
            ->type_name("")
            ->check(named);
    };
    dirs_operand(show);
    show->add_option("--town", town, "only this town (1-100) and its post, with their names")
        ->type_name("N")
        ->check(town_no);
    dirs_operand(check);
    dir_operand(snapshot);
    to_option(snapshot, "the snapshot folder (default: DIR/snapshots)");
    keep_option(snapshot);
    dir_operand(snapshots);
    to_option(snapshots, "the snapshot folder (default: DIR/snapshots)");
    restore->add_option("ARCHIVE", archive, "the snapshot, or latest: the newest of the folder")
        ->type_name("")
        ->required()
        ->check(named);
    dir_operand(restore);
    to_option(restore, "where the present state is saved first, and latest found (default: DIR/snapshots)");
    restore->add_flag("--dry-run", dry_run, "say what would change, from diff's comparison; write nothing");
    diff->add_option("A", a, "a game directory or a snapshot")->type_name("")->required()->check(named);
    diff->add_option("B", b, "a game directory or a snapshot")->type_name("")->required()->check(named);

    std::vector<std::string> reversed(words.rbegin(), words.rend()); // the parser takes them so
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        std::cout << e.what() << "\n"; // not flushed here, so a failure is told with its reason
        return EXIT_CLEAN;
    } catch (const CLI::ParseError &e) {
        return usage_error(parse_fault(&app, e));
    }
    o.fail_on = level == "error" ? SEV_ERROR : level == "note" ? SEV_NOTE : SEV_WARNING;
    if (lint->parsed() && std::count(files.begin(), files.end(), "-") > 1)
        return usage_error("lint reads standard input once: '-' is given twice");
    // Of many lists, a line each: the values have no place in it.
    if (lint->parsed() && values && files.size() > 1 && !o.json)
        return usage_error("--values is for one FILE, or for many with --json");
    if (lint->parsed())
        return run_lint(files, values, o);
    if (show->parsed())
        return run_show(dirs, static_cast<int>(number_of(town, TOWN_COUNT)), o);
    if (check->parsed())
        return run_check(dirs, o);
    if (snapshot->parsed())
        return run_snapshot(
            dir, snapdir,
            {static_cast<int>(number_of(keep, KEEP_MAX)), static_cast<int>(number_of(keep_days, KEEP_MAX))},
            o.json);
    if (snapshots->parsed())
        return run_snapshots(dir, snapdir, o.json);
    if (restore->parsed())
        return run_restore(archive, dir, snapdir, o.json, dry_run);
    if (diff->parsed())
        return run_diff(a, b, o.json);
    // reset never comes here: main hands it to its own parser first.
    return usage_error("a command is needed: " + command_list(false));
}

// Out of memory: the message and, with --json, the document, from static text alone.
int out_of_memory()
{
    std::fputs("sagebrush-world: out of memory\n", stderr);
    if (json_asked) {
        std::fputs("{\n  \"command\": ", stdout);
        if (current == nullptr) {
            std::fputs("null", stdout);
        } else {
            std::fputs("\"", stdout);
            std::fputs(current->name, stdout);
            std::fputs("\"", stdout);
        }
        std::fputs(",\n  \"error\": \"out of memory\"\n}\n", stdout);
    }
    return EXIT_TROUBLE;
}

// Anything else thrown: told as a command refused is, in its document too.
int run_failed(const char *what)
{
    try {
        std::cerr << PROG << ": " << term_safe(what) << "\n";
        if (json_asked) {
            nlohmann::json j{
                {"command", current == nullptr ? nlohmann::json(nullptr) : nlohmann::json(current->name)}};
            put_name(j, "error", what);
            std::cout << json_text(j) << "\n";
        }
    } catch (const std::bad_alloc &) {
        return out_of_memory();
    } catch (...) { // nothing more can be told
    }
    return EXIT_TROUBLE;
}

// What was printed must reach standard output, or the run fails, as diff(1) does: a
// failed write sets the stream's error, which stays set, so the whole run is seen
// here at once, after its last line.
int output_checked(int code)
{
    errno = 0; // the reason, when the last flush is what fails
    std::cout.flush();
    bool flushed = std::fflush(stdout) == 0;
    int e = errno;
    if (flushed && !std::ferror(stdout) && !std::cout.fail())
        return code;
    std::fprintf(stderr, "%s: standard output could not be written%s%s\n", PROG, e != 0 ? ": " : "",
                 e != 0 ? std::strerror(e) : "");
    if (code == EXIT_CLEAN && current != nullptr && *current->done != '\0')
        std::fprintf(stderr, "%s: %s\n", PROG, current->done);
    return EXIT_TROUBLE;
}

} // namespace

int main(int argc, char **argv)
{
    int code = EXIT_TROUBLE;
    try {
        // sagebrush-reset is this program by another name; reset has its own options.
        code = is_reset_call(argc, argv) ? reset_main(argc, argv, SB_VERSION) : run(argc, argv);
    } catch (const std::bad_alloc &) {
        code = out_of_memory();
    } catch (const std::exception &e) {
        code = run_failed(e.what());
    } catch (...) {
        code = run_failed("failed");
    }
    return output_checked(code);
}
