// Temporary directories, whole files and the state of a directory, with plain POSIX calls.
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::string make_temp_dir()
{
    // A writable array, because mkdtemp puts the name it picks over the X's.
    char tmpl[] = "/tmp/sb-test-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? std::string(d) : std::string();
}

void rm_tree(const std::string &dir)
{
    // An empty name is what make_temp_dir gives when it fails, so there is no tree to walk.
    if (dir.empty())
        return;
    // A directory that a test took the write or search bit from would keep its
    // entries: give them back on the way down, then remove from the bottom up.
    nftw(
        dir.c_str(),
        [](const char *path, const struct stat *st, int type, struct FTW *) {
            // FTW_DNR marks a directory that could not be read. With FTW_PHYS a link comes as
            // neither type, so the mode of its target is left as it was.
            if (type == FTW_D || type == FTW_DNR)
                chmod(path, (st->st_mode & 07777) | S_IRWXU);
            return 0;
        },
        16, FTW_PHYS);
    // FTW_DEPTH hands over the contents before their directory, since remove takes a directory
    // only once it is empty.
    nftw(
        dir.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
}

std::string read_file(const std::string &path, const std::string &missing)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return missing;
    std::string s;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // An error other than EINTR ends the loop just as the end of the file does, keeping what
        // was read so far. A directory opens but fails its first read, hence its "".
        if (n > 0)
            s.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fd);
    return s;
}

void write_file(const std::string &path, const std::string &bytes, int mode)
{
    // The mode given here counts only when the file is created, and the umask cuts it down; the
    // chmod below settles it in both cases.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode < 0 ? 0666 : mode);
    // On failure this returns from write_file at once, so the loop never sees a bad descriptor.
    ASSERT_GE(fd, 0) << "could not write " << path;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        // A write may take fewer bytes than asked, so the next one starts where this one stopped.
        done += static_cast<size_t>(w);
    }
    close(fd);
    EXPECT_EQ(done, bytes.size()) << "could not write all of " << path;
    if (mode >= 0) {
        EXPECT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0) << path;
    }
}

void PrintTo(const DirEntry &e, std::ostream *os)
{
    *os << "{" << (e.type ? e.type : '?') << " " << std::oct << e.mode << std::dec << " uid " << e.owner
        << ", " << e.bytes.size() << " bytes: \"" << e.bytes << "\", changed " << e.mtime_ns << " "
        << e.ctime_ns << "}";
}

// Adds the entries below dir/rel to s, calling itself for each subdirectory; rel is "" at the top.
// Keys stay relative to dir, as in "SAVES/POST.DAT", so states of two different directories can be
// compared.
static void take(const std::string &dir, const std::string &rel, DirState &s)
{
    DIR *d = opendir((dir + "/" + rel).c_str());
    // A directory that cannot be opened adds no entries of its own, though the caller still
    // records the directory itself.
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string r = rel.empty() ? name : rel + "/" + name;
        std::string full = dir + "/" + r;
        struct stat st;
        // lstat describes a link rather than its target, so links are never walked through.
        if (lstat(full.c_str(), &st) != 0)
            continue;
        DirEntry en;
        en.mode = st.st_mode & 07777;
        en.owner = st.st_uid;
        en.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        en.ctime_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            ssize_t n = readlink(full.c_str(), buf, sizeof buf);
            en.type = 'l';
            // readlink writes no closing NUL, so the length has to come from n; a failure leaves
            // the target empty.
            en.bytes.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            en.type = 'd';
            take(dir, r, s);
        } else if (S_ISREG(st.st_mode)) {
            en.type = 'f';
            en.bytes = read_file(full);
        } else {
            en.type = 'p';
        }
        s[r] = en;
    }
    closedir(d);
}

DirState dir_state(const std::string &dir)
{
    // The map sorts by path, so the order in which readdir lists entries does not affect a
    // comparison.
    DirState s;
    take(dir, "", s);
    return s;
}
