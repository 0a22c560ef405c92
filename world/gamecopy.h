// The game's files read and written with host calls, for the commands that copy them
// (snapshot, restore, diff). Every read is bounded by what the file can validly hold,
// takes regular files only and never follows a link or waits on a FIFO or a device.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The five names, in the order snapshots hold them.
constexpr int GAME_FILE_COUNT = 5;
extern const std::string_view GAME_FILES[GAME_FILE_COUNT];

// The most bytes each game file can validly hold, and the most a snapshot of all
// five can be: DUSTY.DAT one text line of at most 255 characters and its CR LF;
// MAP.DAT 101 town records; POST.DAT 101 post records; MAP.LST and PLAYERS.DAT
// 16 MiB, far above any town list or player file of a game of 100 towns.
constexpr size_t DUSTY_DAT_MAX = 257;
constexpr size_t MAP_DAT_MAX = 101 * 85;
constexpr size_t POST_DAT_MAX = 101 * 45;
constexpr size_t MAP_LST_MAX = size_t{16} << 20;
constexpr size_t PLAYERS_DAT_MAX = size_t{16} << 20;
constexpr size_t SNAPSHOT_MAX = size_t{40} << 20;

// The index in GAME_FILES of a name equal to one of them ignoring ASCII case, or -1.
int game_file_index(std::string_view name);
size_t game_file_max(int index);

enum ReadStatus { READ_OK, READ_MISSING, READ_NOT_FILE, READ_TOO_LARGE, READ_FAILED };

struct GameCopy {
    ReadStatus status = READ_MISSING;
    int error = 0;    // errno of READ_FAILED
    std::string name; // the entry's own spelling in the directory
    std::string bytes;
    unsigned mode = 0; // permission bits of the file read
    long long mtime = 0;
};

// A regular file by its path, at most max bytes; a link to one is followed.
GameCopy read_copy_path(const std::string &path, size_t max);
// The entry of directory dirfd whose name equals `name`, or when none does, the first
// that equals it ignoring ASCII case (the init program's rule), at most max bytes.
GameCopy read_game_copy(int dirfd, std::string_view name, size_t max);
// The entry's spelling as read_game_copy finds it; "" when there is none.
std::string find_game_entry(int dirfd, std::string_view name);

// Why a read failed, for a message: "is a directory", "is larger than 8585 bytes", ...
std::string read_failure(const GameCopy &f, size_t max);

// Text from a file or an archive as it may be shown on a terminal: control bytes,
// bytes above 7Eh, quotes and backslashes escaped.
std::string shown_text(std::string_view s);
// DIR/FILE as a message names it ("FILE" alone for the current directory).
std::string in_dir(const std::string &dir, std::string_view name);
