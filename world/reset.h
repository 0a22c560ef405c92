// A reset that can be undone, in one process: lint the town list (an error stops it),
// snapshot the world, prove the snapshot against the world, run sagebrush-init in the
// directory answered Y, check what it made. Each step writes one dated line.
// sagebrush-reset is this tool under another name; `sagebrush-world reset` the same.
#pragma once
#include <string>

struct ResetOptions {
    std::string dir;     // "" for the current directory
    std::string snapdir; // "" for DIR/snapshots
    int keep = 0;        // 0: keep every snapshot
    bool json = false;
    std::string init;     // sagebrush-init by its full path; "" to find it beside this program
    int keep_days = 0;    // 0: no limit by age
    bool dry_run = false; // say what each step would do; write nothing, run nothing
    std::string usage;    // told under a wrong argument: the usage line of the command line
};

// The reset's exit codes, as sagebrush-reset(1) gives them.
constexpr int RESET_DONE = 0;
constexpr int RESET_USAGE = 2;    // a wrong argument, no such directory, a program that cannot run
constexpr int RESET_LIST = 3;     // the town list has an error or cannot be read: nothing touched
constexpr int RESET_SNAPSHOT = 4; // no snapshot that holds the world: nothing reset
constexpr int RESET_INIT = 5;     // sagebrush-init failed: the snapshot holds the world before
constexpr int RESET_CHECK = 6;    // the world it made fails the check

// The reset of checked options; prog names the program in its messages
// ("sagebrush-reset" or "sagebrush-world reset").
int run_reset(const ResetOptions &o, const char *prog);

// A reset refused before its first step: the line, the usage under it, RESET_USAGE;
// with json, a document too.
int reset_refused(const std::string &prog, const std::string &usage, const std::string &text, bool json);
