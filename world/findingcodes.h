// Every kind of finding the tool tells, in one table: its code (for scripts), its
// severity, what it means and whether it makes the exit status 2. The build makes the
// manual page's list of findings and the JSON schema's codes from it
// (world/gen/findingtable.cpp): a new kind is its code in the enum and its row here.
#pragma once
#include <cstdint>
#include <string_view>

enum Severity : uint8_t { SEV_NOTE = 0, SEV_WARNING = 1, SEV_ERROR = 2 };

// In the table's order.
enum FindingCode : uint8_t {
    F_UNREADABLE,
    F_MISSING,
    F_CUT_RESTORE,
    F_SIZE,
    F_CONTENT,
    F_NAME,
    F_HAS_POST,
    F_POST_KIND,
    F_TOSS,
    F_POST_NO,
    F_POST_VALUE,
    F_MAP_VALUES,
    F_LIST_LINT,
    F_NO_LIST,
    F_PLAYERS_SIZE,
    F_NO_TOWN,
    F_LF_LINE_ENDS,
    F_CR_CR_LF,
    F_SHORT,
    F_CTRL_Z,
    F_AFTER_600,
    F_NO_DIGIT,
    F_DROPPED,
    F_TOO_LARGE,
    F_WRAPS,
    F_LONG_LINE,
    F_CODE_COUNT // no kind: what finding_code_named gives a name of none
};

struct FindingKind {
    FindingCode code;
    const char *name;
    Severity severity;
    bool trouble;         // the command could not read what it needs: exit status 2
    const char *commands; // the commands that tell it, as the manual page names them
    const char *meaning;  // one sentence for the manual page, in its plain text
};

inline constexpr FindingKind FINDING_KINDS[] = {
    {F_UNREADABLE, "unreadable", SEV_ERROR, true, "lint, show, check",
     "A file could not be read or is not a regular file, or the directory is not there or cannot be read; "
     "for lint and show, a file they need that is not there is unreadable too."},
    {F_MISSING, "missing", SEV_ERROR, false, "check",
     "A game file that a run of sagebrush-init writes is not in the directory."},
    {F_CUT_RESTORE, "cut-restore", SEV_ERROR, false, "check",
     "A restore was cut short: some files may be the archive's and some not, until it is run again."},
    {F_SIZE, "size", SEV_ERROR, false, "show, check",
     "A record file or DUSTY.DAT has the wrong size for the world."},
    {F_CONTENT, "content", SEV_ERROR, false, "check", "DUSTY.DAT holds other bytes than the run writes."},
    {F_NAME, "name", SEV_ERROR, false, "check",
     "A town's NameA or NameB, or a post's PostName, is not the name the run stores."},
    {F_HAS_POST, "has-post", SEV_ERROR, false, "check", "A town's HasPost is neither 0 nor 1."},
    {F_POST_KIND, "post-kind", SEV_ERROR, false, "check",
     "A town with a post has a PostKind of neither 1 nor 2."},
    {F_TOSS, "toss", SEV_ERROR, false, "check", "A town's Toss is neither 0 nor 1."},
    {F_POST_NO, "post-no", SEV_ERROR, false, "check",
     "A town's PostNo breaks the run of post numbers 1 to P in town order."},
    {F_POST_VALUE, "post-value", SEV_ERROR, false, "check", "A post's PostValues element is not 1 to 30000."},
    {F_MAP_VALUES, "map-values", SEV_ERROR, false, "check",
     "A town's MapValues element is not the value MAP.LST gives it: the list or the world changed."},
    {F_LIST_LINT, "list-lint", SEV_NOTE, false, "check",
     "lint finds errors or warnings in MAP.LST, which the world agrees with."},
    {F_NO_LIST, "no-list", SEV_NOTE, false, "check",
     "MAP.LST is not there, so the towns' six values are not checked."},
    {F_PLAYERS_SIZE, "players-size", SEV_NOTE, false, "check",
     "The size of PLAYERS.DAT, which a reset empties and the game fills in play."},
    {F_NO_TOWN, "no-town", SEV_ERROR, false, "show", "The town that --town asks for is not in MAP.DAT."},
    {F_LF_LINE_ENDS, "lf-line-ends", SEV_ERROR, false, "lint",
     "Line ends are LF alone, which end no line for the init program."},
    {F_CR_CR_LF, "cr-cr-lf", SEV_ERROR, false, "lint",
     "Line ends are CR CR LF, as in a list converted twice: every later line gives the wrong element."},
    {F_SHORT, "short", SEV_WARNING, false, "lint", "The list has fewer than 600 lines: the rest are zeros."},
    {F_CTRL_Z, "ctrl-z", SEV_WARNING, false, "lint", "A Ctrl-Z ends the text before its bytes do."},
    {F_AFTER_600, "after-600", SEV_NOTE, false, "lint", "Lines after the 600th are never read."},
    {F_NO_DIGIT, "no-digit", SEV_NOTE, false, "lint", "A line has no digit: its value is 0."},
    {F_DROPPED, "dropped", SEV_WARNING, false, "lint",
     "Signs, decimal points or other characters among a line's digits are dropped."},
    {F_TOO_LARGE, "too-large", SEV_WARNING, false, "lint",
     "A line's number is above 2,147,483,647: stored as 0."},
    {F_WRAPS, "wraps", SEV_WARNING, false, "lint",
     "A line's number is above 32,767: what is stored wraps around."},
    {F_LONG_LINE, "long-line", SEV_WARNING, false, "lint",
     "A line is longer than 255 characters, and has digits after the 255th, which are never read."},
};

constexpr const FindingKind &finding_kind(FindingCode c)
{
    return FINDING_KINDS[c];
}

// The kind of the code a script sees, for tables that name kinds by their codes;
// F_CODE_COUNT when no kind has it.
constexpr FindingCode finding_code_named(std::string_view name)
{
    for (const FindingKind &k : FINDING_KINDS)
        if (name == k.name)
            return k.code;
    return F_CODE_COUNT;
}

// Each kind at its code's place, and no code given twice, so a script's code names one kind.
consteval bool finding_kinds_well_formed()
{
    constexpr size_t n = sizeof FINDING_KINDS / sizeof FINDING_KINDS[0];
    for (size_t i = 0; i < n; i++) {
        if (FINDING_KINDS[i].code != i)
            return false;
        for (size_t k = 0; k < i; k++)
            if (std::string_view(FINDING_KINDS[i].name) == FINDING_KINDS[k].name)
                return false;
    }
    return n == F_CODE_COUNT;
}
static_assert(finding_kinds_well_formed());
