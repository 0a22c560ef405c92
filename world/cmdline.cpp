// The world tool's command line as tables, the usage and the messages made from them,
// and the reset's reading of its words: left to right, each fault told as it is met.
#include "world/cmdline.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "data/gamefiles.h"
#include "world/commands.h"
#include "world/diff.h"
#include "world/findings.h"
#include "world/jsontext.h"
#include "world/numbers.h"
#include "world/reset.h"
#include "world/restore.h"
#include "world/snapshot.h"
#include "world/termtext.h"

Run the_run;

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
static_assert(std::size(OPTIONS) == OPTION_COUNT, "a row for each OptionId");

namespace
{

OptionId id_of(const Option &o)
{
    return static_cast<OptionId>(&o - OPTIONS);
}

// Whether a word gives the option: a flag by its name alone, an option with a value
// by its name (the value the next word) or as NAME=VALUE.
bool names(const Option &o, std::string_view w)
{
    return w == o.name || (!is_flag(o) && w.starts_with(o.name) && w.size() > std::strlen(o.name) &&
                           w[std::strlen(o.name)] == '=');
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

// The value of a number option that its check has passed, 0 when it was not given.
long number_of(const std::string &s, long hi)
{
    long n = 0;
    return s.empty() || !decimal_in(s, 1, hi, &n) ? 0 : n;
}

Options run_options(const Parsed &p)
{
    Options o; // its fail_on the default, when --fail-on is not given
    o.json = p.flag[OPT_JSON];
    level_named(p.value[OPT_FAIL_ON], &o.fail_on);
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
    return run_lint(p.many, p.flag[OPT_VALUES], run_options(p));
}

int show_run(const Parsed &p)
{
    return run_show(p.many, static_cast<int>(number_of(p.value[OPT_TOWN], TOWN_COUNT)), run_options(p));
}

int check_run(const Parsed &p)
{
    return run_check(p.many, run_options(p));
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

const Command COMMAND_ROWS[] = {
    {.name = "lint",
     .help = "check town lists, read by the init program's rules",
     .operands = {{"FILE",
                   "the town lists, or - for standard input (default: MAP.LST here); of many, a line each",
                   false, true, "[FILE... | -]"}},
     .options = {{OPT_VALUES}},
     .findings = true,
     .run = lint_run},
    {.name = "show",
     .help = "print the towns of MAP.DAT and the posts of POST.DAT",
     .operands = {DIRS_OPERAND},
     .options = {{OPT_TOWN}},
     .findings = true,
     .run = show_run},
    {.name = "check",
     .help = "check worlds against what sagebrush-init guarantees",
     .operands = {DIRS_OPERAND},
     .findings = true,
     .run = check_run},
    {.name = "snapshot",
     .help = "save the game files as they are now in one archive",
     .operands = {DIR_OPERAND},
     .options = {{OPT_TO}, {OPT_KEEP}, {OPT_KEEP_DAYS}},
     .too_many = "snapshot saves one DIR at most",
     .done = "the snapshot was written, but its name could not be told",
     .run = snapshot_run},
    {.name = "snapshots",
     .help = "list the snapshots of the folder, oldest first, and which equals the world",
     .operands = {DIR_OPERAND},
     .options = {{OPT_TO}},
     .too_many = "snapshots lists the folder of one DIR at most",
     .run = snapshots_run},
    {.name = "restore",
     .help = "put the game files of a snapshot back, byte for byte",
     .operands = {{"ARCHIVE", "the snapshot, or latest: the newest of the folder", true, false,
                   "ARCHIVE|latest"},
                  DIR_OPERAND},
     .options = {{OPT_TO,
                  "where the present state is saved first, and latest found (default: DIR/snapshots)"},
                 {OPT_DRY_RUN}},
     .too_many = "restore takes one ARCHIVE and one DIR at most",
     .needs = "restore needs ARCHIVE, the snapshot to put back",
     .done = "the restore was done, but what it restored could not be told",
     .run = restore_run},
    {.name = "diff",
     .help = "what differs between two worlds, directories or snapshots",
     .operands = {{"A", A_WORLD, true}, {"B", A_WORLD, true}},
     .too_many = "diff compares two worlds, A and B",
     .needs = "diff needs A and B, the two worlds to compare (each a game directory or a snapshot)",
     .run = diff_run},
    // Read by the reset's own dialect (reset_words), which tells a second DIR with
    // too_many alone, and its help as about says.
    {.name = "reset",
     .help = "lint, snapshot, reset and check the world: a reset that can be undone",
     .operands = {DIR_OPERAND},
     .options = {{OPT_TO}, {OPT_KEEP}, {OPT_KEEP_DAYS}, {OPT_DRY_RUN}},
     .too_many = "one directory only",
     .run = reset_run,
     .about = "Lints the town list, snapshots the world (to SNAPDIR, by default DIR/snapshots;\n"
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

} // namespace

const std::span<const Command> COMMANDS{COMMAND_ROWS};

const Command *find_command(std::string_view w)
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
    for (const Option &o : OPTIONS)
        if (o.scope == EVERY || (o.scope == FINDINGS && c.findings))
            tool.push_back({id_of(o)});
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

OptionId tool_option(std::string_view w)
{
    for (const Option &o : OPTIONS)
        if (o.scope != OWN && names(o, w))
            return id_of(o);
    return OPTION_COUNT;
}

bool is_help(std::string_view w)
{
    return w == "--help" || w == "-h";
}

bool level_named(std::string_view name, Severity *out)
{
    const struct {
        const char *name;
        Severity severity;
    } levels[] = {{"note", SEV_NOTE}, {"warning", SEV_WARNING}, {"error", SEV_ERROR}};
    for (const auto &l : levels)
        if (name == l.name) {
            *out = l.severity;
            return true;
        }
    return false;
}

std::string command_list(bool findings_only, const char *last)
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
        s += std::string(s.empty() ? "usage: " : "       ") + PROG + " " + c.name + " " + synopsis(c) + "\n";
    return s + "       " + PROG + " --help | " + VERSION_WORD + "\n";
}

// A wrong command line, in the tool's own words: one line, the usage, exit 2; with
// --json, a JSON document too.
int usage_error(const std::string &text)
{
    std::cerr << PROG << ": " << term_safe(text) << "\n" << usage_text();
    if (the_run.json) {
        nlohmann::json j{{"command", the_run.command == nullptr ? nlohmann::json(nullptr)
                                                                : nlohmann::json(the_run.command->name)}};
        put_name(j, "usage", text);
        j["errors"] = 1;
        std::cout << json_text(j) << "\n";
    }
    return EXIT_TROUBLE;
}

// ---- the reset's words -----------------------------------------------------------------

// The reset's words, read left to right, each fault told as soon as it is met, in the
// words of sagebrush-reset(1): older than the tool's, and kept for its scripts.
int reset_words(Parsed &p, const std::vector<std::string> &words, const char *version)
{
    const Command &c = *p.command;
    auto bad = [&](const std::string &text) {
        return reset_refused(p.prog, usage_line(c, p.prog), text, the_run.json);
    };
    std::vector<Takes> takes = options_of(c, true);
    bool given[OPTION_COUNT] = {}, have_dir = false;
    p.flag[OPT_JSON] = the_run.json; // a --json taken as --to's value too, as the reset always read it
    for (size_t i = 0; i < words.size(); i++) {
        const std::string &word = words[i];
        const bool rest = word == "--";
        if (is_help(word)) {
            std::cout << usage_line(c, p.prog) << c.about;
            return RESET_DONE;
        }
        if (word == VERSION_WORD) {
            std::cout << p.prog.substr(0, p.prog.find(' ')) << " " << version << "\n";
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
