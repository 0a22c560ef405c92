// What the program shows, in one place: its own texts, so that tests can say "this
// line, in colour 12" (lines.h reads the output back into lines).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// ---- the program's texts -------------------------------------------------------------

// One line of the banner. A line of free text (the credits, the contact address, the
// build) is known only by how it starts; the others are known whole.
struct BannerLine {
    std::string text;
    int colour; // its one colour; -2 for an empty line
    bool free_text;
};

// Made in place: prepending to a temporary draws a false -Wrestrict from g++ 12's Release build.
const std::string kBannerRule = [] {
    std::string rule(73, '=');
    rule.front() = '[';
    rule.back() = ']';
    return rule;
}();

// The 13 lines before the prompt. The sixth goes on with the contact address and ends
// with kBannerThanks.
const std::vector<BannerLine> kBanner = {
    {"Sagebrush ][ v5.00, Beta Release / 100 Town Initialization Program", 11, false},
    {"", -2, false},
    {kBannerRule, 10, false},
    {"This is a BETA copy, and may contain some bugs. The program has been", 12, false},
    {"partially tested and seems to be stable. Report any bugs to the author", 12, false},
    {"immediately - ", 12, true},
    {kBannerRule, 10, false},
    {"", -2, false},
    {"", 15, true}, // credits
    {"", 15, true}, // contact
    {"", -2, false},
    {"", 14, true}, // build
    {"", -2, false},
};
const std::string kBannerThanks = ". Thanks for your help!";

const std::string kPrompt = "Do you wish to Re-Initialize (Y/N): ";
const std::string kClosing = "Closing MAP.DAT, PLAYER.DAT, POST.DAT, DUSTY.DAT, and MAP.LST!";
const std::string kDone = "Init Completed Successfully!! Good Luck!";
// Right after the answer, when another run has the game directory.
const std::string kWaitLine = "Another run is at work in this directory: waiting for it to end.";

// The last line of a run that could not write every file, naming them ("MAP.DAT
// POST.DAT").
inline std::string failed_line(const std::string &files)
{
    return "Init Failed!! Incomplete: " + files;
}

// The line of a refused DOS call, without its line end.
inline std::string dos_error_line(const std::string &text, const std::string &file, const std::string &op)
{
    return " DOS error [" + text + "] on file [" + file + "] during [" + op + "]";
}

// The line of a failed text-file operation, without its line end. The location is the
// DOS function and the handle ("003D:FFFF"); left out, each of its digits is a '?'.
inline std::string runtime_error_line(int number, const std::string &at = "????:????")
{
    char n[8];
    snprintf(n, sizeof n, "%03d", number);
    return std::string("Runtime error ") + n + " at " + at + ".";
}
