// The screen stand-in: PC attributes as SGR codes in the colours the terminal can show
// (platform/termcaps.h), text at the cursor, the clear; plain bytes when standard
// output is not a terminal. The product's entries of the host table behind plat_scr_*.
#include "platform/screen.h"

#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/decimal.h"
#include "platform/dosint.h"
#include "platform/termcaps.h"
#include "platform/terminal.h"

namespace
{

// The attribute asked for, and the one the terminal shows (none before the first SGR).
// The main flow's alone; the break vector writes from on_break only while the main
// flow stands inside a host call (terminal.cpp).
uint8_t cur = PLAT_ATTR_START;
uint8_t shown;
bool any_shown;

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
    term_escapes_sent();
    term_put(buf, n);
}

// Blanks in the current attribute over every cell of the window (80 x 25 when its size
// is not known), each row from its first column so that no wrap can scroll; the cursor
// home afterwards, which also drops the wrap pending after the last cell.
void paint_window()
{
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    int rows = 25, cols = 80;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    char blanks[256];
    memset(blanks, ' ', sizeof blanks);
    for (int r = 1; r <= rows; r++) {
        char go[16];
        size_t n = 0;
        go[n++] = '\x1b';
        go[n++] = '[';
        n += dec_put(go + n, static_cast<uint32_t>(r));
        go[n++] = ';';
        go[n++] = '1';
        go[n++] = 'H';
        term_put(go, n);
        for (int left = cols; left > 0; left -= static_cast<int>(sizeof blanks))
            term_put(blanks,
                     left < static_cast<int>(sizeof blanks) ? static_cast<size_t>(left) : sizeof blanks);
    }
    static const char home[] = "\x1b[H";
    term_put(home, sizeof home - 1);
}

} // namespace

void scr_write_host(const char *text, size_t len)
{
    if (len == 0)
        return;
    if (term_out_tty() && (!any_shown || cur != shown))
        show_attr();
    term_put(text, len);
}

void scr_attr_host(uint8_t attr)
{
    cur = attr;
}

void scr_clear_host()
{
    // A terminal that takes no escape sequence gets none, not even the clear.
    if (!term_out_tty() || term_caps().colour == COLOUR_NONE_AT_ALL)
        return;
    show_attr();
    static const char clear_home[] = "\x1b[2J\x1b[H";
    term_put(clear_home, sizeof clear_home - 1);
    // A terminal that clears in its own background, and is sent colours: the PC's clear
    // fills every cell with the attribute, so blanks are written over the whole window.
    if (!term_caps().bce && term_caps().colour != COLOUR_OFF)
        paint_window();
}
