// The screen and keyboard stand-ins over a Linux terminal: PC attributes as SGR codes,
// raw keys through the decoder, Ctrl-C and SIGINT as Ctrl-Break, and the terminal put
// back as it was on every way out, signals included. Keys are read only while the
// program waits for one; the rest stay in the terminal as type-ahead.
#include "platform/screen.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dosint.h"
#include "platform/keys.h"
#include "platform/termcaps.h"

namespace
{

constexpr uint8_t CTRL_C = 0x03;
// How long the rest of an escape sequence may take to arrive after its Esc.
constexpr int ESC_WAIT_MS = 50;

constexpr char SGR_RESET[] = "\x1b[0m";

bool inited;
bool in_tty;
bool out_tty;

// Written once by plat_init, then only read, also from the signal handlers.
struct termios saved_tio;
struct termios own_tio; // the modes the program runs the terminal in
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

// The attribute asked for, and the one the terminal shows (none before the first SGR).
uint8_t cur = 0x07;
uint8_t shown;
bool any_shown;

// Keys read and not yet decoded; the scan code owed after a 0. Kept shorter than the
// decoder's limit, so an over-long sequence is squeezed here and never cut in two.
// together[i]: byte i was already waiting when byte i - 1 was read, so the terminal
// sent the two at once.
uint8_t kbuf[KEY_SEQ_MAX - 1];
bool together[KEY_SEQ_MAX - 1];
size_t klen;
bool more_waiting; // the last byte read had another waiting behind it
int owed_scan = -1;
bool in_ended;

void write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return; // a screen that will not take output is not the program's failure
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Async-signal-safe: only tcsetattr and write.
void restore_terminal(int when)
{
    if (escapes_used)
        write_all(STDOUT_FILENO, SGR_RESET, sizeof SGR_RESET - 1);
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
    restore_terminal(TCSANOW);
    errno = saved_errno;
    // SA_RESETHAND has put back the default action; SA_NODEFER lets it act now.
    raise(sig);
}

// The whole attribute, foreground, background and blink, in the terminal's colour
// mode; nothing at all in a mode that sends no colour.
void show_attr()
{
    char buf[TERM_SGR_MAX];
    size_t n = term_sgr(term_caps().colour, cur, buf);
    shown = cur;
    any_shown = true;
    if (n == 0)
        return;
    escapes_used = 1;
    write_all(STDOUT_FILENO, buf, n);
}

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
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor, so this one: those below it are open by now.
        if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0)
            open("/", O_PATH);
    }
}

// Reads one byte of standard input, waiting at most timeout_ms (-1: until something
// comes), with the signal mask `mask` during the wait when one is given. One byte, so
// that nothing past the key being read is taken from whoever reads the terminal next.
// False when nothing came in time or a signal cut the wait short.
bool fill_keys(int timeout_ms, const sigset_t *mask = nullptr)
{
    if (in_ended || klen == sizeof kbuf)
        return false;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    struct timespec ts = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int r = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &ts, mask);
    if (r < 0) {
        if (errno != EINTR)
            in_ended = true;
        return false;
    }
    if (r == 0)
        return false;
    if (p.revents & POLLNVAL) {
        in_ended = true;
        return false;
    }
    // Counted before the read: a byte that comes after this look was not sent with
    // this one, even if it comes before the read returns.
    int waiting = 0;
    if (!in_tty || ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0)
        waiting = 0;
    ssize_t n = read(STDIN_FILENO, kbuf + klen, 1);
    if (n > 0) {
        together[klen] = klen > 0 && more_waiting;
        klen++;
        more_waiting = waiting > 1;
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN))
        in_ended = true; // end of input, or a terminal that has gone away
    return false;
}

// Waits until keys come or Ctrl-Break does. SIGINT is held off from the look at the
// flag until the wait itself, so that one arriving in between still wakes it.
void wait_keys()
{
    sigset_t intr, old;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    sigprocmask(SIG_BLOCK, &intr, &old);
    if (!break_flag)
        fill_keys(-1, &old);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void drop_keys(size_t n)
{
    memmove(kbuf, kbuf + n, klen - n);
    memmove(together, together + n, (klen - n) * sizeof together[0]);
    klen -= n;
}

// An Esc typed alone and a key typed after it are two keys, however soon the second
// comes: Alt comes from the terminal as the two at once. Only the start of a sequence
// (ESC [ or ESC O) may come in two pieces, as a slow line may cut it.
bool esc_alone()
{
    return klen >= 2 && kbuf[0] == 0x1B && !together[1] && kbuf[1] != '[' && kbuf[1] != 'O';
}

// The next key from the buffer, or -1 when the buffer holds no complete key yet
// (more_may_come) or nothing at all.
int next_key(bool more_may_come)
{
    while (klen > 0) {
        if (!in_tty) { // a pipe or file: the bytes are the keys
            uint8_t c = kbuf[0];
            drop_keys(1);
            return c == '\n' ? '\r' : c;
        }
        if (esc_alone()) {
            drop_keys(1);
            return 0x1B;
        }
        uint8_t out[2];
        size_t nout;
        size_t used = key_decode(kbuf, klen, more_may_come, out, &nout, term_caps().keys);
        if (used == 0)
            return -1;
        drop_keys(used);
        if (nout == 2) {
            owed_scan = out[1];
            return 0;
        }
        if (nout == 1)
            return out[0];
    }
    return -1;
}

} // namespace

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

void host_wait_begin()
{
    // Marked first: a break from here on is the handler's; one before it is seen here.
    in_host_wait = 1;
    if (break_flag)
        take_break(false);
}

void host_wait_end()
{
    in_host_wait = 0;
}

void plat_scr_write(const char *text, size_t len)
{
    if (len == 0)
        return;
    if (out_tty && (!any_shown || cur != shown))
        show_attr();
    write_all(STDOUT_FILENO, text, len);
}

void plat_scr_attr(uint8_t attr)
{
    cur = attr;
}

void plat_scr_clear()
{
    // A terminal that takes no escape sequence gets none, not even the clear.
    if (!out_tty || term_caps().colour == COLOUR_NONE_AT_ALL)
        return;
    show_attr();
    static const char clear_home[] = "\x1b[2J\x1b[H";
    write_all(STDOUT_FILENO, clear_home, sizeof clear_home - 1);
}

int plat_key_read()
{
    for (;;) {
        if (break_flag) {
            break_flag = 0;
            return PLAT_KEY_BREAK;
        }
        if (owed_scan >= 0) {
            int s = owed_scan;
            owed_scan = -1;
            return s;
        }
        int k = next_key(!in_ended);
        if (k == CTRL_C)
            return PLAT_KEY_BREAK;
        if (k >= 0)
            return k;
        if (klen > 0 && !in_ended) {
            if (klen == sizeof kbuf)
                klen = key_squeeze(kbuf, klen);
            // The start of a sequence: the rest comes at once, or it was Esc alone.
            if (!fill_keys(ESC_WAIT_MS) && !break_flag) {
                k = next_key(false);
                if (k == CTRL_C)
                    return PLAT_KEY_BREAK;
                if (k >= 0)
                    return k;
            }
            continue;
        }
        if (in_ended)
            return PLAT_KEY_EOF;
        wait_keys();
    }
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

void plat_key_flush()
{
    if (in_tty)
        tcflush(STDIN_FILENO, TCIFLUSH);
    klen = 0;
    more_waiting = false;
    owed_scan = -1;
}

void plat_exit(int code)
{
    final_restore = 1;
    restore_terminal(TCSADRAIN);
    if (ending_in_handler)
        _exit(code);
    std::exit(code);
}
