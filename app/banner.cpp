// The banner and the confirmation: nothing on disk is touched until the operator has
// answered Y, and N ends the program at once.
#include "app/banner.h"

#include <cstdint>
#include <string_view>

#include "console/con.h"
#include "console/txt.h"

namespace
{

// The key that ended the wait, upper-cased: Y or N.
uint8_t answer;

constexpr std::string_view RULE = "[=======================================================================]";
static_assert(RULE.size() == 73);

constexpr std::string_view PROMPT = "Do you wish to Re-Initialize (Y/N): ";
static_assert(PROMPT.size() == 36);

void line(std::string_view text)
{
    con_write(text);
    con_newline();
    io_check();
}

} // namespace

void show_banner()
{
    con_clear();

    con_color(LIGHT_CYAN);
    line("Sagebrush ][ v5.00, Beta Release / 100 Town Initialization Program");
    line("");
    con_color(LIGHT_GREEN);
    line(RULE);
    con_color(LIGHT_RED);
    line("This is a BETA copy, and may contain some bugs. The program has been");
    line("partially tested and seems to be stable. Report any bugs to the author");
    line("immediately - sysop@trading-post.invalid. Thanks for your help!");
    con_color(LIGHT_GREEN);
    line(RULE);
    line("");
    con_color(WHITE);
    line("Sagebrush ][ by the Sagebrush developers, 1990-2026; released 2026-12-20.");
    line("Sagebrush Trading Post BBS, (000) 555-0100, sysop@trading-post.invalid");
    line("");
    con_color(YELLOW);
    line("Built with a C++20 compiler for Linux terminals.");
    line("");

    answer = ' ';
    con_color(BROWN);
    // Only a key pressed once the question is there answers it: a command typed ahead
    // for the shell (the y of `cat PLAYERS.DAT`) must not empty the players. Dropped
    // before the prompt, so that no key typed after it can be lost.
    con_flush_keys();
    con_write(PROMPT);
    io_check();
    // Keys are not echoed: this colour shows only if Ctrl-Break ends the wait.
    con_color(LIGHT_CYAN);
    do {
        answer = ch_upcase(con_readkey());
    } while (answer != 'N' && answer != 'Y');

    con_color(LIGHT_RED);
    if (answer == 'Y') {
        line("yes");
        return;
    }
    line("no");
    prog_exit(EXIT_DONE);
}
