// The program entry: console start-up, the banner and its question, then the run.
#include "app/banner.h"
#include "app/towns.h"
#include "console/con.h"

int main()
{
    con_init();
    show_banner();
    init_towns();
}
