// Console services over the screen and keyboard stand-ins: the text attribute, Ctrl-Break
// (noticed at every screen write and key wait) and the one way out of the program.
#include "console/con.h"

#include "platform/decimal.h"
#include "platform/dirlock.h"
#include "platform/screen.h"

namespace
{

constexpr uint8_t START_ATTR = LIGHT_GREY; // on black, blink clear

uint8_t attr = START_ATTR;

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
    plat_break_vector(ctrl_break);
    // The PC's own start: light grey on black, whatever the terminal's colours are, so
    // that the clear and every line stand on black as the colours were chosen for.
    attr = START_ATTR;
    plat_scr_attr(attr);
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
    plat_scr_attr(attr);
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

void con_flush_keys()
{
    plat_key_flush();
}

uint8_t ch_upcase(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

void con_lock_dir()
{
    if (plat_dir_lock(false) != PLAT_DIR_BUSY)
        return;
    con_write("Another run is at work in this directory: waiting for it to end.");
    con_newline();
    plat_dir_lock(true);
}

void prog_exit(int code)
{
    plat_exit(code);
}
