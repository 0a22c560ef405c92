// The keyboard stand-in: bytes from standard input into PC keys through the decoder
// (keys.cpp), a lone Esc told apart by a short wait, Ctrl-C as Ctrl-Break. Keys are
// read only while the program waits for one; the rest stay in the terminal as
// type-ahead. The product's entry of the host table behind plat_key_read.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dosint.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/termcaps.h"
#include "platform/terminal.h"

namespace
{

// How long the rest of an escape sequence may take to arrive after its Esc.
constexpr int ESC_WAIT_MS = 50;

// Keys read and not yet decoded. Shorter than the longest sequence the decoder waits
// on, so that a full buffer is squeezed here, and the rest of an over-long sequence
// still swallowed when it comes, before the decoder would give up and cut it in two;
// longer than what squeezing leaves, so that squeezing makes room.
constexpr size_t KEY_BUF_SIZE = KEY_SEQ_MAX - 1;
static_assert(KEY_BUF_SIZE < KEY_SEQ_MAX, "a full key buffer must be squeezed before the decoder gives up");
static_assert(KEY_BUF_SIZE > KEY_SQUEEZED_MAX, "squeezing a full key buffer must make room");

// The main flow's alone; the break vector empties it from on_break only while the
// main flow stands inside a host call (terminal.cpp).
// together[i]: byte i was already waiting when byte i - 1 was read, so the terminal
// sent the two at once.
uint8_t kbuf[KEY_BUF_SIZE];
bool together[KEY_BUF_SIZE];
size_t klen;
bool more_waiting;  // the last byte read had another waiting behind it
int owed_scan = -1; // the scan code owed after a 0
bool in_ended;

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
    if (!term_in_tty() || ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0)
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
    if (!term_break_pending())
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
        if (!term_in_tty()) { // a pipe or file: the bytes are the keys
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

int key_read_host()
{
    // The question is on the screen before the wait for its answer.
    term_flush();
    for (;;) {
        if (plat_break_take())
            return PLAT_KEY_BREAK;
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
            if (!fill_keys(ESC_WAIT_MS) && !term_break_pending()) {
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

void plat_key_flush()
{
    // What is written so far is drawn first: a key typed while it is on its way is typed
    // before what follows, and goes with the rest. Keys from a pipe or a file are not
    // typed, and none is thrown away.
    if (term_in_tty()) {
        term_flush();
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
    klen = 0;
    more_waiting = false;
    owed_scan = -1;
}
