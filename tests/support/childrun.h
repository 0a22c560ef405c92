// Runs a piece of the product in a forked child of the test program, for tests that
// drive the real libraries whole under the platform hooks (the generation run ends its
// process itself): the child's standard output and the DOS calls it made come back.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/test/hooks.h"

struct ChildRun {
    std::string out;             // everything the child wrote to standard output
    int exit_code = -1;          // when it exited
    int term_signal = 0;         // when a signal ended it
    bool timed_out = false;      // killed after the time allowed
    std::vector<HookCall> calls; // its INT 21h calls, as the platform logged them
};

// In the child: the hooks reset (so the log starts empty), dir the current directory,
// standard input /dev/null, standard output a pipe; then body, which sets its hooks
// and ends the process as the program does. The call log comes back when the child
// ends through exit(); body returning counts as exit code 0.
ChildRun run_in_child(const std::string &dir, const std::function<void()> &body, int timeout_ms = 60000);
