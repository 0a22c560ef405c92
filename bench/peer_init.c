/* The peer of the init's benchmark: the least C program that writes the files a Y run
 * writes, from the same town list, with the same clock-reseeded draws. No terminal
 * modes, no signal handlers, no DOS layer, no retries, no error lines: what is left is
 * the floor that the init is measured against. Linked statically, as the init is.
 * Its screen is one write before the key wait and one at the end. */
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { TOWNS = 100, LINES = 6, TOWN_SIZE = 85, POST_SIZE = 45, WINDOW = 50 };

static const char banner[] =
    "Sagebrush ][ v5.00, Beta Release / 100 Town Initialization Program\r\n\r\n"
    "[=======================================================================]\r\n"
    "This is a BETA copy, and may contain some bugs. The program has been\r\n"
    "partially tested and seems to be stable. Report any bugs to the author\r\n"
    "immediately - sysop@trading-post.invalid. Thanks for your help!\r\n"
    "[=======================================================================]\r\n\r\n"
    "Sagebrush ][ by the Sagebrush developers, 1990-2026; released 2026-12-20.\r\n"
    "Sagebrush Trading Post BBS, (000) 555-0100, sysop@trading-post.invalid\r\n\r\n"
    "Built with a C++20 compiler for Linux terminals.\r\n\r\n"
    "Do you wish to Re-Initialize (Y/N): ";
static const char ending[] = "yes\r\n\r\nClosing MAP.DAT, PLAYER.DAT, POST.DAT, DUSTY.DAT, and MAP.LST!\r\n"
                             "Init Completed Successfully!! Good Luck!\r\n";

static char list[1 << 16];
static size_t list_len, list_pos;
static unsigned char map[TOWNS + 1][TOWN_SIZE];
static unsigned char post[TOWNS + 1][POST_SIZE];
static uint32_t seed;

/* The time of day as DOS gives it, the local time converted once a second. */
static void reseed(void)
{
    static time_t at = -1;
    static struct tm lt;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != at) {
        localtime_r(&ts.tv_sec, &lt);
        at = ts.tv_sec;
    }
    uint32_t sec = lt.tm_sec > 59 ? 59 : (uint32_t)lt.tm_sec;
    uint32_t cx = (uint32_t)lt.tm_hour << 8 | (uint32_t)lt.tm_min;
    uint32_t dx = sec << 8 | (uint32_t)(ts.tv_nsec / 10000000);
    seed = dx << 16 | cx;
}

static int range(int lo, int hi)
{
    reseed();
    seed = seed * 134775813u + 1u;
    return lo + (int)((seed >> 16) % (uint32_t)(hi - lo + 1));
}

/* The next line's digits as one number, its low 16 bits; a CR or CR LF ends a line. */
static int16_t line_value(void)
{
    int64_t v = 0;
    int over = 0;
    while (list_pos < list_len && list[list_pos] != '\r' && list[list_pos] != 0x1A) {
        char c = list[list_pos++];
        if (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            if (v > 2147483647)
                over = 1, v = 0;
        }
    }
    if (list_pos < list_len && list[list_pos] == '\r' && ++list_pos < list_len && list[list_pos] == '\n')
        list_pos++;
    return (int16_t)(uint16_t)(over ? 0 : v);
}

static void put_name(unsigned char *at, const char *s)
{
    at[0] = (unsigned char)strlen(s);
    memcpy(at + 1, s, at[0]);
}

static void write_records(int fd, unsigned char *recs, int size, int count)
{
    for (int first = 1; first <= count; first += WINDOW) {
        int n = count - first + 1 < WINDOW ? count - first + 1 : WINDOW;
        if (pwrite(fd, recs + first * size, (size_t)(n * size), (off_t)first * size) < 0)
            _exit(1);
    }
}

int main(void)
{
    char key;
    if (write(1, banner, sizeof banner - 1) < 0 || read(0, &key, 1) != 1 || (key | 0x20) != 'y')
        return 0;

    int fd = open("DUSTY.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, "50000\r\n", 7) != 7)
        return 1;
    close(fd);
    close(open("PLAYERS.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0666));

    fd = open("MAP.LST", O_RDONLY);
    if (fd < 0)
        return 2;
    for (ssize_t n; list_len < sizeof list && (n = read(fd, list + list_len, sizeof list - list_len)) > 0;)
        list_len += (size_t)n;
    close(fd);

    int posts = 0, post_kind = 0, post_no = 0;
    for (int t = 1; t <= TOWNS; t++) {
        unsigned char *r = map[t];
        for (int k = 0; k < LINES; k++) {
            int16_t v = line_value();
            memcpy(r + 2 * k, &v, 2);
        }
        put_name(r + 12, "Unknown");
        put_name(r + 45, "Dusty The Kid");
        r[78] = 0;
        if (range(1, 15) <= 3) {
            post_kind = range(1, 2);
            post_no = ++posts;
            r[78] = 1;
            put_name(post[posts], "Unknown");
            for (int k = 0; k < 3; k++) {
                int32_t v = range(1, 30000);
                memcpy(post[posts] + 33 + 4 * k, &v, 4);
            }
        }
        int16_t no = (int16_t)post_no, kind = (int16_t)post_kind;
        memcpy(r + 79, &no, 2);
        r[82] = (unsigned char)range(0, 1);
        memcpy(r + 83, &kind, 2);
    }

    int map_fd = open("MAP.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int post_fd = open("POST.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (map_fd < 0 || post_fd < 0)
        return 1;
    write_records(map_fd, &map[0][0], TOWN_SIZE, TOWNS);
    write_records(post_fd, &post[0][0], POST_SIZE, posts);
    close(map_fd);
    close(post_fd);
    return write(1, ending, sizeof ending - 1) < 0;
}
