// Host reads of game files. A file is opened without following a link and without
// waiting (O_NONBLOCK), then taken only if fstat says it is a regular file no longer
// than its bound; the read stops one byte past the bound, so a file that grows while it
// is read is refused too.
#include "world/gamecopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/gamefiles.h"

const std::string_view GAME_FILES[GAME_FILE_COUNT] = {MAP_LST_NAME, MAP_DAT_NAME, POST_DAT_NAME,
                                                      DUSTY_DAT_NAME, PLAYERS_DAT_NAME};

namespace
{

char fold(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_blind(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

GameCopy read_fd_at(int dirfd, const std::string &name, size_t max, int follow)
{
    GameCopy f;
    f.name = name;
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NONBLOCK | follow | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        f.error = errno;
        f.status = errno == ENOENT ? READ_MISSING : errno == ELOOP ? READ_NOT_FILE : READ_FAILED;
        return f;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        f.error = errno;
        f.status = READ_FAILED;
    } else if (!S_ISREG(st.st_mode)) {
        f.status = READ_NOT_FILE;
        f.mode = st.st_mode;
    } else if (static_cast<unsigned long long>(st.st_size) > max) {
        f.status = READ_TOO_LARGE;
    } else {
        f.mode = st.st_mode & 07777;
        f.mtime = st.st_mtime;
        f.status = READ_OK;
        // Room for the size fstat gave and one byte more, grown only for a file that
        // grows while it is read, never past one byte beyond the bound.
        f.bytes.resize(static_cast<size_t>(st.st_size) + 1);
        size_t got = 0;
        for (;;) {
            if (got == f.bytes.size()) {
                if (f.bytes.size() > max)
                    break;
                f.bytes.resize(std::min(max + 1, 2 * f.bytes.size()));
            }
            ssize_t n = read(fd, f.bytes.data() + got, f.bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                f.error = errno;
                f.status = READ_FAILED;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        f.bytes.resize(got);
        if (f.status == READ_OK && got > max)
            f.status = READ_TOO_LARGE;
        if (f.status != READ_OK)
            f.bytes.clear();
    }
    close(fd);
    return f;
}

} // namespace

int game_file_index(std::string_view name)
{
    for (int i = 0; i < GAME_FILE_COUNT; i++)
        if (same_blind(name, GAME_FILES[i]))
            return i;
    return -1;
}

size_t game_file_max(int index)
{
    static const size_t max[GAME_FILE_COUNT] = {MAP_LST_MAX, MAP_DAT_MAX, POST_DAT_MAX, DUSTY_DAT_MAX,
                                                PLAYERS_DAT_MAX};
    return index >= 0 && index < GAME_FILE_COUNT ? max[index] : 0;
}

GameCopy read_copy_path(const std::string &path, size_t max)
{
    // A path the operator names may be a link to an archive; it is still read only
    // when it leads to a regular file.
    return read_fd_at(AT_FDCWD, path, max, 0);
}

std::string find_game_entry(int dirfd, std::string_view name)
{
    std::string exact(name);
    struct stat st;
    if (fstatat(dirfd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return exact;
    int fd = dup(dirfd);
    if (fd < 0)
        return "";
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return "";
    }
    rewinddir(d);
    std::string found;
    while (dirent *e = readdir(d)) {
        if (same_blind(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

GameCopy read_game_copy(int dirfd, std::string_view name, size_t max)
{
    std::string entry = find_game_entry(dirfd, name);
    if (entry.empty()) {
        GameCopy f;
        f.name = std::string(name);
        f.status = READ_MISSING;
        return f;
    }
    return read_fd_at(dirfd, entry, max, O_NOFOLLOW);
}

std::string read_failure(const GameCopy &f, size_t max)
{
    switch (f.status) {
    case READ_OK:
        return "read";
    case READ_MISSING:
        return "no such file";
    case READ_NOT_FILE:
        if (S_ISDIR(f.mode))
            return "is a directory, not a file";
        return f.mode == 0 ? "is a symbolic link: only plain files are taken"
                           : "is not a plain file (a FIFO, a device or a socket)";
    case READ_TOO_LARGE:
        return "is larger than " + std::to_string(max) + " bytes, more than it can validly hold";
    case READ_FAILED:
        break;
    }
    return std::string("cannot be read: ") + std::strerror(f.error);
}

std::string shown_text(std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    std::string q;
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            q += "\\x";
            q += hex[c >> 4];
            q += hex[c & 15];
        } else {
            q += static_cast<char>(c);
        }
    }
    return q;
}

std::string in_dir(const std::string &dir, std::string_view name)
{
    if (dir.empty() || dir == ".")
        return shown_text(name);
    std::string d = shown_text(dir);
    if (d.back() != '/')
        d += '/';
    return d + shown_text(name);
}
