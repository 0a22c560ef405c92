// libarchive over memory: the writer streams to a descriptor that the caller has made
// (through the host table),
// the reader takes the archive from bytes already read (and bounded) by the caller.
#include "world/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>

#include "world/findings.h"
#include "world/gamecopy.h"
#include "world/host.h"

namespace
{

// libarchive's own text, and the system's reason when it has one ("Write error: File
// too large").
std::string write_error(struct archive *a, const std::string &otherwise)
{
    const char *text = archive_error_string(a);
    std::string s = text ? text : otherwise;
    if (archive_errno(a) > 0)
        s += std::string(": ") + std::strerror(archive_errno(a));
    return s;
}

// libarchive's writes go through the tool's host table like every other write.
la_ssize_t write_to_fd(struct archive *a, void *client, const void *buf, size_t n)
{
    int fd = *static_cast<int *>(client);
    if (!host_write_all(fd, buf, n)) {
        archive_set_error(a, errno, "Write error");
        return -1;
    }
    return static_cast<la_ssize_t>(n);
}

} // namespace

std::string write_archive(int fd, const std::vector<Member> &members)
{
    struct archive *a = archive_write_new();
    if (a == nullptr)
        return "no memory for the archive";
    std::string error;
    if (archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(a) != ARCHIVE_OK ||
        // No padding after the compressed stream: the file ends where the archive does.
        archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
        archive_write_open(a, &fd, nullptr, write_to_fd, nullptr) != ARCHIVE_OK)
        error = write_error(a, "cannot start the archive");
    for (size_t i = 0; error.empty() && i < members.size(); i++) {
        const Member &m = members[i];
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, m.mode & 0777);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
        archive_entry_set_mtime(e, static_cast<time_t>(m.mtime), 0);
        if (archive_write_header(a, e) != ARCHIVE_OK ||
            (!m.bytes.empty() && archive_write_data(a, m.bytes.data(), m.bytes.size()) !=
                                     static_cast<la_ssize_t>(m.bytes.size())))
            error = write_error(a, "cannot write " + m.name);
        archive_entry_free(e);
    }
    // Closing writes the end of the archive and the compressor's last block.
    if (archive_write_close(a) != ARCHIVE_OK && error.empty())
        error = write_error(a, "cannot finish the archive");
    archive_write_free(a);
    return error;
}

namespace
{

std::string member_fault(const char *path, const std::string &why)
{
    return "member " + quote_bytes(path ? path : "", 255) + ": " + why;
}

// What is wrong with a member's header, or "" when it may be taken.
std::string header_fault(struct archive_entry *e, const char *path, const std::vector<Member> &seen,
                         int *index)
{
    std::string name = path ? path : "";
    if (name.empty())
        return "has no name";
    if (archive_entry_hardlink(e) != nullptr)
        return "is a hard link: only plain files are restored";
    if (archive_entry_symlink(e) != nullptr || archive_entry_filetype(e) == AE_IFLNK)
        return "is a symbolic link: only plain files are restored";
    if (archive_entry_filetype(e) == AE_IFDIR)
        return "is a directory: a snapshot holds none";
    if (archive_entry_filetype(e) != AE_IFREG)
        return "is not a plain file";
    if (name.find('/') != std::string::npos)
        return "has a path: a snapshot holds bare file names";
    *index = game_file_index(name);
    if (*index < 0)
        return "is not one of MAP.LST, MAP.DAT, POST.DAT, DUSTY.DAT and PLAYERS.DAT";
    for (const Member &m : seen)
        if (m.index == *index)
            return "is in the archive twice (also as " + quote_bytes(m.name, 255) + ")";
    if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0)
        return "has no size";
    if (archive_entry_sparse_count(e) > 0)
        return "is a sparse file: a snapshot holds none";
    size_t max = game_file_max(*index);
    if (static_cast<unsigned long long>(archive_entry_size(e)) > max)
        return "is " + std::to_string(archive_entry_size(e)) + " bytes, more than the " +
               std::to_string(max) + " that it can validly hold";
    return "";
}

} // namespace

ArchiveRead read_archive(const std::string &bytes)
{
    ArchiveRead r;
    struct archive *a = archive_read_new();
    if (a == nullptr) {
        r.error = "no memory for the archive";
        return r;
    }
    // Only what a snapshot is: tar, plain or gzip-compressed.
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        r.error = std::string("not a snapshot archive: ") +
                  (archive_error_string(a) ? archive_error_string(a) : "");
        archive_read_free(a);
        return r;
    }
    for (;;) {
        struct archive_entry *e = nullptr;
        int status = archive_read_next_header(a, &e);
        if (status == ARCHIVE_EOF) {
            r.ok = true;
            break;
        }
        if (status != ARCHIVE_OK) {
            const char *why = archive_error_string(a);
            r.error = r.members.empty() && status == ARCHIVE_FATAL && bytes.size() < 512
                          ? std::string("not a snapshot archive: ") + (why ? why : "")
                          : std::string("damaged or cut off after ") + std::to_string(r.members.size()) +
                                (r.members.size() == 1 ? " member: " : " members: ") + (why ? why : "");
            break;
        }
        const char *path = archive_entry_pathname(e);
        Member m;
        std::string fault = header_fault(e, path, r.members, &m.index);
        if (!fault.empty()) {
            r.error = member_fault(path, fault);
            break;
        }
        m.name = path;
        m.mode = archive_entry_perm(e);
        m.mtime = archive_entry_mtime(e);
        // The header's size is within the bound; the data is read one byte past it, so
        // a member whose data runs on is caught as well as one cut short.
        size_t want = static_cast<size_t>(archive_entry_size(e));
        m.bytes.resize(want + 1);
        size_t got = 0;
        la_ssize_t n = 0;
        while (got < m.bytes.size() &&
               (n = archive_read_data(a, m.bytes.data() + got, m.bytes.size() - got)) > 0)
            got += static_cast<size_t>(n);
        if (n < 0 || got != want) {
            const char *why = archive_error_string(a);
            r.error = member_fault(path, "is cut off or damaged: " + std::string(why ? why : "short data"));
            break;
        }
        m.bytes.resize(want);
        r.members.push_back(std::move(m));
    }
    if (!r.ok)
        r.members.clear();
    archive_read_free(a);
    return r;
}
