// Console services over the screen and keyboard stand-ins: the text attribute, Ctrl-Break
// (noticed at every screen write and key wait) and the one way out of the program.
#include "console/con.h"

#include "platform/decimal.h"
#include "platform/screen.h"

namespace
{

constexpr uint8_t START_ATTR = LIGHT_GREY; // on black, blink clear

uint8_t attr = START_ATTR;
// Until a colour is set the terminal's own colours stand in for the PC's grey on
// black, so the banner's clear leaves the operator's terminal looking like itself.
bool fg_default = true;
bool bg_default = true;

[[noreturn]] void ctrl_break()
{
    plat_key_flush();
    static const char msg[] = "^C\r\n";
    plat_scr_write(msg, sizeof msg - 1);
    prog_exit(EXIT_BREAK);
}

} // namespace

void con_init()
{
    plat_init();
    attr = START_ATTR;
    fg_default = true;
    bg_default = true;
    plat_scr_attr(attr, fg_default, bg_default);
}

void con_clear()
{
    plat_scr_clear();
}

void con_color(uint8_t c)
{
    uint8_t fg = c & 0x0F;
    uint8_t blink = c > 15 ? 0x80 : 0x00;
    attr = static_cast<uint8_t>((attr & 0x70) | blink | fg);
    fg_default = false;
    plat_scr_attr(attr, fg_default, bg_default);
}

void con_write(std::string_view text)
{
    if (plat_break_take())
        ctrl_break();
    plat_scr_write(text.data(), text.size());
}

void con_write_num(uint32_t n)
{
    char buf[DEC_DIGITS_MAX];
    con_write(std::string_view(buf, dec_put(buf, n)));
}

void con_newline()
{
    con_write("\r\n");
}

uint8_t con_readkey()
{
    int k = plat_key_read();
    // The end of standard input can bring no answer: end as Ctrl-Break does.
    if (k == PLAT_KEY_BREAK || k == PLAT_KEY_EOF)
        ctrl_break();
    return static_cast<uint8_t>(k);
}

uint8_t ch_upcase(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

void prog_exit(int code)
{
    plat_exit(code);
}
