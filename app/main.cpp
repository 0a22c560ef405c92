// The program entry: console start-up, the banner and its question, then the run.
#include "app/banner.h"
#include "app/towns.h"
#include "console/con.h"

int main()
{
    con_init();
    show_banner();
    // Two runs at once in one directory would write each other's files into a world
    // that no run made: the second waits for the first.
    con_lock_dir();
    init_towns();
}
