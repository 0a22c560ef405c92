// The terminal itself: its modes, the signal handlers, Ctrl-C and SIGINT as
// Ctrl-Break, the buffer the screen's output collects in, and the terminal put back as
// it was on every way out, signals included. The screen (screen.cpp) and the keyboard
// (keyboard.cpp) work over what this sets up.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dosint.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace
{

constexpr char SGR_RESET[] = "\x1b[0m";

// ---- the state, and which signal handler may touch what -------------------------------
//
// on_break (SIGINT)      sets break_flag; reads in_host_wait. Inside a host wait it
//                        takes the break itself (take_break): clears in_host_wait and
//                        break_flag, sets ending_in_handler, calls break_vector and
//                        goes out as on_fatal does, through plat_exit.
// on_continue (SIGCONT)  reads tio_saved, final_restore and own_tio.
// on_fatal (the rest)    sets final_restore; reads escapes_used, tio_saved, saved_tio;
//                        sends the screen's buffer unless held.busy.
//
// A variable that a handler touches and the main flow writes is volatile sig_atomic_t.
// saved_tio and own_tio are whole before tio_saved is set and never change after, so a
// handler that sees tio_saved sees them whole. break_vector is set at start-up, before
// any host call can wait, so on_break never sees it change. The break vector, run from
// on_break only while the main flow stands inside a host call, flushes the keyboard
// and writes to the screen: their state (keyboard.cpp, screen.cpp) is the main flow's,
// which is not using it then; the same holds for the screen's buffer, which the main
// flow sends before it enters a call that may wait, and only adds to otherwise.
// held.busy is set while the main flow changes the buffer: a fatal signal then ends the
// program without it, rather than send a part of it or send it twice. inited, in_tty
// and out_tty are the main flow's alone.

bool inited;
bool in_tty;
bool out_tty;

struct termios saved_tio; // the operator's modes, put back on the way out
struct termios own_tio;   // the modes the program runs the terminal in
volatile sig_atomic_t tio_saved;
volatile sig_atomic_t escapes_used;
volatile sig_atomic_t break_flag;
// Set while a host call that may wait is under way: a Ctrl-Break is then taken in
// the handler itself, since the call would not come back to a screen write.
volatile sig_atomic_t in_host_wait;
// Set when the break is taken in the handler: the way out must be async-signal-safe.
volatile sig_atomic_t ending_in_handler;
// Set before the terminal is put back for good: from then on nothing takes it again.
volatile sig_atomic_t final_restore;
void (*break_vector)();

// The screen's output, held until the program may wait or ends (term_flush): a screen of
// lines is one write, not one per piece of text. Large enough for the banner and a clear.
// The counts beside the bytes, so that a short screen costs the process one new page.
struct Held {
    size_t len;
    volatile sig_atomic_t busy;
    char buf[8192];
};
Held held;

// Writes all of p to standard output, going on after a signal. A screen that will not
// take output is not the program's failure: what it refuses is dropped.
// Async-signal-safe.
void write_out(const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The buffer out from a way out, in a handler or not: not while the main flow is
// changing it. Async-signal-safe.
void flush_at_end()
{
    if (held.busy || held.len == 0)
        return;
    write_out(held.buf, held.len);
    held.len = 0;
}

// ---- putting the terminal back, and the handlers ---------------------------------------

// Async-signal-safe: only tcsetattr and write.
void restore_terminal(int when)
{
    if (escapes_used)
        write_out(SGR_RESET, sizeof SGR_RESET - 1);
    if (tio_saved)
        tcsetattr(STDIN_FILENO, when, &saved_tio);
}

// Ends the program as Ctrl-Break does, through the console's handler when it has one.
[[noreturn]] void take_break(bool in_handler)
{
    in_host_wait = 0;
    break_flag = 0;
    if (in_handler)
        ending_in_handler = 1;
    if (break_vector)
        break_vector();
    plat_exit(255);
}

void on_break(int)
{
    break_flag = 1;
    // The program stands still inside the host call, between two whole steps of its
    // own, so the screen's state is whole for the console's break handler.
    if (in_host_wait)
        take_break(true);
}

// A job-control shell that gets the terminal back from a stopped program puts its own
// modes on it, and leaves them there when the program goes on: take ours again.
// From the background this stops the program (SIGTTOU) until it is in front.
// Once the final restore has begun, the operator's modes stay.
void on_continue(int)
{
    int saved_errno = errno;
    if (tio_saved && !final_restore)
        tcsetattr(STDIN_FILENO, TCSANOW, &own_tio);
    errno = saved_errno;
}

void on_fatal(int sig)
{
    int saved_errno = errno;
    final_restore = 1;
    flush_at_end();
    restore_terminal(TCSANOW);
    errno = saved_errno;
    // SA_RESETHAND has put back the default action; SA_NODEFER lets it act now.
    raise(sig);
}

// ---- taking the terminal over ------------------------------------------------------------

void set_raw()
{
    if (tcgetattr(STDIN_FILENO, &saved_tio) != 0)
        return;
    own_tio = saved_tio; // whole before a handler may use it
    tio_saved = 1;
    struct termios raw = saved_tio;
    raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    // ICRNL stays as it was: a CR typed during the run is turned into the line end as it
    // arrives, so that the shell, or a read after the program, gets Enter as Enter. At
    // the prompt CR and LF are both Enter.
    raw.c_iflag &= ~IXON;
    // Ctrl-C, and it alone, is a signal: noticed whenever it is typed, however many
    // keys wait before it, without the program reading them, so that keys typed
    // while no key is asked for stay for whoever reads the terminal next. NOFLSH: the
    // keyboard is emptied by Ctrl-Break itself, and output not yet shown is kept.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = CTRL_C;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    own_tio = raw;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void install_handlers()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_break;
    sa.sa_flags = 0; // no SA_RESTART: a wait for a key must wake up
    sigaction(SIGINT, &sa, nullptr);

    // A host limit must not end the run halfway through the game's files: the call
    // fails instead. Screen output never fails, so output to a reader that has gone
    // away is just dropped; a write past the file-size limit is cut short, which
    // the file layers take as a full disk.
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    sigaction(SIGXFSZ, &sa, nullptr);

    sa.sa_handler = on_continue;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &sa, nullptr);

    // Every other signal whose default ends the process still ends it, but with the
    // terminal put back first. Stops (SIGTSTP, and SIGTTIN and SIGTTOU of a run in
    // the background) keep their default: the run goes on once it is let.
    sa.sa_handler = on_fatal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    const int fatal[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,   SIGBUS,  SIGFPE,    SIGILL,
                         SIGABRT, SIGSYS,  SIGTRAP, SIGXCPU,   SIGALRM, SIGVTALRM, SIGPROF,
                         SIGUSR1, SIGUSR2, SIGPWR,  SIGSTKFLT, SIGIO};
    for (int s : fatal)
        sigaction(s, &sa, nullptr);
}

// A standard stream closed at start would be taken by the first file the run opens,
// and the screen's lines would go into that file: each one closed gets the null
// device in its place (or, with none, a descriptor that can neither read nor write).
void hold_standard_streams()
{
    // One look at the three: a poll that does not wait tells a closed one (POLLNVAL),
    // and the usual case, all three open, takes one host call, not three. A descriptor
    // that poll does not see (one opened only as a path) is asked again by itself.
    struct pollfd p[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    bool looked = poll(p, 3, 0) >= 0;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (looked && !(p[fd].revents & POLLNVAL))
            continue;
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor, so this one: those below it are open by now.
        if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0)
            open("/", O_PATH);
    }
}

} // namespace

// ---- what the screen and the keyboard use (terminal.h) -----------------------------------

bool term_in_tty()
{
    return in_tty;
}

bool term_out_tty()
{
    return out_tty;
}

void term_put(const char *p, size_t n)
{
    held.busy = 1;
    if (held.len + n > sizeof held.buf) {
        write_out(held.buf, held.len);
        held.len = 0;
    }
    if (n > sizeof held.buf) {
        write_out(p, n);
    } else {
        memcpy(held.buf + held.len, p, n);
        held.len += n;
    }
    held.busy = 0;
}

void term_flush()
{
    if (held.len == 0)
        return;
    held.busy = 1;
    write_out(held.buf, held.len);
    held.len = 0;
    held.busy = 0;
}

void term_escapes_sent()
{
    escapes_used = 1;
}

bool term_break_pending()
{
    return break_flag != 0;
}

// ---- the platform's own entries (screen.h, dosint.h) --------------------------------------

void plat_init()
{
    if (inited)
        return;
    inited = true;
    // First of all, so that the program's own rules hold from its first screen write.
    install_handlers();
    hold_standard_streams();
    in_tty = isatty(STDIN_FILENO);
    out_tty = isatty(STDOUT_FILENO);
    if (in_tty)
        set_raw();
}

void plat_break_vector(void (*handler)())
{
    break_vector = handler;
}

void host_wait_begin(bool may_wait)
{
    // The screen first when the call may wait: the operator is to see what came before
    // it meanwhile. A call that cannot wait leaves the buffer be; the break vector may
    // add to it from on_break, since the main flow is not changing it then.
    if (may_wait)
        term_flush();
    // Marked first: a break from here on is the handler's; one before it is seen here.
    in_host_wait = 1;
    if (break_flag)
        take_break(false);
}

void host_wait_end()
{
    in_host_wait = 0;
}

bool plat_break_take()
{
    // A typed Ctrl-C arrives as SIGINT too: nothing needs reading here.
    if (break_flag) {
        break_flag = 0;
        return true;
    }
    return false;
}

void plat_exit(int code)
{
    final_restore = 1;
    flush_at_end();
    restore_terminal(TCSADRAIN);
    if (ending_in_handler)
        _exit(code);
    std::exit(code);
}
