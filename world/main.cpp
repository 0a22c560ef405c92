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
// One table of the commands and one of their options make the parser, each command's
// help, the usage and the messages of both names; the reset's words keep their own
// older dialect of messages (sagebrush-reset(1)), read from the same tables.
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
#include "world/commands.h"
#include "world/diff.h"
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
const char *const RESET_PROG = "sagebrush-reset"; // the link by which the tool is a reset
const char *const VERSION_WORD = "--version";
constexpr long KEEP_MAX = 1000000;

// ---- the tables ------------------------------------------------------------------------

// What an option's value (or an operand) must be, checked as it is read.
enum Check { ANY, A_NAME, A_TOWN, A_COUNT, A_LEVEL };
// Which commands take an option: those whose rows name it, or every command, or those
// that tell findings. The tool's own (the last two) may stand before the command too.
enum Scope { OWN, EVERY, FINDINGS };

enum OptionId {
    OPT_JSON,
    OPT_FAIL_ON,
    OPT_VALUES,
    OPT_TOWN,
    OPT_TO,
    OPT_KEEP,
    OPT_KEEP_DAYS,
    OPT_DRY_RUN,
    OPTION_COUNT
};

struct Option {
    const char *name;
    const char *value; // its value's name in the usage and the help; "" for a flag
    Check check;
    Scope scope;
    const char *help; // its line in the help, unless the command's row gives its own
};

// In the order of OptionId; the tool's own first, as the help lists them first.
const Option OPTIONS[] = {
    {"--json", "", ANY, EVERY, "one JSON document on standard output, for scripts, on every exit code"},
    {"--fail-on", "LEVEL", A_LEVEL, FINDINGS,
     "the least severity that makes the exit code 1: error, warning (the default) or note"},
    {"--values", "", ANY, OWN, "print the 100 x 6 values that the init program would store"},
    {"--town", "N", A_TOWN, OWN, "only this town (1-100) and its post, with their names"},
    {"--to", "SNAPDIR", A_NAME, OWN, "the snapshot folder (default: DIR/snapshots)"},
    {"--keep", "N", A_COUNT, OWN, "then remove all but the newest N snapshots of the folder"},
    {"--keep-days", "D", A_COUNT, OWN,
     "then remove those made more than D days ago (the newest always stays)"},
    {"--dry-run", "", ANY, OWN, "say what would change, from diff's comparison; write nothing"},
};
static_assert(std::size(OPTIONS) == OPTION_COUNT);

struct Operand {
    const char *name = nullptr; // as the help names it; nullptr: no operand
    const char *help = nullptr;
    bool required = false, many = false;
    const char *shown = nullptr; // in the usage, when not [NAME], [NAME...] or NAME
};

struct Takes {
    OptionId id = OPTION_COUNT; // OPTION_COUNT: no option
    const char *help = nullptr; // this command's words for it, when not the option's
};

struct Parsed;

// The commands, each once: the usage, the parser, its messages and the end of a run
// are all built from this table, so a new command is one row (and its runner below).
struct Command {
    const char *name;
    const char *help; // its line in --help
    Operand operands[2];
    Takes options[4];     // its own, in the usage's order; the tool's own come by their scope
    bool findings;        // it tells findings, so --fail-on is for it
    const char *too_many; // told before "'X' is one too many"; "" when it takes any number
    const char *needs;    // told when an operand it must have is missing
    const char *done;     // when it succeeded but its output was lost: what was done
    int (*run)(const Parsed &);
    const char *about; // a help of its own words, after its usage line (the reset's)
};

// A command line read: the command, its operands and the options given.
struct Parsed {
    const Command *command = nullptr;
    std::string prog;                // the program as its messages name it
    std::string one[2];              // the operands of a command that takes one of each
    std::vector<std::string> many;   // those of a command that takes any number
    std::string value[OPTION_COUNT]; // as given, checked; "" when not given
    bool flag[OPTION_COUNT] = {};
};

int usage_error(const std::string &text);
std::string usage_line(const Command &c, const std::string &prog);

// The value of a number option that its check has passed, 0 when it was not given.
long number_of(const std::string &s, long hi)
{
    long n = 0;
    return s.empty() || !decimal_in(s, 1, hi, &n) ? 0 : n;
}

Options options_of(const Parsed &p)
{
    const std::string &level = p.value[OPT_FAIL_ON];
    Options o;
    o.json = p.flag[OPT_JSON];
    o.fail_on = level == "error" ? SEV_ERROR : level == "note" ? SEV_NOTE : SEV_WARNING;
    return o;
}

Pruning pruning_of(const Parsed &p)
{
    return {static_cast<int>(number_of(p.value[OPT_KEEP], KEEP_MAX)),
            static_cast<int>(number_of(p.value[OPT_KEEP_DAYS], KEEP_MAX))};
}

// Each command's run, from what was parsed.
int lint_run(const Parsed &p)
{
    if (std::count(p.many.begin(), p.many.end(), "-") > 1)
        return usage_error("lint reads standard input once: '-' is given twice");
    // Of many lists, a line each: the values have no place in it.
    if (p.flag[OPT_VALUES] && p.many.size() > 1 && !p.flag[OPT_JSON])
        return usage_error("--values is for one FILE, or for many with --json");
    return run_lint(p.many, p.flag[OPT_VALUES], options_of(p));
}

int show_run(const Parsed &p)
{
    return run_show(p.many, static_cast<int>(number_of(p.value[OPT_TOWN], TOWN_COUNT)), options_of(p));
}

int check_run(const Parsed &p)
{
    return run_check(p.many, options_of(p));
}

int snapshot_run(const Parsed &p)
{
    return run_snapshot(p.one[0], p.value[OPT_TO], pruning_of(p), p.flag[OPT_JSON]);
}

int snapshots_run(const Parsed &p)
{
    return run_snapshots(p.one[0], p.value[OPT_TO], p.flag[OPT_JSON]);
}

int restore_run(const Parsed &p)
{
    return run_restore(p.one[0], p.one[1], p.value[OPT_TO], p.flag[OPT_JSON], p.flag[OPT_DRY_RUN]);
}

int diff_run(const Parsed &p)
{
    return run_diff(p.one[0], p.one[1], p.flag[OPT_JSON]);
}

int reset_run(const Parsed &p)
{
    ResetOptions o;
    o.dir = p.one[0];
    o.snapdir = p.value[OPT_TO];
    const Pruning prune = pruning_of(p);
    o.keep = prune.keep;
    o.keep_days = prune.days;
    o.json = p.flag[OPT_JSON];
    o.dry_run = p.flag[OPT_DRY_RUN];
    o.usage = usage_line(*p.command, p.prog);
    return run_reset(o, p.prog.c_str());
}

constexpr Operand DIR_OPERAND{"DIR", "the game directory (default: here)"};
constexpr Operand DIRS_OPERAND{"DIR", "the game directories (default: here); of many, a line each", false,
                               true};
const char *const A_WORLD = "a game directory or a snapshot";

const Command COMMANDS[] = {
    {"lint",
     "check town lists, read by the init program's rules",
     {{"FILE", "the town lists, or - for standard input (default: MAP.LST here); of many, a line each", false,
       true, "[FILE... | -]"}},
     {{OPT_VALUES}},
     true,
     "",
     "",
     "",
     lint_run,
     ""},
    {"show",
     "print the towns of MAP.DAT and the posts of POST.DAT",
     {DIRS_OPERAND},
     {{OPT_TOWN}},
     true,
     "",
     "",
     "",
     show_run,
     ""},
    {"check",
     "check worlds against what sagebrush-init guarantees",
     {DIRS_OPERAND},
     {},
     true,
     "",
     "",
     "",
     check_run,
     ""},
    {"snapshot",
     "save the game files as they are now in one archive",
     {DIR_OPERAND},
     {{OPT_TO}, {OPT_KEEP}, {OPT_KEEP_DAYS}},
     false,
     "snapshot saves one DIR at most",
     "",
     "the snapshot was written, but its name could not be told",
     snapshot_run,
     ""},
    {"snapshots",
     "list the snapshots of the folder, oldest first, and which equals the world",
     {DIR_OPERAND},
     {{OPT_TO}},
     false,
     "snapshots lists the folder of one DIR at most",
     "",
     "",
     snapshots_run,
     ""},
    {"restore",
     "put the game files of a snapshot back, byte for byte",
     {{"ARCHIVE", "the snapshot, or latest: the newest of the folder", true, false, "ARCHIVE|latest"},
      DIR_OPERAND},
     {{OPT_TO, "where the present state is saved first, and latest found (default: DIR/snapshots)"},
      {OPT_DRY_RUN}},
     false,
     "restore takes one ARCHIVE and one DIR at most",
     "restore needs ARCHIVE, the snapshot to put back",
     "the restore was done, but what it restored could not be told",
     restore_run,
     ""},
    {"diff",
     "what differs between two worlds, directories or snapshots",
     {{"A", A_WORLD, true}, {"B", A_WORLD, true}},
     {},
     false,
     "diff compares two worlds, A and B",
     "diff needs A and B, the two worlds to compare (each a game directory or a snapshot)",
     "",
     diff_run,
     ""},
    // Its words are read by the reset's own dialect (reset_words below), which tells
    // more than one DIR as too_many says, alone.
    {"reset",
     "lint, snapshot, reset and check the world: a reset that can be undone",
     {DIR_OPERAND},
     {{OPT_TO}, {OPT_KEEP}, {OPT_KEEP_DAYS}, {OPT_DRY_RUN}},
     false,
     "one directory only",
     "",
     "",
     reset_run,
     "Lints the town list, snapshots the world (to SNAPDIR, by default DIR/snapshots;\n"
     "--keep N keeps the newest N there, --keep-days D those of the last D days; the\n"
     "newest is always kept), reads the snapshot back and compares it with the world,\n"
     "resets it with sagebrush-init, checks it. A world equal to the newest snapshot\n"
     "is not snapshotted again: that one is compared. --dry-run says what each step\n"
     "would do and writes nothing. --json: one JSON document. Started as root, it\n"
     "runs every step as the owner of DIR. Its lines are dated in UTC; with the\n"
     "journal as standard output they carry the journal's priorities instead.\n"
     "Exit codes: 0 done; 2 wrong argument or a program that cannot run; 3 town list;\n"
     "4 snapshot; 5 reset; 6 check. See sagebrush-reset(1).\n"},
};

const char *const LEVELS[] = {"note", "warning", "error"};

const Command *find_command(const std::string &w)
{
    for (const Command &c : COMMANDS)
        if (w == c.name)
            return &c;
    return nullptr;
}

// The options of the whole tool that a command takes, in the table's order.
std::vector<Takes> tool_options(const Command &c)
{
    std::vector<Takes> tool;
    for (int id = 0; id < OPTION_COUNT; id++)
        if (OPTIONS[id].scope == EVERY || (OPTIONS[id].scope == FINDINGS && c.findings))
            tool.push_back({static_cast<OptionId>(id)});
    return tool;
}

// Every option a command takes, the tool's own first (as the help lists them) or its
// own first (as the usage does).
std::vector<Takes> options_of(const Command &c, bool own_first)
{
    std::vector<Takes> tool = tool_options(c), all;
    if (!own_first)
        all = tool;
    for (const Takes &t : c.options)
        if (t.id != OPTION_COUNT)
            all.push_back(t);
    if (own_first)
        all.insert(all.end(), tool.begin(), tool.end());
    return all;
}

bool is_flag(const Option &o)
{
    return *o.value == '\0';
}

// Whether a word gives the option: a flag by its name alone, an option with a value
// by its name (the value the next word) or as NAME=VALUE.
bool names(const Option &o, std::string_view w)
{
    return w == o.name || (!is_flag(o) && w.starts_with(o.name) && w.size() > std::strlen(o.name) &&
                           w[std::strlen(o.name)] == '=');
}

// The option of the whole tool that a word gives, OPTION_COUNT when it gives none.
OptionId tool_option(std::string_view w)
{
    for (int id = 0; id < OPTION_COUNT; id++)
        if (OPTIONS[id].scope != OWN && names(OPTIONS[id], w))
            return static_cast<OptionId>(id);
    return OPTION_COUNT;
}

bool is_help(std::string_view w)
{
    return w == "--help" || w == "-h";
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

// What follows a command's name in the usage: its operands, then its options.
std::string synopsis(const Command &c)
{
    std::string s;
    for (const Operand &op : c.operands) {
        if (op.name == nullptr)
            continue;
        const std::string name = std::string(op.name) + (op.many ? "..." : "");
        s += (s.empty() ? "" : " ") + (op.shown != nullptr ? op.shown
                                       : op.required       ? name
                                                           : "[" + name + "]");
    }
    for (const Takes &t : options_of(c, true)) {
        const Option &o = OPTIONS[t.id];
        s += std::string(s.empty() ? "" : " ") + "[" + o.name + (is_flag(o) ? "" : " ") + o.value + "]";
    }
    return s;
}

// prog is the program and the command as they are run: "sagebrush-world reset".
std::string usage_line(const Command &c, const std::string &prog)
{
    return "usage: " + prog + " " + synopsis(c) + "\n";
}

std::string usage_text()
{
    std::string s;
    for (const Command &c : COMMANDS)
        s += std::string(s.empty() ? "usage: " : "       ") + PROG + " " + c.name + " " + synopsis(c) + "\n";
    return s + "       " + PROG + " --help | " + VERSION_WORD + "\n";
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
  show:  {"command":"show", "dir", "towns":[{"town", "MapValues":[6], "NameA", "NameB",
          "HasPost", "PostNo", "Spare", "Toss", "PostKind", "post": n or null}],
          "posts":[{"post", "town": n or null, "PostName", "PostValues":[3]}],
          "summary":{"towns", "posts", "tosses"}, "findings":[F...], "errors", ...}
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
          "element" (MapValues 1-6, PostValues 1-3), "a", "b", "bytes" (record 0 and a name's
          tail: [[from, to]...], offsets in the file)}]}]}
  lint, show, check of many: {"command", "files" (lint) or "worlds": [the document of
          each], "total":{"files" or "worlds", "passed", "failed", "unreadable", "errors",
          "warnings", "notes"}}
  snapshot, snapshots, restore, diff refused, or any command out of memory: {"command", "error"}.
  F:     {"severity":"error"|"warning"|"note", "code", "file", "message", and where they
          apply "line", "town", "element" (1-6; PostValues 1-3), "record", "field", "offset", "found",
          "expected", "value"}
  A wrong argument: {"command", "usage": the message, "errors":1}.
A name (file, dir, NameA, NameB, PostName, and a name that diff compares) that is not
UTF-8 holds each byte that is not as \xHH, and beside it NAME_bytes, e.g. "file_bytes",
holds its exact bytes as numbers. No control character is written raw: C0, DEL and
C1 are \u00XX.
)";

// What the run is: set before anything that may fail, and read when it ends, however
// it ends (out of memory too, so these are no strings that need memory). A reset read
// by its own dialect leaves current unset.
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
    if (is(CLI::ExitCodes::RequiredError) && current != nullptr && *current->needs != '\0')
        return current->needs;
    if (is(CLI::ExitCodes::ExtrasError) && current != nullptr) {
        std::vector<std::string> extra = app.remaining(true);
        std::string first = extra.empty() ? "" : extra[0];
        if (first.size() > 1 && first[0] == '-') // "-" alone is a name: standard input
            return std::string(current->name) + " has no option " + first;
        return std::string(current->too_many) + ": '" + first + "' is one too many";
    }
    if (current != nullptr && (is(CLI::ExitCodes::ArgumentMismatch) || is(CLI::ExitCodes::ConversionError))) {
        for (const Takes &t : options_of(*current, false)) {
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
    for (const char *l : LEVELS)
        if (s == l)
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
    current = find_command(w);
    if (current == nullptr) {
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
        if (id != OPTION_COUNT && OPTIONS[id].scope == FINDINGS && !current->findings)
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
    if (current != nullptr && misplaced(words))
        return usage_error(std::string(OPTIONS[OPT_FAIL_ON].name) + " is for " + command_list(true, " and ") +
                           ", the commands that tell findings: " + current->name + " tells none");

    CLI::App app{"The operator's view of a Sagebrush game directory: lint a town list, show a world, "
                 "check it; snapshot it, restore it, compare two worlds.",
                 PROG};
    app.set_version_flag(VERSION_WORD, std::string(PROG) + " " + SB_VERSION);
    app.require_subcommand(1, 1);
    app.footer(FOOTER);
    Parsed p;
    p.prog = PROG;
    // The checks have no names of their own: each option's help names its value.
    const CLI::Validator checks[] = {CLI::Validator(), CLI::Validator(not_empty, ""),
                                     CLI::Validator(a_town, ""), CLI::Validator(a_count, ""),
                                     CLI::Validator(a_level, "")};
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

// ---- the reset's words -----------------------------------------------------------------

// The value of a reset's option, given as "--opt VALUE" (the next word, whatever it
// is) or "--opt=VALUE"; "" when it is read, else what is wrong.
std::string reset_value(const std::vector<std::string> &words, size_t &i, const Option &opt,
                        std::string &value, bool &given)
{
    const std::string &word = words[i];
    if (given)
        return std::string(opt.name) + " is given more than once";
    given = true;
    if (word.size() > std::strlen(opt.name))
        value = word.substr(std::strlen(opt.name) + 1);
    else if (i + 1 < words.size())
        value = words[++i];
    else
        value.clear();
    if (value.empty())
        return std::string(opt.name) + (opt.check == A_COUNT ? " needs a number" : " needs a folder");
    long n = 0;
    if (opt.check == A_COUNT && !decimal_in(value, 1, KEEP_MAX, &n))
        return std::string(opt.name) + " wants a whole number from 1 to " + std::to_string(KEEP_MAX) + ": '" +
               value + "'";
    return "";
}

// The reset's words, read left to right, each fault told as soon as it is met, in the
// words of sagebrush-reset(1): older than the tool's, and kept for its scripts.
int reset_words(Parsed &p, const std::vector<std::string> &words)
{
    const Command &c = *p.command;
    auto bad = [&](const std::string &text) {
        return reset_refused(p.prog, usage_line(c, p.prog), text, json_asked);
    };
    std::vector<Takes> takes = options_of(c, true);
    bool given[OPTION_COUNT] = {}, have_dir = false;
    p.flag[OPT_JSON] = json_asked; // a --json taken as --to's value too, as the reset always read it
    for (size_t i = 0; i < words.size(); i++) {
        const std::string &word = words[i];
        const bool rest = word == "--";
        if (is_help(word)) {
            std::cout << usage_line(c, p.prog) << c.about;
            return RESET_DONE;
        }
        if (word == VERSION_WORD) {
            std::cout << p.prog.substr(0, p.prog.find(' ')) << " " << SB_VERSION << "\n";
            return RESET_DONE;
        }
        auto t = std::find_if(takes.begin(), takes.end(),
                              [&](const Takes &t) { return names(OPTIONS[t.id], word); });
        if (t != takes.end()) {
            const Option &opt = OPTIONS[t->id];
            std::string error;
            if (is_flag(opt))
                p.flag[t->id] = true;
            else if (!(error = reset_value(words, i, opt, p.value[t->id], given[t->id])).empty())
                return bad(error);
            continue;
        }
        // After --, the directory, even when it begins with a dash.
        if (rest && i + 2 < words.size())
            return bad(c.too_many);
        if (rest && i + 1 == words.size())
            break;
        const std::string &d = rest ? words[++i] : word;
        if (!rest && !d.empty() && d[0] == '-')
            return bad("unknown option: " + d);
        if (have_dir)
            return bad(c.too_many);
        if (d.empty())
            return bad("an empty directory name (is a variable unset?)");
        have_dir = true;
        p.one[0] = d;
    }
    return c.run(p);
}

// ---- the run -----------------------------------------------------------------------------

// Where the command stands among the words: the first that is no option (the value
// of an option of the tool's given in two words passed over); the end when none is.
size_t command_at(const std::vector<std::string> &words)
{
    for (size_t i = 0; i < words.size(); i++) {
        const std::string &w = words[i];
        const OptionId id = tool_option(w);
        if (id != OPTION_COUNT && !is_flag(OPTIONS[id]) && w == OPTIONS[id].name)
            i++;
        else if (w.empty() || w[0] != '-')
            return i;
    }
    return words.size();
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
        json_asked |= words[i] == OPTIONS[OPT_JSON].name;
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
    return reset_words(p, words);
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
