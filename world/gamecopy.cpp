// Whole copies of the game files over the tool's host reads. A link is refused by a
// look at the entry itself first; the read that follows takes a regular file only,
// and one byte past the bound tells a file too large, even one that grows meanwhile.
#include "world/gamecopy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/gamefiles.h"
#include "data/names.h"
#include "world/digest.h"
#include "world/findings.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/termtext.h"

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
        c.reason = too_large_text(max);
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

Digested digest_file(int fd, size_t max)
{
    char *buf = run_buf;
    Digested out;
    Digest d;
    // A library that cannot be loaded is told as the system tells it.
    if (!digest_start(d).empty()) {
        out.err = ELIBACC;
        return out;
    }
    for (;;) {
        ssize_t n = host_read(fd, buf, RUN_SIZE);
        if (n < 0) {
            out.err = errno;
            return out;
        }
        if (n == 0)
            break;
        out.size += static_cast<size_t>(n);
        // One byte past the bound tells a file too large, even one that grows meanwhile.
        if (out.size > max) {
            out.too_large = true;
            return out;
        }
        digest_add(d, buf, static_cast<size_t>(n));
    }
    out.digest = digest_end(d);
    out.ok = true;
    return out;
}

GameCopy read_game_copy_at(int dirfd, std::string_view name, size_t max, bool keep)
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
    HostFile f;
    int fd = open_entry_at(dirfd, found, f);
    if (fd < 0 || f.size <= HELD_MAX) {
        if (fd >= 0)
            read_rest(fd, max, f);
        return copy_of(f, max);
    }
    // Its size is known: one too large is refused without a read.
    Digested big;
    if (f.size <= max)
        big = digest_file(fd, max);
    if (big.err != 0) {
        f.state = FILE_UNREADABLE;
        f.err = big.err;
    }
    f.size = std::max<uint64_t>(f.size, big.size);
    if (!big.ok || !keep) {
        if (world_ops.close(fd) != 0 && f.state == FILE_READ) {
            f.state = FILE_UNREADABLE;
            f.err = errno;
        }
        fd = -1;
    }
    GameCopy c = copy_of(f, max);
    if (c.status != COPY_OK) {
        if (fd >= 0)
            world_ops.close(fd);
        return c;
    }
    c.fd = fd;
    c.size = big.size;
    c.digest = big.digest;
    return c;
}

bool take_game_files(const std::string &dir, std::vector<Member> &out, std::string &error, bool keep)
{
    int dirfd = host_open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        error = term_safe(shown_dir(dir)) + ": " + std::strerror(errno);
        return false;
    }
    for (int i = 0; i < GAME_FILE_COUNT && error.empty(); i++) {
        GameCopy f = read_game_copy_at(dirfd, GAME_FILES[i].name, game_file_max(i), keep);
        if (f.status == COPY_MISSING)
            continue;
        if (f.status != COPY_OK) {
            error = in_dir(dir, f.name) + ": " + f.reason;
            break;
        }
        Member m;
        m.index = i;
        m.name = f.name;
        m.bytes = std::move(f.bytes);
        m.mode = f.mode & 0777;
        m.mtime = f.mtime;
        m.size = f.digest.empty() ? m.bytes.size() : f.size;
        m.digest = std::move(f.digest);
        m.fd = f.fd;
        out.push_back(std::move(m));
    }
    if (world_ops.close(dirfd) != 0 && error.empty())
        error = term_safe(shown_dir(dir)) + ": " + std::strerror(errno);
    if (!error.empty()) {
        std::string ignored;
        close_members(dir, out, ignored);
    }
    return error.empty();
}

bool close_members(const std::string &dir, std::vector<Member> &members, std::string &error)
{
    for (Member &m : members) {
        if (m.fd < 0)
            continue;
        if (world_ops.close(m.fd) != 0 && error.empty())
            error = in_dir(dir, m.name) + ": cannot be read: " + std::strerror(errno);
        m.fd = -1;
    }
    return error.empty();
}
