// The screen stand-in: PC attributes as SGR codes in the colours the terminal can show
// (platform/termcaps.h), text at the cursor, the clear; plain bytes when standard
// output is not a terminal. The product's entries of the host table behind plat_scr_*.
#include "platform/screen.h"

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
    term_write_all(buf, n);
}

} // namespace

void scr_write_host(const char *text, size_t len)
{
    if (len == 0)
        return;
    if (term_out_tty() && (!any_shown || cur != shown))
        show_attr();
    term_write_all(text, len);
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
    term_write_all(clear_home, sizeof clear_home - 1);
}
