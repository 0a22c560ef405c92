// libarchive through the table that loads it (world/archivelibs.h), both ways a stream:
// the writer takes each member from its bytes or its open file and puts the archive on
// a descriptor the caller has made; the reader takes the archive from a descriptor (or
// from bytes in memory) a run at a time, and checks with zlib the gzip stream that
// libarchive does not.
#include "world/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "world/archivelibs.h"
#include "world/digest.h"
#include "world/findings.h"
#include "world/gamecopy.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/termtext.h"

namespace
{

constexpr const char *ORIGIN_WHY = "user.sagebrush.why";
constexpr const char *ORIGIN_DIR = "user.sagebrush.dir";
// The run of an archive read at a time, and of the tar handed on: a snapshot of the
// demo's world is one read.
constexpr size_t COPY_RUN = size_t{64} << 10;

} // namespace

size_t member_size(const Member &m)
{
    return m.fd >= 0 || !m.digest.empty() ? m.size : m.bytes.size();
}

bool same_bytes(const Member &a, const Member &b)
{
    if (member_size(a) != member_size(b))
        return false;
    if (a.digest.empty() && b.digest.empty())
        return a.bytes == b.bytes;
    auto digest_of = [](const Member &m) {
        if (!m.digest.empty())
            return m.digest;
        // The other's digest loaded the library; were it gone, unequal is the safe answer.
        Digest d;
        if (!digest_start(d).empty())
            return std::string();
        digest_add(d, m.bytes.data(), m.bytes.size());
        return digest_end(d);
    };
    return digest_of(a) == digest_of(b);
}

unsigned long long members_sum(const std::vector<Member> &members)
{
    unsigned long long h = FNV_START;
    for (const Member &m : members) {
        const unsigned long long size = member_size(m);
        const unsigned char index = static_cast<unsigned char>(m.index);
        h = fnv_add(h, &index, 1);
        h = fnv_add(h, m.name.data(), m.name.size() + 1); // with its NUL, to end it
        h = fnv_add(h, &size, sizeof size);
        if (m.digest.empty()) {
            const unsigned long long bytes = fnv_add(FNV_START, m.bytes.data(), m.bytes.size());
            h = fnv_add(h, &bytes, sizeof bytes);
        } else {
            h = fnv_add(h, m.digest.data(), m.digest.size());
        }
    }
    return h;
}

// ---- writing ---------------------------------------------------------------------------
//
// libarchive writes the tar, a restricted pax archive: a ustar header a member, and
// before the first an extended header holding the origin as attributes in the form tar
// knows (SCHILY.xattr.*), so that it passes them by without a word. Its bytes are
// deflated here with zlib as gzip, with the sum of the members in the gzip header's
// extra field: a later snapshot tells from that alone that the world differs, without
// taking the archive apart. Nothing here reads input.

namespace
{

// The gzip header's extra subfield that holds the members' sum: "Sb", 8 bytes.
constexpr unsigned char SUM_ID1 = 'S', SUM_ID2 = 'b';
constexpr size_t SUM_EXTRA = 2 + 2 + 8;
constexpr size_t GZIP_HEAD = 10 + 2 + SUM_EXTRA;

// Where the archive goes: the tar deflated a run at a time, written when the run is
// full. The gzip header stays here until zlib has written it.
struct Out {
    int fd = -1;
    z_stream z{};
    gz_header head{};
    unsigned char extra[SUM_EXTRA];
    char buf[COPY_RUN];
    size_t used = 0;
    std::string error;
};

bool flush_out(Out &o)
{
    if (o.used > 0 && !host_write_all(o.fd, o.buf, o.used)) {
        o.error = std::string("Write error: ") + std::strerror(errno);
        return false;
    }
    o.used = 0;
    return true;
}

// Bytes into the compressed stream; finish ends it.
bool put(Out &o, const void *data, size_t n, bool finish = false)
{
    o.z.next_in = static_cast<Bytef *>(const_cast<void *>(data));
    o.z.avail_in = static_cast<uInt>(n);
    for (;;) {
        o.z.next_out = reinterpret_cast<Bytef *>(o.buf + o.used);
        o.z.avail_out = static_cast<uInt>(sizeof o.buf - o.used);
        int status = alib.deflate(&o.z, finish ? Z_FINISH : Z_NO_FLUSH);
        o.used = sizeof o.buf - o.z.avail_out;
        if (status == Z_STREAM_ERROR) {
            o.error = "cannot compress the archive";
            return false;
        }
        if (finish && status == Z_STREAM_END)
            return true;
        if (o.z.avail_out > 0 && o.z.avail_in == 0 && !finish)
            return true;
        if (!flush_out(o))
            return false;
    }
}

// libarchive's output, the tar, into the compressed stream.
la_ssize_t tar_out(struct archive *a, void *client, const void *buf, size_t n)
{
    Out &o = *static_cast<Out *>(client);
    if (!put(o, buf, n)) {
        alib.archive_set_error(a, EIO, "%s", o.error.c_str());
        return -1;
    }
    return static_cast<la_ssize_t>(n);
}

// What failed: the output's own fault when it is one, else libarchive's text, and the
// system's reason when it has one.
std::string write_error(Out &o, struct archive *a, const std::string &otherwise)
{
    if (!o.error.empty())
        return o.error;
    const char *text = alib.archive_error_string(a);
    std::string s = text ? text : otherwise;
    if (alib.archive_errno(a) > 0)
        s += std::string(": ") + std::strerror(alib.archive_errno(a));
    return s;
}

// A member not held, from its open file: exactly its size, or the file changed since
// it was taken.
std::string copy_member(Out &o, struct archive *a, const Member &m)
{
    size_t at = 0;
    for (;;) {
        ssize_t got = host_pread(m.fd, run_buf, RUN_SIZE, static_cast<off_t>(at));
        if (got < 0)
            return "cannot read " + m.name + ": " + std::strerror(errno);
        if (got == 0 || at + static_cast<size_t>(got) > m.size)
            break;
        if (alib.archive_write_data(a, run_buf, static_cast<size_t>(got)) != got)
            return write_error(o, a, "cannot write " + m.name);
        at += static_cast<size_t>(got);
    }
    if (at != m.size)
        return m.name + " changed while it was copied";
    return "";
}

// One member's header and data; the origin with the first.
std::string write_member(Out &o, struct archive *a, const Member &m, const Origin *origin)
{
    struct archive_entry *e = alib.archive_entry_new();
    if (e == nullptr)
        return "no memory for the archive";
    alib.archive_entry_set_pathname(e, m.name.c_str());
    alib.archive_entry_set_filetype(e, AE_IFREG);
    alib.archive_entry_set_perm(e, m.mode & 0777);
    alib.archive_entry_set_size(e, static_cast<la_int64_t>(member_size(m)));
    // A time a ustar header cannot hold is none, not an extended header of its own: a
    // restore gives its files their own.
    alib.archive_entry_set_mtime(e, m.mtime < 0 || m.mtime >= (1LL << 33) ? 0 : static_cast<time_t>(m.mtime),
                                 0);
    // libarchive writes the attributes last added first: the directory leads.
    if (origin != nullptr && !origin->why.empty())
        alib.archive_entry_xattr_add_entry(e, ORIGIN_WHY, origin->why.data(), origin->why.size());
    if (origin != nullptr && !origin->dir.empty())
        alib.archive_entry_xattr_add_entry(e, ORIGIN_DIR, origin->dir.data(), origin->dir.size());
    std::string error;
    if (alib.archive_write_header(a, e) != ARCHIVE_OK ||
        (m.fd < 0 && !m.bytes.empty() &&
         alib.archive_write_data(a, m.bytes.data(), m.bytes.size()) !=
             static_cast<la_ssize_t>(m.bytes.size())))
        error = write_error(o, a, "cannot write " + m.name);
    else if (m.fd >= 0)
        error = copy_member(o, a, m);
    alib.archive_entry_free(e);
    return error;
}

// zlib's gzip framing, its header carrying the members' sum.
bool start_gzip(Out &o, unsigned long long sum)
{
    o.z = z_stream{};
    if (alib.deflateInit2_(&o.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                           ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
        return false;
    const unsigned char id[4] = {SUM_ID1, SUM_ID2, 8, 0};
    std::memcpy(o.extra, id, sizeof id);
    for (int i = 0; i < 8; i++)
        o.extra[4 + i] = static_cast<unsigned char>(sum >> (8 * i));
    o.head = gz_header{};
    o.head.time = static_cast<uLong>(time(nullptr));
    o.head.os = 3; // Unix
    o.head.extra = o.extra;
    o.head.extra_len = SUM_EXTRA;
    if (alib.deflateSetHeader(&o.z, &o.head) != Z_OK) {
        alib.deflateEnd(&o.z);
        return false;
    }
    return true;
}

Out out;

} // namespace

std::string write_archive(int fd, const std::vector<Member> &members, const Origin &origin)
{
    if (std::string missing = archive_libs_load(); !missing.empty())
        return missing;
    Out &o = out;
    o.fd = fd;
    o.used = 0;
    o.error.clear();
    if (!start_gzip(o, members_sum(members)))
        return "no memory for the archive";
    struct archive *a = alib.archive_write_new();
    std::string error;
    if (a == nullptr || alib.archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
        alib.archive_write_set_format_option(a, "pax", "xattrheader", "SCHILY") != ARCHIVE_OK ||
        // No padding after the tar's end: the stream ends where the archive does.
        alib.archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
        alib.archive_write_open(a, &o, nullptr, tar_out, nullptr) != ARCHIVE_OK)
        error = a == nullptr ? "no memory for the archive" : write_error(o, a, "cannot start the archive");
    for (size_t i = 0; error.empty() && i < members.size(); i++)
        error = write_member(o, a, members[i], i == 0 ? &origin : nullptr);
    // Closing writes the end of the tar, two blocks of zeros, into the stream.
    if (a != nullptr && alib.archive_write_close(a) != ARCHIVE_OK && error.empty())
        error = write_error(o, a, "cannot finish the archive");
    if (a != nullptr)
        alib.archive_write_free(a);
    if (error.empty() && !(put(o, nullptr, 0, true) && flush_out(o)))
        error = o.error.empty() ? "cannot finish the archive" : o.error;
    alib.deflateEnd(&o.z);
    return error;
}

int sum_says_other(int fd, const std::vector<Member> &members)
{
    unsigned char head[GZIP_HEAD];
    ssize_t got = host_pread(fd, head, sizeof head, 0);
    if (got < 0)
        return -1;
    if (got != static_cast<ssize_t>(sizeof head) || head[0] != 0x1f || head[1] != 0x8b || head[2] != 8 ||
        head[3] != 4 || head[10] != 12 || head[11] != 0 || head[12] != SUM_ID1 || head[13] != SUM_ID2 ||
        head[14] != 8 || head[15] != 0)
        return 0;
    unsigned long long sum = 0;
    for (int i = 0; i < 8; i++)
        sum |= static_cast<unsigned long long>(head[16 + i]) << (8 * i);
    return sum != members_sum(members) ? 1 : 0;
}

// ---- reading ---------------------------------------------------------------------------
//
// libarchive takes a tar apart, but it stops at the tar's end marker and checks neither
// the CRC-32 nor the length that close a gzip stream, and it does not tell every sparse
// member. So the archive's bytes are read here a run at a time; a gzip stream is
// inflated here and checked to its end; the tar that comes out, or a plain tar as it
// is, is handed to libarchive for its members; and the raw header blocks of each
// member, and what lies past the end marker, are looked at here as well. Only header
// blocks are kept for that look: a member's data goes by.
//
// What is wrong is told as if the archive had been read whole first and then taken
// apart: a failed read or a file too large before all else, then a fault of the gzip
// stream, then one of the tar. So when the tar is refused, the rest is still read.

namespace
{

constexpr size_t BLOCK = 512; // a tar block

std::string member_fault(const char *path, const std::string &why)
{
    return "member " + quote_bytes(path ? path : "", 255) + ": " + why;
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

// The raw header blocks of one member from `at` on in tar: the extended and long-name
// headers that stand before the member's own are stepped over to it, and its offset
// returned (the end of the bytes when a header runs past it). *sparse tells an old GNU
// 'S' header, whose map may be empty, or an extended header of the pax sparse forms:
// libarchive tells neither when the map is empty.
size_t own_header(std::string_view tar, size_t at, bool *sparse)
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

// One read of an archive: its bytes as they come (raw), the tar they make (inflated
// when gzip), and the tar's header blocks kept for a look of our own (win).
struct Reader {
    // The archive's own bytes: from fd, or from mem.
    int fd = -1;
    const std::string *mem = nullptr;
    size_t max = 0;
    unsigned long long raw_at = 0; // bytes read
    bool raw_end = false;
    int read_err = 0;
    bool too_large = false;
    unsigned long long sum = 0;
    char raw[COPY_RUN];
    size_t raw_len = 0, raw_pos = 0;

    // The gzip stream, when it is one.
    bool gz = false;
    z_stream z{};
    bool z_open = false, z_end = false;
    std::string gz_fault;
    bool over = false; // inflated past what a snapshot can hold

    // The tar: bytes handed on so far, and the header blocks from win_from on.
    unsigned long long tar_at = 0;
    bool tar_end = false;
    char chunk[COPY_RUN];
    std::string win;
    unsigned long long win_from = 0, keep_from = 0;
};

// More of the archive's own bytes into r.raw: false at its end, or on a failed read
// or a file past the bound (then told in r).
bool raw_more(Reader &r)
{
    if (r.raw_pos < r.raw_len)
        return true;
    if (r.raw_end)
        return false;
    r.raw_pos = r.raw_len = 0;
    size_t got = 0;
    if (r.mem != nullptr) {
        got = std::min(sizeof r.raw, r.mem->size() - static_cast<size_t>(r.raw_at));
        std::memcpy(r.raw, r.mem->data() + r.raw_at, got);
    } else {
        // One byte past the bound tells a file too large, even one that grows meanwhile.
        size_t ask = static_cast<size_t>(std::min<unsigned long long>(sizeof r.raw, r.max + 1 - r.raw_at));
        ssize_t n = host_pread(r.fd, r.raw, ask, static_cast<off_t>(r.raw_at));
        if (n < 0) {
            r.read_err = errno;
            r.raw_end = true;
            return false;
        }
        got = static_cast<size_t>(n);
    }
    if (got == 0) {
        r.raw_end = true;
        return false;
    }
    r.sum = fnv_add(r.sum, r.raw, got);
    r.raw_at += got;
    r.raw_len = got;
    if (r.mem == nullptr && r.raw_at > r.max) {
        r.too_large = true;
        r.raw_end = true;
        r.raw_len = 0;
        return false;
    }
    return true;
}

// The next run of the tar into out: its length, 0 at its end (or the gzip stream's
// fault, or the bound, told in r).
size_t tar_more(Reader &r, char *out, size_t cap)
{
    if (r.tar_end)
        return 0;
    if (!r.gz) {
        size_t n = 0;
        if (raw_more(r)) {
            n = std::min(cap, r.raw_len - r.raw_pos);
            std::memcpy(out, r.raw + r.raw_pos, n);
            r.raw_pos += n;
        }
        r.tar_end = n == 0;
        r.tar_at += n;
        return n;
    }
    // Never more than a snapshot can hold, however well a stream compresses: a stream
    // that goes on past it is cut there, as if that were all.
    if (r.tar_at > SNAPSHOT_MAX) {
        r.over = true;
        r.tar_end = true;
        return 0;
    }
    cap = static_cast<size_t>(std::min<unsigned long long>(cap, SNAPSHOT_MAX + 1 - r.tar_at));
    r.z.next_out = reinterpret_cast<Bytef *>(out);
    r.z.avail_out = static_cast<uInt>(cap);
    while (r.z.avail_out == cap && r.gz_fault.empty() && !r.z_end) {
        if (r.z.avail_in == 0 && raw_more(r)) {
            r.z.next_in = reinterpret_cast<Bytef *>(r.raw + r.raw_pos);
            r.z.avail_in = static_cast<uInt>(r.raw_len - r.raw_pos);
            r.raw_pos = r.raw_len; // zlib's now
        }
        const bool fed = r.z.avail_in > 0;
        int status = alib.inflate(&r.z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            // What zlib did not take follows the stream.
            r.z_end = true;
            r.raw_pos = r.raw_len - r.z.avail_in;
            r.z.avail_in = 0;
        } else if (status == Z_MEM_ERROR) {
            r.gz_fault = "no memory to uncompress the archive";
        } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
            r.gz_fault = inflate_fault(r.z);
        } else if (!fed && r.z.avail_out == cap && (r.raw_end || r.read_err != 0 || r.too_large)) {
            if (r.read_err == 0 && !r.too_large)
                r.gz_fault = "cut off: the compressed stream stops before its end";
            break;
        }
    }
    size_t n = cap - r.z.avail_out;
    r.tar_at += n;
    r.tar_end = n == 0;
    return n;
}

// Keeps what may be a header of the run of the tar at pos: a member's data is not.
void keep(Reader &r, const char *p, size_t n, unsigned long long pos)
{
    if (pos + n <= r.keep_from)
        return;
    if (pos < r.keep_from) {
        p += r.keep_from - pos;
        n -= static_cast<size_t>(r.keep_from - pos);
        pos = r.keep_from;
    }
    if (r.win.empty())
        r.win_from = pos;
    r.win.append(p, n);
}

// Nothing before at is a header: let it go.
void drop_before(Reader &r, unsigned long long at)
{
    r.keep_from = std::max(r.keep_from, at);
    if (at <= r.win_from)
        return;
    size_t cut = static_cast<size_t>(std::min<unsigned long long>(at - r.win_from, r.win.size()));
    r.win.erase(0, cut);
    r.win_from += cut;
}

// own_header over the blocks kept, at and its answer as offsets in the tar.
unsigned long long own_header_at(const Reader &r, unsigned long long at, bool *sparse)
{
    *sparse = false;
    if (at < r.win_from)
        return at;
    return r.win_from + own_header(r.win, static_cast<size_t>(at - r.win_from), sparse);
}

la_ssize_t feed(struct archive *, void *client, const void **buf)
{
    Reader &r = *static_cast<Reader *>(client);
    unsigned long long pos = r.tar_at;
    size_t n = tar_more(r, r.chunk, sizeof r.chunk);
    keep(r, r.chunk, n, pos);
    *buf = r.chunk;
    return static_cast<la_ssize_t>(n);
}

// What the tar holds, into out; the member's bytes past `each` as they come. "" with
// out.ok, or what is wrong with it (first_fatal: a header that libarchive could not
// read before any member, told by how long the tar is once that is known).
struct TarRead {
    std::string error;
    bool first_fatal = false;
    std::string why;
    unsigned long long end = 0; // where its end marker is, when read whole
    bool whole = false;
};

TarRead read_tar(Reader &r, ArchiveRead &out, const MemberBytes &each, bool hold_all)
{
    TarRead t;
    struct archive *a = alib.archive_read_new();
    if (a == nullptr) {
        t.error = "no memory for the archive";
        return t;
    }
    alib.archive_read_support_format_tar(a);
    if (alib.archive_read_open(a, &r, nullptr, feed, nullptr) != ARCHIVE_OK) {
        t.error = alib.archive_errno(a) == ENOMEM ? "no memory for the archive"
                                                  : "not a snapshot archive: neither a tar archive nor one "
                                                    "compressed with gzip";
        alib.archive_read_free(a);
        return t;
    }
    char *data = run_buf;
    for (;;) {
        struct archive_entry *e = nullptr;
        int status = alib.archive_read_next_header(a, &e);
        const auto at = static_cast<unsigned long long>(alib.archive_read_header_position(a));
        if (status == ARCHIVE_EOF) {
            // A global header may stand before the end: the end is the block after it.
            bool unused = false;
            t.end = own_header_at(r, at, &unused);
            if (out.members.empty())
                t.error = "not a snapshot archive: it holds no file";
            t.whole = t.error.empty();
            break;
        }
        if (status != ARCHIVE_OK) {
            std::string why = libarchive_text(a, "a header that cannot be read");
            size_t n = out.members.size();
            t.first_fatal = n == 0 && status == ARCHIVE_FATAL;
            t.why = why;
            t.error =
                "damaged or cut off after " + std::to_string(n) + (n == 1 ? " member: " : " members: ") + why;
            break;
        }
        const char *path = alib.archive_entry_pathname(e);
        Member m;
        std::string fault = header_fault(e, path, out.members, &m.name, &m.index);
        bool sparse = false;
        const unsigned long long own = own_header_at(r, at, &sparse);
        if (fault.empty() && sparse)
            fault = "is a sparse file: a snapshot holds none";
        if (!fault.empty()) {
            t.error = member_fault(path, fault);
            break;
        }
        m.mode = alib.archive_entry_perm(e);
        m.mtime = alib.archive_entry_mtime(e);
        m.size = static_cast<size_t>(alib.archive_entry_size(e));
        if (out.members.empty())
            read_origin(e, out.origin);
        // The member's data holds no header: it is not kept.
        drop_before(r, own + BLOCK + (m.size + BLOCK - 1) / BLOCK * BLOCK);
        const bool hold = hold_all || m.size <= HELD_MAX;
        Digest d;
        if (!hold && !(t.error = digest_start(d)).empty())
            break;
        // Read to the end that libarchive finds, so that a member whose data runs on is
        // caught as well as one cut short.
        size_t got = 0;
        la_ssize_t n = 0;
        while ((n = alib.archive_read_data(a, data, RUN_SIZE)) > 0) {
            got += static_cast<size_t>(n);
            if (got > m.size)
                break;
            if (hold)
                m.bytes.append(data, static_cast<size_t>(n));
            else
                digest_add(d, data, static_cast<size_t>(n));
            if (each && !each(m, data, static_cast<size_t>(n))) {
                out.stopped = true;
                break;
            }
        }
        if (out.stopped)
            break;
        if (n < 0 || got != m.size) {
            t.error = member_fault(path, "is cut off or damaged: " + libarchive_text(a, "short data"));
            break;
        }
        if (!hold)
            m.digest = digest_end(d);
        if (each && !each(m, nullptr, 0)) {
            out.stopped = true;
            break;
        }
        out.members.push_back(std::move(m));
    }
    alib.archive_read_free(a);
    return t;
}

// What is wrong with the end of a tar whose end marker is at `end`, given the first byte
// at or after it that is not zero (npos for none) and the tar's length. tar writes two
// zero blocks there and may pad with zeros after them; nothing else may follow, or the
// archive is not the one that was written.
std::string end_fault(unsigned long long end, unsigned long long junk, unsigned long long size)
{
    if (end > size || size - end < 2 * BLOCK)
        return "cut off: its end (two blocks of zeros) is missing or incomplete";
    if (junk != ~0ULL)
        return "damaged: data follows the end of the archive, at byte " + std::to_string(junk) +
               (size - junk == 1 ? "" : " and on");
    return "";
}

// The first byte that is not zero at or after `from` in n bytes at pos, or npos.
unsigned long long first_not_zero(const char *p, size_t n, unsigned long long pos, unsigned long long from)
{
    for (size_t i = from > pos ? static_cast<size_t>(std::min<unsigned long long>(from - pos, n)) : 0; i < n;
         i++)
        if (p[i] != '\0')
            return pos + i;
    return ~0ULL;
}

ArchiveRead read_stream(Reader &r, const MemberBytes &each, bool hold_all)
{
    ArchiveRead out;
    r.sum = FNV_START;
    if (out.error = archive_libs_load(); !out.error.empty())
        return out;
    // Only what a snapshot is: tar, plain or compressed with gzip.
    if (raw_more(r) && r.raw_len - r.raw_pos >= 2 && static_cast<unsigned char>(r.raw[r.raw_pos]) == 0x1f &&
        static_cast<unsigned char>(r.raw[r.raw_pos + 1]) == 0x8b) {
        if (alib.inflateInit2_(&r.z, 16 + MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
            Z_OK) { // gzip only, with its trailer checked
            out.error = "no memory to uncompress the archive";
            return out;
        }
        r.gz = r.z_open = true;
    }
    TarRead t;
    if (r.raw_at > 0)
        t = read_tar(r, out, each, hold_all);
    unsigned long long junk = ~0ULL;
    if (!out.stopped) {
        // The rest of the tar, for its end (read whole) or for a fault of the stream that
        // holds it; then the rest of the file, for what follows the stream.
        if (t.whole)
            junk = first_not_zero(r.win.data(), r.win.size(), r.win_from, t.end);
        for (;;) {
            unsigned long long pos = r.tar_at;
            size_t n = tar_more(r, r.chunk, sizeof r.chunk);
            if (n == 0)
                break;
            if (t.whole && junk == ~0ULL)
                junk = first_not_zero(r.chunk, n, pos, t.end);
        }
        unsigned long long after = 0;
        while (raw_more(r)) {
            after += r.raw_len - r.raw_pos;
            r.raw_pos = r.raw_len;
        }
        if (r.gz && r.z_end && after > 0 && r.gz_fault.empty())
            r.gz_fault = "damaged: " + std::to_string(after) +
                         (after == 1 ? " byte follows" : " bytes follow") +
                         " the end of the compressed stream";
    }
    if (r.z_open)
        alib.inflateEnd(&r.z);
    out.sum = r.sum;
    out.read_err = r.read_err;
    out.too_large = r.too_large;
    if (out.stopped || r.read_err != 0 || r.too_large) {
        out.error.clear();
    } else if (r.raw_at == 0) {
        out.error = "not a snapshot archive: the file is empty";
    } else if (r.gz && !r.over && !r.gz_fault.empty()) {
        out.error = r.gz_fault;
    } else if (r.over) {
        // A member too large for its game file is named, as in a smaller archive.
        out.error = t.error.rfind("member ", 0) == 0
                        ? t.error
                        : "uncompresses to more than " + std::to_string(SNAPSHOT_MAX) +
                              " bytes, more than a snapshot can hold";
    } else if (t.first_fatal && r.tar_at < BLOCK) {
        out.error = "not a snapshot archive: " + t.why;
    } else {
        out.error = t.whole ? end_fault(t.end, junk, r.tar_at) : t.error;
    }
    out.ok = out.error.empty() && !out.stopped && r.read_err == 0 && !r.too_large;
    if (!out.ok)
        out.members.clear();
    return out;
}

} // namespace

namespace
{

// One reader at a time, in static storage: its buffers are not on the stack.
Reader reader;

Reader &fresh_reader()
{
    Reader &r = reader;
    r.fd = -1;
    r.mem = nullptr;
    r.raw_at = r.sum = r.tar_at = r.win_from = r.keep_from = 0;
    r.raw_end = r.too_large = r.gz = r.z_open = r.z_end = r.over = r.tar_end = false;
    r.read_err = 0;
    r.raw_len = r.raw_pos = 0;
    r.z = z_stream{};
    r.gz_fault.clear();
    r.win.clear();
    return r;
}

} // namespace

ArchiveRead read_archive_fd(int fd, size_t max, const MemberBytes &each)
{
    Reader &r = fresh_reader();
    r.fd = fd;
    r.max = max;
    return read_stream(r, each, false);
}

ArchiveRead read_archive(const std::string &bytes)
{
    Reader &r = fresh_reader();
    r.mem = &bytes;
    r.max = bytes.size();
    return read_stream(r, {}, true);
}

ArchiveRead read_opened_archive(int fd, HostFile &f)
{
    ArchiveRead r;
    if (fd < 0)
        return r;
    // Its size is known: one too large is not read.
    if (f.size <= SNAPSHOT_MAX) {
        r = read_archive_fd(fd, SNAPSHOT_MAX);
        if (r.read_err != 0) {
            f.state = FILE_UNREADABLE;
            f.err = r.read_err;
        }
    }
    if (world_ops.close(fd) != 0 && f.state == FILE_READ) {
        f.state = FILE_UNREADABLE;
        f.err = errno;
    }
    return r;
}

bool load_archive(const std::string &path, std::vector<Member> &out, std::string &error)
{
    HostFile f;
    int fd = open_host_file(path, f);
    ArchiveRead r = read_opened_archive(fd, f);
    if (f.state != FILE_READ)
        error = term_safe(path) + ": " + file_state_text(f);
    else if (f.size > SNAPSHOT_MAX || r.too_large)
        error = term_safe(path) + ": " + too_large_text(SNAPSHOT_MAX);
    else if (!r.ok)
        error = term_safe(path) + ": " + r.error;
    if (!error.empty())
        return false;
    out = std::move(r.members);
    return true;
}
