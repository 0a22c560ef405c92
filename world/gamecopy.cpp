// Whole copies of the game files over the tool's host reads. A link is refused by a
// look at the entry itself first; the read that follows takes a regular file only,
// and one byte past the bound tells a file too large, even one that grows meanwhile.
#include "world/gamecopy.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "data/gamefiles.h"
#include "data/names.h"
#include "world/findings.h"
#include "world/host.h"
#include "world/hostfile.h"

int game_file_index(std::string_view name)
{
    for (int i = 0; i < GAME_FILE_COUNT; i++)
        if (names_match_blind(name, GAME_FILES[i].name))
            return i;
    return -1;
}

size_t game_file_max(int index)
{
    return index >= 0 && index < GAME_FILE_COUNT ? GAME_FILES[index].bound : 0;
}

namespace
{

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

GameCopy copy_of(HostFile &f, size_t max)
{
    GameCopy c;
    c.name = base_name(f.path);
    if (f.state == FILE_READ && f.size > max) {
        c.status = COPY_TOO_LARGE;
        c.reason = "is larger than " + std::to_string(max) + " bytes, more than it can validly hold";
        return c;
    }
    if (f.state != FILE_READ) {
        // A link would be read through and replaced by a file on restore: neither is a
        // copy of the game file.
        c.status = f.link                        ? COPY_LINK
                   : f.state == FILE_MISSING     ? COPY_MISSING
                   : f.state == FILE_NOT_REGULAR ? COPY_NOT_FILE
                                                 : COPY_FAILED;
        c.reason = f.link ? "is a symbolic link: only plain files are taken" : file_state_text(f);
        return c;
    }
    c.status = COPY_OK;
    c.bytes = std::move(f.bytes);
    c.mode = f.mode;
    c.mtime = f.mtime;
    return c;
}

} // namespace

GameCopy read_copy_path(const std::string &path, size_t max)
{
    HostFile f = read_host_file(path, max);
    return copy_of(f, max);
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

GameCopy read_game_copy_at(int dirfd, std::string_view name, size_t max)
{
    std::string found;
    int err = find_game_entry_at(dirfd, name, found);
    if (err != 0 || found.empty()) {
        GameCopy c;
        c.name = std::string(name);
        c.status = err == 0 ? COPY_MISSING : COPY_FAILED;
        c.reason = std::string("cannot be looked up: ") + std::strerror(err);
        return c;
    }
    HostFile f = read_entry_at(dirfd, found, max);
    return copy_of(f, max);
}

std::string in_dir(const std::string &dir, std::string_view name)
{
    return term_safe(path_in(dir, name));
}
