// sagebrush-world: the operator's view of a game directory, and here its command line.
// lint checks a town list, show prints a world, check tests a world against what
// sagebrush-init leaves; these read, never write (world/commands.h). Exit 0 when
// nothing fails (by default: nothing above a note), 1 when something does, 2 when a
// file could not be read, the command line is wrong or the output could not be
// written. snapshot, restore and diff keep and compare copies of a world
// (world/snapshot.h, world/diff.h); reset runs a reset that can be undone
// (world/reset.h), and is this program too when it is started as sagebrush-reset.
// Every byte from a file or a directory is shown escaped; with --json every run, on
// every exit code, prints one JSON document.
// The commands and their options are tables (world/cmdline.h); here they make the
// tool's parser and its help, and a reset, by either name, goes to its own reading.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "data/gamefiles.h"
#include "world/cmdline.h"
#include "world/fieldtext.h"
#include "world/findings.h"
#include "world/jsontext.h"
#include "world/numbers.h"
#include "world/termtext.h"

#ifndef SB_VERSION
#define SB_VERSION "0"
#endif

namespace
{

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

// ---- the tool's words, read by the parser ----------------------------------------------

// How often an option with a value is given in words, and whether once without one.
void option_use(const std::vector<std::string> &words, const std::string &opt, int *times, bool *bare)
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
// the kind's name is not always kept) and from what the table and the words hold.
std::string parse_fault(const CLI::App &app, const CLI::Error &e, const std::vector<std::string> &words)
{
    auto is = [&](CLI::ExitCodes c) { return e.get_exit_code() == static_cast<int>(c); };
    if (is(CLI::ExitCodes::ValidationError))
        return e.what(); // the option's name, then the words of its check below
    if (is(CLI::ExitCodes::RequiredError) && the_run.command != nullptr && *the_run.command->needs != '\0')
        return the_run.command->needs;
    if (is(CLI::ExitCodes::ExtrasError) && the_run.command != nullptr) {
        std::vector<std::string> extra = app.remaining(true);
        std::string first = extra.empty() ? "" : extra[0];
        if (first.size() > 1 && first[0] == '-') // "-" alone is a name: standard input
            return std::string(the_run.command->name) + " has no option " + first;
        return std::string(the_run.command->too_many) + ": '" + first + "' is one too many";
    }
    if (the_run.command != nullptr &&
        (is(CLI::ExitCodes::ArgumentMismatch) || is(CLI::ExitCodes::ConversionError))) {
        for (const Takes &t : options_of(*the_run.command, false)) {
            if (is_flag(OPTIONS[t.id]))
                continue;
            const std::string name = OPTIONS[t.id].name;
            int times;
            bool bare;
            option_use(words, name, &times, &bare);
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
    Severity sev;
    if (level_named(s, &sev))
        return "";
    return "'" + s + "' is not a level: give error, warning or note";
}

// The words for the parser, with the command first: the options of the whole tool
// may come before the command, and are moved after it, so that each command's parser
// holds every option it takes and its --help lists them all. A "--" before the
// command ends the options, as it does after it: the command is the first word after
// it, and the words after that are its operands. False, with the fault, when the
// words are wrong. --version anywhere before a "--" is a run of its own.
bool command_first(const std::vector<std::string> &args, std::vector<std::string> &out, std::string &fault)
{
    for (size_t k = 0; k < args.size() && args[k] != "--"; k++) {
        if (args[k] == VERSION_WORD) {
            out = {VERSION_WORD};
            return true;
        }
    }
    std::vector<std::string> before;
    bool ended = false;
    size_t i = 0;
    for (; i < args.size(); i++) {
        const std::string &w = args[i];
        const OptionId id = tool_option(w);
        if (is_help(w) || (id != OPTION_COUNT && (is_flag(OPTIONS[id]) || w != OPTIONS[id].name))) {
            before.push_back(w);
        } else if (id != OPTION_COUNT) { // its value is the next word
            if (i + 1 == args.size() || args[i + 1].rfind("--", 0) == 0) {
                fault = w + " needs a value";
                return false;
            }
            before.push_back(w);
            before.push_back(args[++i]);
        } else if (w == "--") {
            ended = true;
            i++;
            break;
        } else {
            break;
        }
    }
    if (i == args.size()) {
        if (std::any_of(before.begin(), before.end(), [](const std::string &w) { return is_help(w); })) {
            out = {"--help"};
            return true;
        }
        fault = "a command is needed: " + command_list(false);
        return false;
    }
    const std::string &w = args[i];
    the_run.command = find_command(w);
    if (the_run.command == nullptr) {
        fault = !ended && w.size() > 1 && w[0] == '-' ? "unknown option: " + w : "unknown command: " + w;
        return false;
    }
    out.push_back(w);
    out.insert(out.end(), before.begin(), before.end());
    if (ended)
        out.emplace_back("--");
    out.insert(out.end(), args.begin() + static_cast<long>(i) + 1, args.end());
    return true;
}

// An option of the tool given to a command that does not take it (--fail-on to one
// that tells no findings): refused, not ignored.
bool misplaced(const std::vector<std::string> &words)
{
    for (const std::string &w : words) {
        if (w == "--")
            break;
        const OptionId id = tool_option(w);
        if (id != OPTION_COUNT && OPTIONS[id].scope == FINDINGS && !the_run.command->findings)
            return true;
    }
    return false;
}

// The tool's words, parsed by the command's parser that the table makes, and run.
int world_words(const std::vector<std::string> &args)
{
    std::vector<std::string> words;
    std::string fault;
    if (!command_first(args, words, fault))
        return usage_error(fault);
    if (the_run.command != nullptr && misplaced(words))
        return usage_error(std::string(OPTIONS[OPT_FAIL_ON].name) + " is for " + command_list(true, " and ") +
                           ", the commands that tell findings: " + the_run.command->name + " tells none");

    CLI::App app{"The operator's view of a Sagebrush game directory: lint a town list, show a world, "
                 "check it; snapshot it, restore it, compare two worlds.",
                 PROG};
    app.set_version_flag(VERSION_WORD, std::string(PROG) + " " + SB_VERSION);
    app.require_subcommand(1, 1);
    app.footer(with_field_text(FOOTER));
    Parsed p;
    p.prog = PROG;
    // The checks have no names of their own: each option's help names its value.
    const CLI::Validator checks[] = {CLI::Validator(), CLI::Validator(not_empty, ""),
                                     CLI::Validator(a_town, ""), CLI::Validator(a_count, ""),
                                     CLI::Validator(a_level, "")}; // by Check
    static_assert(sizeof checks / sizeof checks[0] == A_LEVEL + 1);
    for (const Command &c : COMMANDS) {
        CLI::App *sub = app.add_subcommand(c.name, c.help);
        auto add = [&](const Takes &t) {
            const Option &o = OPTIONS[t.id];
            const char *help = t.help != nullptr ? t.help : o.help;
            if (is_flag(o)) {
                sub->add_flag(o.name, p.flag[t.id], help);
                return;
            }
            CLI::Option *opt = sub->add_option(o.name, p.value[t.id], help)->type_name(o.value);
            if (o.check != ANY)
                opt->check(checks[o.check]);
        };
        // The tool's own options, then the operands, then the command's own.
        for (const Takes &t : tool_options(c))
            add(t);
        for (size_t k = 0; k < std::size(c.operands); k++) {
            const Operand &op = c.operands[k];
            if (op.name == nullptr)
                continue;
            CLI::Option *opt = op.many ? sub->add_option(op.name, p.many, op.help)
                                       : sub->add_option(op.name, p.one[k], op.help);
            opt->type_name("")->check(checks[A_NAME]);
            if (op.required)
                opt->required();
        }
        for (const Takes &t : c.options)
            if (t.id != OPTION_COUNT)
                add(t);
    }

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
        return usage_error(parse_fault(app, e, words));
    }
    for (const Command &c : COMMANDS)
        if (app.got_subcommand(c.name)) {
            p.command = &c;
            return c.run(p);
        }
    return usage_error("a command is needed: " + command_list(false));
}

bool base_is(const char *path, std::string_view name)
{
    std::string_view p = path == nullptr ? "" : path;
    size_t slash = p.rfind('/');
    return p.substr(slash == std::string_view::npos ? 0 : slash + 1) == name;
}

int run(int argc, char **argv)
{
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    // Asked for even when the words are wrong, so that a script gets its document.
    for (size_t i = 0; i < words.size() && words[i] != "--"; i++)
        the_run.json |= words[i] == OPTIONS[OPT_JSON].name;
    // The reset, by its own name or as the command, reads its words in its dialect.
    const bool by_name = argc > 0 && base_is(argv[0], RESET_PROG);
    const size_t at = by_name ? words.size() : command_at(words);
    if (!by_name && (at == words.size() || words[at] != "reset"))
        return world_words(words);
    Parsed p;
    p.command = find_command("reset");
    p.prog = by_name ? RESET_PROG : std::string(PROG) + " reset";
    if (!by_name)
        words.erase(words.begin() + static_cast<long>(at));
    return reset_words(p, words, SB_VERSION);
}

// Out of memory: the message and, with --json, the document, from static text alone.
int out_of_memory()
{
    std::fputs("sagebrush-world: out of memory\n", stderr);
    if (the_run.json) {
        std::fputs("{\n  \"command\": ", stdout);
        if (the_run.command == nullptr) {
            std::fputs("null", stdout);
        } else {
            std::fputs("\"", stdout);
            std::fputs(the_run.command->name, stdout);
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
        if (the_run.json) {
            nlohmann::json j{{"command", the_run.command == nullptr ? nlohmann::json(nullptr)
                                                                    : nlohmann::json(the_run.command->name)}};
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
    if (code == EXIT_CLEAN && the_run.command != nullptr && *the_run.command->done != '\0')
        std::fprintf(stderr, "%s: %s\n", PROG, the_run.command->done);
    return EXIT_TROUBLE;
}

} // namespace

int main(int argc, char **argv)
{
    int code = EXIT_TROUBLE;
    try {
        code = run(argc, argv);
    } catch (const std::bad_alloc &) {
        code = out_of_memory();
    } catch (const std::exception &e) {
        code = run_failed(e.what());
    } catch (...) {
        code = run_failed("failed");
    }
    return output_checked(code);
}
