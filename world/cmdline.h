// The world tool's command line as tables: each command once (its operands, the
// options it takes, how it runs) and each option once. The usage lines, the list of
// commands, the tool's parser and help (world/main.cpp) and the reset's own reading of
// its words (here, in the older words of sagebrush-reset(1)) are all made from them.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "world/findings.h"

inline constexpr const char *PROG = "sagebrush-world";
inline constexpr const char *RESET_PROG = "sagebrush-reset"; // the link by which the tool is a reset
inline constexpr const char *VERSION_WORD = "--version";
inline constexpr long KEEP_MAX = 1000000;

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

// In the order of OptionId.
extern const Option OPTIONS[];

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

struct Command {
    const char *name;
    const char *help; // its line in --help
    Operand operands[2] = {};
    Takes options[4] = {};     // its own, in the usage's order; the tool's own come by their scope
    bool findings = false;     // it tells findings, so --fail-on is for it
    const char *too_many = ""; // told before "'X' is one too many"; "" when it takes any number
    const char *needs = "";    // told when an operand it must have is missing
    const char *done = "";     // when it succeeded but its output was lost: what was done
    int (*run)(const Parsed &) = nullptr;
    const char *about = ""; // a help in its own words, after its usage line (the reset's)
};

// A new command is one row here (and its runner beside the table).
extern const std::span<const Command> COMMANDS;

// A command line read: the command, its operands and the options given.
struct Parsed {
    const Command *command = nullptr;
    std::string prog;                // the program as its messages name it
    std::string one[2];              // the operands of a command that takes one of each
    std::vector<std::string> many;   // those of a command that takes any number
    std::string value[OPTION_COUNT]; // as given, checked; "" when not given
    bool flag[OPTION_COUNT] = {};
};

// What the run is: set before anything that may fail, and read when it ends, however
// it ends (out of memory too, so it holds no string that needs memory). A reset read
// by its own dialect leaves command unset.
struct Run {
    const Command *command = nullptr;
    bool json = false; // --json given before any "--": known before the words are parsed
};
extern Run the_run;

const Command *find_command(std::string_view name);
// The options of the whole tool that a command takes, in the table's order.
std::vector<Takes> tool_options(const Command &c);
// Every option a command takes, the tool's own first (as the help lists them) or its
// own first (as the usage does).
std::vector<Takes> options_of(const Command &c, bool own_first);
bool is_flag(const Option &o);
// The option of the whole tool that a word gives ("--json", "--fail-on" or
// "--fail-on=LEVEL"), OPTION_COUNT when it gives none.
OptionId tool_option(std::string_view w);
bool is_help(std::string_view w);
// The severity that a --fail-on level names; false, and *out as it was, when it names none.
bool level_named(std::string_view name, Severity *out);
// "lint, show, check, ... or reset", of every command or of those that tell findings.
std::string command_list(bool findings_only, const char *last = " or ");
// Every command's usage line, as a wrong command line is told.
std::string usage_text();
// A wrong command line, in the tool's own words: one line, the usage, exit 2; with
// --json, a JSON document too.
int usage_error(const std::string &text);

// Where the command stands among the words: the first that is no option (the value
// of an option of the tool's given in two words passed over); the end when none is.
size_t command_at(const std::vector<std::string> &words);
// The reset's words (p holds its command and name), read and run.
int reset_words(Parsed &p, const std::vector<std::string> &words, const char *version);
