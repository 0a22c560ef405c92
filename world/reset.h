// A reset that can be undone, in one process: lint the town list (an error stops it),
// snapshot the world, prove the snapshot against the world, run sagebrush-init in the
// directory answered Y, check what it made. Each step writes one dated line.
#pragma once
#include <string>

struct ResetOptions {
    std::string dir;     // "" for the current directory
    std::string snapdir; // "" for DIR/snapshots
    int keep = 0;        // 0: keep every snapshot
    bool json = false;
};

// The reset's exit codes, as sagebrush-reset(1) gives them.
constexpr int RESET_DONE = 0;
constexpr int RESET_USAGE = 2;    // a wrong argument, no such directory, a program not found
constexpr int RESET_LIST = 3;     // the town list has an error or cannot be read: nothing touched
constexpr int RESET_SNAPSHOT = 4; // no snapshot that holds the world: nothing reset
constexpr int RESET_INIT = 5;     // sagebrush-init failed: the snapshot holds the world before
constexpr int RESET_CHECK = 6;    // the world it made fails the check

// argv0 is how the tool was started, to find sagebrush-init beside it.
int run_reset(const ResetOptions &o, const char *argv0);
