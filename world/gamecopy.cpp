// Whole copies of the game files over the tool's host reads. A link is refused by a
// look at the entry itself first; the read that follows takes a regular file only,
// and one byte past the bound tells a file too large, even one that grows meanwhile.
#include "world/gamecopy.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "data/gamefiles.h"
#include "platform/names.h"
#include "world/findings.h"
#include "world/host.h"
#include "world/hostfile.h"

const std::string_view GAME_FILES[GAME_FILE_COUNT] = {MAP_LST_NAME, MAP_DAT_NAME, POST_DAT_NAME,
                                                      DUSTY_DAT_NAME, PLAYERS_DAT_NAME};

int game_file_index(std::string_view name)
{
    for (int i = 0; i < GAME_FILE_COUNT; i++)
        if (names_match_blind(name, GAME_FILES[i]))
            return i;
    return -1;
}

size_t game_file_max(int index)
{
    static const size_t max[GAME_FILE_COUNT] = {MAP_LST_MAX, MAP_DAT_SIZE, POST_DAT_MAX, DUSTY_DAT_MAX,
                                                PLAYERS_DAT_MAX};
    return index >= 0 && index < GAME_FILE_COUNT ? max[index] : 0;
}

namespace
{

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

GameCopy copy_of(const std::string &path, size_t max, const struct stat *entry)
{
    GameCopy c;
    c.name = base_name(path);
    HostFile f = read_host_file(path, max);
    if (f.state == FILE_READ && f.size > max) {
        c.status = COPY_TOO_LARGE;
        c.reason = "is larger than " + std::to_string(max) + " bytes, more than it can validly hold";
        return c;
    }
    if (f.state != FILE_READ) {
        c.status = f.state == FILE_MISSING       ? COPY_MISSING
                   : f.state == FILE_NOT_REGULAR ? COPY_NOT_FILE
                                                 : COPY_FAILED;
        c.reason = file_state_text(f);
        return c;
    }
    struct stat st;
    if (entry == nullptr && host_stat(path.c_str(), &st) == 0)
        entry = &st;
    c.status = COPY_OK;
    c.bytes = std::move(f.bytes);
    if (entry != nullptr) {
        c.mode = entry->st_mode & 07777;
        c.mtime = entry->st_mtime;
    }
    return c;
}

} // namespace

GameCopy read_copy_path(const std::string &path, size_t max)
{
    return copy_of(path, max, nullptr);
}

std::string find_game_entry(const std::string &dir, std::string_view name)
{
    int dir_err = 0;
    std::string path = find_game_file(dir, name, &dir_err);
    struct stat st;
    if (dir_err != 0 || host_lstat(path.c_str(), &st) != 0)
        return "";
    return base_name(path);
}

GameCopy read_game_copy(const std::string &dir, std::string_view name, size_t max)
{
    int dir_err = 0;
    std::string path = find_game_file(dir, name, &dir_err);
    struct stat entry;
    if (host_lstat(path.c_str(), &entry) != 0) {
        GameCopy c;
        c.name = std::string(name);
        c.status = errno == ENOENT ? COPY_MISSING : COPY_FAILED;
        c.reason = std::string("cannot be read: ") + std::strerror(errno);
        return c;
    }
    // A link would be read through and replaced by a file on restore: neither is a
    // copy of the game file.
    if (S_ISLNK(entry.st_mode)) {
        GameCopy c;
        c.name = base_name(path);
        c.status = COPY_LINK;
        c.reason = "is a symbolic link: only plain files are taken";
        return c;
    }
    return copy_of(path, max, &entry);
}

std::string in_dir(const std::string &dir, std::string_view name)
{
    return term_safe(path_in(dir, name));
}
