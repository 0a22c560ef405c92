// Runs the real program as a child process: in a fresh pseudo-terminal, or with
// standard input a pipe. For the end-to-end tests.
#pragma once
#include <string>
#include <vector>

struct ProcResult {
    std::string out;     // everything the program wrote (the terminal's output, or stdout)
    std::string err;     // pipe runs with stderr_apart: its standard error
    int exit_code = -1;  // when it exited
    int term_signal = 0; // when a signal ended it
    bool timed_out = false;
    bool termios_same = true; // pty runs: the terminal's modes after equal those before
    std::string typeahead;    // pty runs: typed keys still waiting to be read afterwards
    double cpu_seconds = 0;   // user and system time the program used
};

// One step of what the test does to the running program.
struct ProcStep {
    std::string keys; // bytes to type (may be empty)
    int delay_ms = 0; // wait this long before typing them
    int signal = 0;   // or: send this signal to the program instead
    // pty runs: type only once the program has read everything typed before (the
    // terminal's input queue is empty), so that these keys come in a read of their own.
    bool after_read = false;
};

struct ProcOptions {
    std::string dir;               // working directory
    std::vector<std::string> env;  // extra NAME=VALUE entries (TERM=xterm unless one names TERM)
    std::string preload;           // a library for LD_PRELOAD, or empty
    long nofile = -1;              // RLIMIT_NOFILE for the child, or -1
    long fsize = -1;               // RLIMIT_FSIZE in bytes for the child, or -1
    bool no_core = false;          // RLIMIT_CORE 0: a signal that dumps core leaves none
    int timeout_ms = 60000;        // killed after this long
    std::string program;           // default: the program under test (its dynamically
                                   // linked twin when a library is preloaded)
    std::vector<std::string> args; // the arguments after the program's name
    bool stderr_apart = false;     // pipe runs: standard error to err, not with stdout
    int uid = -1;                  // run as this user (and its group), or -1
    std::string wait_for;          // pty runs: the steps begin once the output holds this
    std::string typed_first;       // pty runs: typed before the program starts, as type-ahead
};

// In a pseudo-terminal of 80 x 25: the steps are taken in order, then the output is
// read until the program ends.
ProcResult run_pty(const ProcOptions &o, const std::vector<ProcStep> &steps);
// Standard input is a pipe holding `input`, then closed; stdout and stderr captured.
ProcResult run_pipe(const ProcOptions &o, const std::string &input);
