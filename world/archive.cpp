// libarchive over memory, through the table that loads it (world/archivelibs.h): the writer streams to a descriptor that the caller has made
// (through the host table); the reader takes the archive from bytes already read (and
// bounded) by the caller, and checks with zlib the gzip stream that libarchive does not.
#include "world/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "world/archivelibs.h"
#include "world/gamecopy.h"
#include "world/host.h"
#include "world/termtext.h"

namespace
{

constexpr const char *ORIGIN_WHY = "user.sagebrush.why";
constexpr const char *ORIGIN_DIR = "user.sagebrush.dir";

// libarchive's own text, and the system's reason when it has one ("Write error: File
// too large").
std::string write_error(struct archive *a, const std::string &otherwise)
{
    const char *text = alib.archive_error_string(a);
    std::string s = text ? text : otherwise;
    if (alib.archive_errno(a) > 0)
        s += std::string(": ") + std::strerror(alib.archive_errno(a));
    return s;
}

// libarchive's writes go through the tool's host table like every other write.
la_ssize_t write_to_fd(struct archive *a, void *client, const void *buf, size_t n)
{
    int fd = *static_cast<int *>(client);
    if (!host_write_all(fd, buf, n)) {
        alib.archive_set_error(a, errno, "Write error");
        return -1;
    }
    return static_cast<la_ssize_t>(n);
}

} // namespace

std::string write_archive(int fd, const std::vector<Member> &members, const Origin &origin)
{
    if (std::string missing = archive_libs_load(); !missing.empty())
        return missing;
    struct archive *a = alib.archive_write_new();
    if (a == nullptr)
        return "no memory for the archive";
    std::string error;
    if (alib.archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
        alib.archive_write_add_filter_gzip(a) != ARCHIVE_OK ||
        // The attributes in the form tar knows, so that it passes them by without a word.
        alib.archive_write_set_format_option(a, "pax", "xattrheader", "SCHILY") != ARCHIVE_OK ||
        // No padding after the compressed stream: the file ends where the archive does.
        alib.archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
        alib.archive_write_open(a, &fd, nullptr, write_to_fd, nullptr) != ARCHIVE_OK)
        error = write_error(a, "cannot start the archive");
    for (size_t i = 0; error.empty() && i < members.size(); i++) {
        const Member &m = members[i];
        struct archive_entry *e = alib.archive_entry_new();
        alib.archive_entry_set_pathname(e, m.name.c_str());
        alib.archive_entry_set_filetype(e, AE_IFREG);
        alib.archive_entry_set_perm(e, m.mode & 0777);
        alib.archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
        alib.archive_entry_set_mtime(e, static_cast<time_t>(m.mtime), 0);
        if (i == 0 && !origin.why.empty())
            alib.archive_entry_xattr_add_entry(e, ORIGIN_WHY, origin.why.data(), origin.why.size());
        if (i == 0 && !origin.dir.empty())
            alib.archive_entry_xattr_add_entry(e, ORIGIN_DIR, origin.dir.data(), origin.dir.size());
        if (alib.archive_write_header(a, e) != ARCHIVE_OK ||
            (!m.bytes.empty() && alib.archive_write_data(a, m.bytes.data(), m.bytes.size()) !=
                                     static_cast<la_ssize_t>(m.bytes.size())))
            error = write_error(a, "cannot write " + m.name);
        alib.archive_entry_free(e);
    }
    // Closing writes the end of the archive and the compressor's last block.
    if (alib.archive_write_close(a) != ARCHIVE_OK && error.empty())
        error = write_error(a, "cannot finish the archive");
    alib.archive_write_free(a);
    return error;
}

// ---- reading ---------------------------------------------------------------------------
//
// libarchive takes a tar apart, but it stops at the tar's end marker and checks neither
// the CRC-32 nor the length that close a gzip stream, and it does not tell every sparse
// member. So a gzip stream is inflated here, whole and checked; the tar that comes out,
// or a plain tar as it is, goes to libarchive for its members; and what lies past the
// end marker, and the raw header blocks of each member, are looked at here as well.

namespace
{

constexpr size_t BLOCK = 512; // a tar block

std::string member_fault(const char *path, const std::string &why)
{
    return "member " + quote_bytes(path ? path : "", 255) + ": " + why;
}

bool is_gzip(const std::string &bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// zlib's words for a stream that fails its checks, in ours.
std::string inflate_fault(const z_stream &z)
{
    std::string msg = z.msg ? z.msg : "";
    if (msg == "incorrect data check")
        return "damaged: its data fails the CRC-32 check of the compressed stream";
    if (msg == "incorrect length check")
        return "damaged: its data is not of the length that the compressed stream records";
    return "damaged: the compressed stream is not valid gzip" + (msg.empty() ? "" : " (" + msg + ")");
}

// The gzip stream of `in`, inflated whole into out: "" when it is one gzip member whose
// CRC-32 and length are right and after which nothing follows, else what is wrong.
// *over tells a stream that was stopped at the bound, out then holding its first bytes.
std::string inflate_whole(const std::string &in, std::string &out, bool *over)
{
    z_stream z{};
    if (alib.inflateInit2_(&z, 16 + MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
        Z_OK) // gzip only, with its trailer checked
        return "no memory to uncompress the archive";
    std::string fault;
    size_t fed = 0, used = 0;
    for (;;) {
        if (z.avail_in == 0 && fed < in.size()) {
            size_t n = std::min(in.size() - fed, size_t{1} << 30);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data() + fed));
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        if (used == out.size()) {
            // Never more than a snapshot can hold, however well a stream compresses.
            if (out.size() > SNAPSHOT_MAX) {
                *over = true;
                fault = "uncompresses to more than " + std::to_string(SNAPSHOT_MAX) +
                        " bytes, more than a snapshot can hold";
                break;
            }
            out.resize(std::min(std::max(out.size() * 2, size_t{1} << 16), SNAPSHOT_MAX + 1));
        }
        z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        z.avail_out = static_cast<uInt>(out.size() - used);
        int status = alib.inflate(&z, Z_NO_FLUSH);
        used = out.size() - z.avail_out;
        if (status == Z_STREAM_END) {
            size_t after = z.avail_in + (in.size() - fed);
            if (after > 0)
                fault = "damaged: " + std::to_string(after) +
                        (after == 1 ? " byte follows" : " bytes follow") +
                        " the end of the compressed stream";
            break;
        }
        if (status == Z_BUF_ERROR && z.avail_in == 0 && fed == in.size()) {
            fault = "cut off: the compressed stream stops before its end";
            break;
        }
        if (status == Z_MEM_ERROR) {
            fault = "no memory to uncompress the archive";
            break;
        }
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
            fault = inflate_fault(z);
            break;
        }
    }
    alib.inflateEnd(&z);
    out.resize(used);
    return fault;
}

// A tar number field: octal digits after any spaces. The base-256 form, for sizes of
// 8 GiB and more, is returned as more than any archive read here holds.
unsigned long long tar_number(const char *field, size_t n)
{
    if ((static_cast<unsigned char>(field[0]) & 0x80) != 0)
        return ~0ULL;
    size_t i = 0;
    while (i < n && field[i] == ' ')
        i++;
    unsigned long long v = 0;
    for (; i < n && field[i] >= '0' && field[i] <= '7'; i++)
        v = v * 8 + static_cast<unsigned>(field[i] - '0');
    return v;
}

// Whether the records ("LENGTH KEY=VALUE\n") of an extended header name a sparse file
// in any of its pax forms (GNU.sparse.map, .numblocks, .major ...). A record that does
// not parse ends the scan: libarchive has refused or warned about it already.
bool pax_is_sparse(const char *data, size_t n)
{
    static const std::string_view key = "GNU.sparse.";
    size_t at = 0;
    while (at < n) {
        size_t len = 0, i = at;
        for (; i < n && data[i] >= '0' && data[i] <= '9' && len < n; i++)
            len = len * 10 + static_cast<size_t>(data[i] - '0');
        if (i == at || i >= n || data[i] != ' ' || len <= i + 1 - at || len > n - at)
            return false;
        std::string_view record(data + i + 1, at + len - (i + 1));
        if (record.substr(0, key.size()) == key)
            return true;
        at += len;
    }
    return false;
}

// The raw header blocks of one member from `at` on: the extended and long-name headers
// that stand before the member's own are stepped over to it, and its offset returned
// (the end of the data when a header runs past it). *sparse tells an old GNU 'S' header,
// whose map may be empty, or an extended header of the pax sparse forms: libarchive
// tells neither when the map is empty.
size_t own_header(const std::string &tar, size_t at, bool *sparse)
{
    *sparse = false;
    while (at <= tar.size() && tar.size() - at >= BLOCK) {
        const char *h = tar.data() + at;
        char type = h[156];
        *sparse |= type == 'S';
        if (std::string_view("xXgLKVA").find(type) == std::string_view::npos)
            return at;
        unsigned long long size = tar_number(h + 124, 12);
        if (size > tar.size() - at - BLOCK)
            return tar.size();
        if ((type == 'x' || type == 'X' || type == 'g') &&
            pax_is_sparse(h + BLOCK, static_cast<size_t>(size)))
            *sparse = true;
        at += BLOCK + (static_cast<size_t>(size) + BLOCK - 1) / BLOCK * BLOCK;
    }
    return at;
}

// What is wrong with a member's header, or "" when it may be taken. *name is the name it
// is restored under: the archive's, less one leading "./" (as `tar cf x ./MAP.DAT` and
// `tar -C dir` spell it).
std::string header_fault(struct archive_entry *e, const char *path, const std::vector<Member> &seen,
                         std::string *name, int *index)
{
    *name = path ? path : "";
    if (name->empty())
        return "has no name";
    if (alib.archive_entry_hardlink(e) != nullptr)
        return "is a hard link: only plain files are restored";
    if (alib.archive_entry_symlink(e) != nullptr || alib.archive_entry_filetype(e) == AE_IFLNK)
        return "is a symbolic link: only plain files are restored";
    if (alib.archive_entry_filetype(e) == AE_IFDIR)
        return "is a directory: a snapshot holds none";
    if (alib.archive_entry_filetype(e) != AE_IFREG)
        return "is not a plain file";
    if (name->size() > 2 && name->compare(0, 2, "./") == 0)
        name->erase(0, 2);
    if (name->find('/') != std::string::npos)
        return "has a path: a snapshot holds bare file names (or each after one \"./\")";
    *index = game_file_index(*name);
    if (*index < 0)
        return "is not one of MAP.LST, MAP.DAT, POST.DAT, DUSTY.DAT and PLAYERS.DAT";
    for (const Member &m : seen)
        if (m.index == *index)
            return "is in the archive twice (also as " + quote_bytes(m.name, 255) + ")";
    if (!alib.archive_entry_size_is_set(e) || alib.archive_entry_size(e) < 0)
        return "has no size";
    if (alib.archive_entry_sparse_count(e) > 0)
        return "is a sparse file: a snapshot holds none";
    size_t max = game_file_max(*index);
    if (static_cast<unsigned long long>(alib.archive_entry_size(e)) > max)
        return "is " + std::to_string(alib.archive_entry_size(e)) + " bytes, more than the " +
               std::to_string(max) + " that it can validly hold";
    return "";
}

// What is wrong with the end of a tar whose end marker libarchive found at `end`, or "".
// tar writes two zero blocks there and may pad with zeros after them; nothing else may
// follow, or the archive is not the one that was written.
std::string end_fault(const std::string &tar, size_t end)
{
    if (end > tar.size() || tar.size() - end < 2 * BLOCK)
        return "cut off: its end (two blocks of zeros) is missing or incomplete";
    size_t junk = tar.find_first_not_of('\0', end);
    if (junk != std::string::npos)
        return "damaged: data follows the end of the archive, at byte " + std::to_string(junk) +
               (tar.size() - junk == 1 ? "" : " and on");
    return "";
}

std::string libarchive_text(struct archive *a, const char *otherwise)
{
    const char *why = alib.archive_error_string(a);
    return term_safe(why && *why ? why : otherwise);
}

// What the first member records of its snapshot; a value too long is none of ours.
void read_origin(struct archive_entry *e, Origin &o)
{
    alib.archive_entry_xattr_reset(e);
    const char *name = nullptr;
    const void *value = nullptr;
    size_t size = 0;
    while (alib.archive_entry_xattr_next(e, &name, &value, &size) == ARCHIVE_OK) {
        if (name == nullptr || value == nullptr || size > ORIGIN_MAX)
            continue;
        std::string v(static_cast<const char *>(value), size);
        if (std::strcmp(name, ORIGIN_WHY) == 0)
            o.why = v;
        else if (std::strcmp(name, ORIGIN_DIR) == 0)
            o.dir = v;
    }
}

// The members of a tar held whole in memory, into r.
void read_tar(const std::string &tar, ArchiveRead &r)
{
    struct archive *a = alib.archive_read_new();
    if (a == nullptr) {
        r.error = "no memory for the archive";
        return;
    }
    alib.archive_read_support_format_tar(a);
    if (alib.archive_read_open_memory(a, tar.data(), tar.size()) != ARCHIVE_OK) {
        r.error = alib.archive_errno(a) == ENOMEM
                      ? "no memory for the archive"
                      : "not a snapshot archive: neither a tar archive nor one compressed "
                        "with gzip";
        alib.archive_read_free(a);
        return;
    }
    for (;;) {
        struct archive_entry *e = nullptr;
        int status = alib.archive_read_next_header(a, &e);
        if (status == ARCHIVE_EOF) {
            // A global header may stand before the end: the end is the block after it.
            bool unused = false;
            size_t end = own_header(tar, static_cast<size_t>(alib.archive_read_header_position(a)), &unused);
            r.error = r.members.empty() ? "not a snapshot archive: it holds no file" : end_fault(tar, end);
            r.ok = r.error.empty();
            break;
        }
        if (status != ARCHIVE_OK) {
            std::string why = libarchive_text(a, "a header that cannot be read");
            size_t n = r.members.size();
            r.error = n == 0 && status == ARCHIVE_FATAL && tar.size() < BLOCK
                          ? "not a snapshot archive: " + why
                          : "damaged or cut off after " + std::to_string(n) +
                                (n == 1 ? " member: " : " members: ") + why;
            break;
        }
        const char *path = alib.archive_entry_pathname(e);
        Member m;
        std::string fault = header_fault(e, path, r.members, &m.name, &m.index);
        bool sparse = false;
        own_header(tar, static_cast<size_t>(alib.archive_read_header_position(a)), &sparse);
        if (fault.empty() && sparse)
            fault = "is a sparse file: a snapshot holds none";
        if (!fault.empty()) {
            r.error = member_fault(path, fault);
            break;
        }
        m.mode = alib.archive_entry_perm(e);
        m.mtime = alib.archive_entry_mtime(e);
        if (r.members.empty())
            read_origin(e, r.origin);
        // The header's size is within the bound; the data is read one byte past it, so
        // a member whose data runs on is caught as well as one cut short.
        size_t want = static_cast<size_t>(alib.archive_entry_size(e));
        m.bytes.resize(want + 1);
        size_t got = 0;
        la_ssize_t n = 0;
        while (got < m.bytes.size() &&
               (n = alib.archive_read_data(a, m.bytes.data() + got, m.bytes.size() - got)) > 0)
            got += static_cast<size_t>(n);
        if (n < 0 || got != want) {
            r.error = member_fault(path, "is cut off or damaged: " + libarchive_text(a, "short data"));
            break;
        }
        m.bytes.resize(want);
        r.members.push_back(std::move(m));
    }
    alib.archive_read_free(a);
}

} // namespace

ArchiveRead read_archive(const std::string &bytes)
{
    ArchiveRead r;
    if (r.error = archive_libs_load(); !r.error.empty())
        return r;
    if (bytes.empty()) {
        r.error = "not a snapshot archive: the file is empty";
        return r;
    }
    // Only what a snapshot is: tar, plain or compressed with gzip.
    if (is_gzip(bytes)) {
        std::string tar;
        bool over = false;
        r.error = inflate_whole(bytes, tar, &over);
        if (r.error.empty()) {
            read_tar(tar, r);
        } else if (over) {
            // A member too large for its game file is named, as in a smaller archive.
            ArchiveRead part;
            read_tar(tar, part);
            if (part.error.rfind("member ", 0) == 0)
                r.error = part.error;
        }
    } else {
        read_tar(bytes, r);
    }
    if (!r.ok)
        r.members.clear();
    return r;
}
