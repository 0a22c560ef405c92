// The generation run: DUSTY.DAT rewritten, PLAYERS.DAT emptied, then the 100 towns of
// MAP.LST written to MAP.DAT and the posts they draw to POST.DAT. It goes on to the end
// whatever a record file does, but it remembers whether each record file came out whole,
// so that an incomplete world is never reported as a success.
#include "app/towns.h"

#include "console/con.h"
#include "console/txt.h"
#include "data/gamefiles.h"
#include "data/mapline.h"
#include "data/records.h"
#include "dosfile/dos.h"
#include "dosfile/recfile.h"
#include "random/rnd.h"

static RecFile map_file;
static RecFile post_file;
static TextFile map_lst;
static int16_t town_no;
static PStr<255> MapLines[LINES_PER_TOWN];
// Refilled for every record; static, so a run starts them zero-filled.
static TownRec town;
static PostRec post;

// Whether each file the game needs whole was emptied and completely written.
static bool players_ok = true;
static bool map_ok = true;
static bool post_ok = true;

// A file is incomplete once DOS refused a call on it (a create, positioning, write
// or close: the record layer goes on after each, and tells of none but the write) or
// the record layer published a failure in rec_error (a failed open, a write refused or
// cut short). rec_error is shared by both files; clearing it after each call keeps one
// file's failure off the other.
static void note(bool &ok)
{
    if (dos_refused() || rec_error)
        ok = false;
    rec_error = 0;
}

// An open that DOS refused and then granted on a later attempt gives a whole file;
// only the outcome, in rec_error, counts.
static void note_open(bool &ok)
{
    (void)dos_refused();
    note(ok);
}

static void write_dusty_file()
{
    TextFile dusty;
    txt_create(dusty, DUSTY_DAT_NAME);
    io_check();
    txt_write(dusty, DUSTY_LINE);
    txt_newline(dusty);
    io_check();
    txt_close(dusty);
    io_check();
}

static void open_map_files()
{
    rec_truncate(MAP_DAT_NAME);
    note(map_ok);
    rec_open(map_file, MAP_DAT_NAME, WINDOW_RECORDS, sizeof(TownRec));
    note_open(map_ok);
    rec_truncate(POST_DAT_NAME);
    note(post_ok);
    rec_open(post_file, POST_DAT_NAME, WINDOW_RECORDS, sizeof(PostRec));
    note_open(post_ok);
}

static void close_map_files()
{
    rec_close(map_file);
    note(map_ok);
    rec_close(post_file);
    note(post_ok);
}

// One town: its six lines, its values and names, the post draw and the coin toss.
static void make_town(int16_t &post_count)
{
    for (int k = 0; k < LINES_PER_TOWN; k++) {
        txt_read_line(map_lst, 255, MapLines[k]);
        io_check();
    }
    for (int k = 0; k < LINES_PER_TOWN; k++)
        town.MapValues[k] = line_value(MapLines[k]);
    pstr_set(town.NameA, NAME_UNKNOWN);
    pstr_set(town.NameB, NAME_KID);
    // PostNo and PostKind are set only below, for a town that draws a post: a town
    // without one carries over those of the last town that drew one (zeros before the
    // first), as the game's MAP.DAT has them.
    town.HasPost = 0;

    rnd_reseed();
    int16_t post_draw = rnd_range(1, 15);
    if (post_draw <= 3) {
        rnd_reseed();
        town.PostKind = rnd_range(1, 2);
        post_count++;
        town.HasPost = 1;
        town.PostNo = post_count;
        rec_seek(post_file, static_cast<uint16_t>(post_count));
        note(post_ok);
        pstr_set(post.PostName, NAME_UNKNOWN);
        for (int k = 0; k < 3; k++) {
            rnd_reseed();
            post.PostValues[k] = rnd_range(1, 30000);
        }
        rec_write(post_file, &post);
        note(post_ok);
    }

    rnd_reseed();
    town.Toss = rnd_bool();
    rec_seek(map_file, static_cast<uint16_t>(town_no));
    note(map_ok);
    rec_write(map_file, &town);
    note(map_ok);
}

void init_towns()
{
    write_dusty_file();
    rec_truncate(PLAYERS_DAT_NAME);
    note(players_ok);
    txt_open(map_lst, MAP_LST_NAME);
    io_check();
    open_map_files();
    rec_seek(map_file, 0);
    note(map_ok);
    rec_seek(post_file, 0);
    note(post_ok);

    int16_t post_count = 0;
    for (town_no = 1; town_no <= TOWN_COUNT; town_no++)
        make_town(post_count);

    con_newline();
    io_check();
    con_color(LIGHT_RED);
    con_write("Closing MAP.DAT, PLAYER.DAT, POST.DAT, DUSTY.DAT, and MAP.LST!");
    con_newline();
    io_check();
    close_map_files();
    txt_close(map_lst);
    io_check();

    if (players_ok && map_ok && post_ok) {
        con_color(YELLOW);
        con_write("Init Completed Successfully!! Good Luck!");
        con_newline();
        io_check();
        prog_exit(EXIT_DONE);
    }

    con_color(LIGHT_RED);
    con_write("Init Failed!! Incomplete:");
    if (!players_ok) {
        con_write(" ");
        con_write(PLAYERS_DAT_NAME);
    }
    if (!map_ok) {
        con_write(" ");
        con_write(MAP_DAT_NAME);
    }
    if (!post_ok) {
        con_write(" ");
        con_write(POST_DAT_NAME);
    }
    con_newline();
    io_check();
    prog_exit(EXIT_INCOMPLETE);
}
