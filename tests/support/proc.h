// Runs the real program as a child process: in a fresh pseudo-terminal, or with
// standard input a pipe. For the end-to-end tests.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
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
    // pty runs: the steps taken; fewer than given when the program ended first, or
    // when what a step waited for never came before the timeout.
    size_t steps_taken = 0;
};

// One step of what the test does to the running program.
struct ProcStep {
    std::string keys = {}; // bytes to type (may be empty)
    int delay_ms = 0;      // wait this long before typing them
    int signal = 0;        // or: send this signal to the program instead
    // pty runs: type only once the program has read everything typed before (the
    // terminal's input queue is empty), so that these keys come in a read of their own.
    bool after_read = false;
    // pty runs: type (or signal) only once the output, past what the steps before
    // waited for, holds this text: the prompt, a line of the run, the shell's prompt.
    std::string wait_for = {};
    // pty runs: only once this holds of the program (polled; see sits_in and the rest).
    std::function<bool(pid_t)> until = {};
    // pty runs: only once the terminal is in one-key-at-a-time modes again (not the line
    // mode a shell puts back), and the program is not stopped.
    bool when_raw = false;
    // pty runs: first put the modes the terminal had before the run back on it, as a
    // job-control shell does for itself while the program is stopped.
    bool shell_modes = false;
    // pty runs: called once the step is taken, for a thread of the test that waits on it.
    std::function<void()> then = {};
};

// What a step may wait for, looked at once: the program sits in system call nr (a key
// wait is ppoll, a pause clock_nanosleep), or is stopped.
bool sits_in(pid_t pid, long nr);
bool sits_stopped(pid_t pid);
// The program sits in a read of the file at path (its descriptor names that file), not
// of the terminal or anything else.
bool sits_reading(pid_t pid, const std::string &path);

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
    // pty runs: the terminal's output is held from the start, as Ctrl-S holds it; these
    // keys are typed once the program has taken the terminal and sits in its first
    // screen write, which cannot go through, and then the output is let go.
    std::string typed_while_held;
    int rows = 25, cols = 80; // pty runs: the terminal's window size
};

// Waits up to 5 s for process (or thread) id to sit blocked in system call nr.
bool blocked_in(pid_t id, long nr);

// In a pseudo-terminal (80 x 25 unless told): the steps are taken in order, then the output is
// read until the program ends.
ProcResult run_pty(const ProcOptions &o, const std::vector<ProcStep> &steps);
// Standard input is a pipe holding `input`, then closed; stdout and stderr captured.
ProcResult run_pipe(const ProcOptions &o, const std::string &input);
