// A world's files are loaded whole from either kind of source, by the same bounds and
// checks as a snapshot or a restore, compared, then told in one of two forms. Record
// fields are read from the bytes by the field table of data/fields.h, so every field is
// told by its own name.
#include "world/diff.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/fields.h"
#include "data/gamefiles.h"
#include "data/records.h"
#include "world/archive.h"
#include "world/findings.h"
#include "world/gamecopy.h"
#include "world/host.h"
#include "world/jsontext.h"
#include "world/snapshot.h"
#include "world/termtext.h"
#include "world/told.h"

namespace
{

// ---- the two worlds, loaded ------------------------------------------------------------

// A world's game files, each in its place in GAME_FILES; index -1 where it is not there.
struct Side {
    Member file[GAME_FILE_COUNT];
};

bool has(const Side &s, int i)
{
    return s.file[i].index == i;
}

bool load(const std::string &path, Side &side, std::string &error)
{
    struct stat st;
    if (host_stat(path.c_str(), &st) != 0) {
        error = term_safe(path) + ": " + std::strerror(errno);
        return false;
    }
    std::vector<Member> members;
    if (S_ISDIR(st.st_mode)) {
        if (!take_game_files(path, members, error))
            return false;
    } else if (!load_archive(path, members, error)) {
        return false;
    }
    for (Member &m : members)
        side.file[m.index] = std::move(m);
    return true;
}

// ---- record by record ------------------------------------------------------------------

// A run of bytes that differ, from and to as offsets in the file, as check tells a byte.
struct ByteRange {
    size_t from, to;
};

// One difference: where (record and field) and the two values as text. A field of
// several elements is numbered 1 to N in element, as lint and check number them.
struct Difference {
    std::string what; // "town", "post", "record" or ""
    long record = -1;
    std::string field; // "" when the record is on one side only
    nlohmann::json a, b;
    int element = -1;
    std::vector<ByteRange> bytes; // where the bytes differ, when no value can tell it
};

// The runs of bytes that differ in [from, to) of a and b, which both hold.
std::vector<ByteRange> differing_bytes(const std::string &a, const std::string &b, size_t from, size_t to)
{
    std::vector<ByteRange> out;
    for (size_t i = from; i < to; i++) {
        if (a[i] == b[i])
            continue;
        if (!out.empty() && out.back().to + 1 == i)
            out.back().to = i;
        else
            out.push_back({i, i});
    }
    return out;
}

// A name field's text; a length byte past the field's room is told as such.
std::string name_of(const std::string &bytes, size_t at, size_t room)
{
    auto len = static_cast<uint8_t>(bytes[at]);
    if (len > room)
        return "(length " + std::to_string(len) + ")";
    return bytes.substr(at + 1, len);
}

void compare_records(const std::string &a, const std::string &b, size_t size, const char *what,
                     std::span<const RecField> fields, std::vector<Difference> &out)
{
    size_t whole_a = a.size() / size, whole_b = b.size() / size;
    size_t n = std::max(whole_a, whole_b);
    for (size_t r = 0; r < n; r++) {
        size_t at = r * size;
        auto rec = static_cast<long>(r);
        // Record 0 holds no town and no post: only which of its bytes differ.
        const char *kind = r == 0 ? "record" : what;
        if (r >= whole_a || r >= whole_b) {
            out.push_back({kind,
                           rec,
                           "",
                           r < whole_a ? "there" : "missing",
                           r < whole_b ? "there" : "missing",
                           -1,
                           {}});
            continue;
        }
        if (a.compare(at, size, b, at, size) == 0)
            continue;
        if (r == 0) {
            out.push_back({kind, rec, "bytes", "differ", "differ", -1, differing_bytes(a, b, at, at + size)});
            continue;
        }
        const auto *rec_at = reinterpret_cast<const uint8_t *>(a.data() + at);
        const auto *rec_bt = reinterpret_cast<const uint8_t *>(b.data() + at);
        for (const RecField &fd : fields) {
            for (int k = 0; k < fd.count; k++) {
                const size_t from = at + fd.offset + static_cast<size_t>(fd.size) * k;
                if (a.compare(from, fd.size, b, from, fd.size) == 0)
                    continue;
                const std::string name = field_label(fd, k);
                if (fd.kind == FIELD_NAME) {
                    std::string ta = name_of(a, from, fd.size - 1u), tb = name_of(b, from, fd.size - 1u);
                    if (ta == tb) // the same name: the bytes after it, never assigned, differ
                        out.push_back({kind, rec, name + " tail", "differs", "differs", -1,
                                       differing_bytes(a, b, from, from + fd.size)});
                    else
                        out.push_back({kind, rec, name, ta, tb, -1, {}});
                } else {
                    out.push_back({kind,
                                   rec,
                                   name,
                                   field_value(rec_at, fd, k),
                                   field_value(rec_bt, fd, k),
                                   fd.count > 1 ? k + 1 : -1,
                                   {}});
                }
            }
        }
    }
    // A cut-off record at the end.
    std::string tail_a = a.substr(whole_a * size), tail_b = b.substr(whole_b * size);
    if (tail_a != tail_b)
        out.push_back({"",
                       -1,
                       "bytes after the last whole record",
                       std::to_string(tail_a.size()) + " bytes",
                       std::to_string(tail_b.size()) + " bytes",
                       -1,
                       {}});
}

// ---- file by file ----------------------------------------------------------------------

// One game file of the two worlds, compared; differences by record for the record files.
struct FileDiff {
    int index; // in GAME_FILES
    bool equal;
    std::vector<Difference> differences;
};

bool is_record_file(int index)
{
    return index == GF_MAP_DAT || index == GF_POST_DAT;
}

// The files on either side, in the order of GAME_FILES.
std::vector<FileDiff> compare_worlds(const Side &a, const Side &b)
{
    std::vector<FileDiff> out;
    for (int i = 0; i < GAME_FILE_COUNT; i++) {
        if (!has(a, i) && !has(b, i))
            continue;
        FileDiff f{i, has(a, i) && has(b, i) && same_bytes(a.file[i], b.file[i]), {}};
        if (!f.equal && has(a, i) && has(b, i)) {
            if (i == GF_MAP_DAT)
                compare_records(a.file[i].bytes, b.file[i].bytes, sizeof(TownRec), "town", TOWN_FIELDS,
                                f.differences);
            else if (i == GF_POST_DAT)
                compare_records(a.file[i].bytes, b.file[i].bytes, sizeof(PostRec), "post", POST_FIELDS,
                                f.differences);
        }
        out.push_back(std::move(f));
    }
    return out;
}

size_t differing(const std::vector<FileDiff> &files)
{
    return static_cast<size_t>(
        std::count_if(files.begin(), files.end(), [](const FileDiff &f) { return !f.equal; }));
}

// ---- the two forms ---------------------------------------------------------------------

nlohmann::json side_json(const Side &s, int i)
{
    return has(s, i) ? name_and_size(s.file[i].name, member_size(s.file[i])) : nlohmann::json(nullptr);
}

void diff_json(const std::string &a, const std::string &b, const Side &sa, const Side &sb,
               const std::vector<FileDiff> &files)
{
    nlohmann::json fj = nlohmann::json::array();
    for (const FileDiff &fd : files) {
        nlohmann::json f{{"file", std::string(GAME_FILES[fd.index].name)},
                         {"a", side_json(sa, fd.index)},
                         {"b", side_json(sb, fd.index)},
                         {"equal", fd.equal}};
        if (is_record_file(fd.index)) {
            nlohmann::json dj = nlohmann::json::array();
            for (const Difference &d : fd.differences) {
                nlohmann::json e;
                if (!d.what.empty())
                    e[d.what] = d.record;
                if (!d.field.empty())
                    e["field"] = d.field;
                if (d.element >= 0)
                    e["element"] = d.element;
                if (!d.bytes.empty()) {
                    nlohmann::json runs = nlohmann::json::array();
                    for (const ByteRange &br : d.bytes)
                        runs.push_back({br.from, br.to});
                    e["bytes"] = runs;
                }
                // A name from a record holds any bytes: put as every name is.
                for (const auto &[key, v] : {std::pair{"a", &d.a}, std::pair{"b", &d.b}}) {
                    if (v->is_string())
                        put_name(e, key, v->get<std::string>());
                    else
                        e[key] = *v;
                }
                dj.push_back(e);
            }
            f["differences"] = dj;
        }
        fj.push_back(f);
    }
    nlohmann::json j{{"command", "diff"}};
    put_name(j, "a", a);
    put_name(j, "b", b);
    j["equal"] = differing(files) == 0;
    j["files"] = fj;
    std::cout << json_text(j) << "\n";
}

std::string value_text(const nlohmann::json &v)
{
    if (v.is_string())
        return quote_bytes(v.get<std::string>(), 64);
    return v.dump();
}

// Where a difference is, in the words of lint and check: an element by its number.
std::string where_text(const Difference &d)
{
    std::string s;
    if (!d.what.empty())
        s = d.what + " " + std::to_string(d.record);
    std::string field = d.element >= 0 ? "element " + std::to_string(d.element) : d.field;
    if (!d.bytes.empty() && d.field == "bytes")
        field.clear(); // record 0: its bytes are all there is to tell
    else if (!d.bytes.empty())
        field = d.field.substr(0, d.field.find(' ')); // the name whose tail differs
    if (!field.empty())
        s += (s.empty() ? "" : ", ") + field;
    return s;
}

// "byte 12 differs", "bytes 3 to 9 and 12 differ": the runs, at offsets in the file as
// check tells a byte; past five runs the rest are counted, since JSON holds them all.
std::string bytes_text(const std::vector<ByteRange> &runs)
{
    const size_t listed = runs.size() > 5 ? 4 : runs.size();
    std::string s;
    for (size_t i = 0; i < listed; i++) {
        if (i > 0)
            s += i + 1 == runs.size() ? " and " : ", ";
        s += std::to_string(runs[i].from);
        if (runs[i].to != runs[i].from)
            s += " to " + std::to_string(runs[i].to);
    }
    if (listed < runs.size())
        s += " and " + std::to_string(runs.size() - listed) + " more runs";
    bool one = runs.size() == 1 && runs[0].from == runs[0].to;
    return (one ? "byte " : "bytes ") + s + (one ? " differs" : " differ");
}

// The difference's own words after where it is.
std::string what_text(const Difference &d)
{
    if (d.bytes.empty())
        return value_text(d.a) + " in A, " + value_text(d.b) + " in B";
    if (d.field == "bytes")
        return bytes_text(d.bytes);
    return "the same name; after it, " + bytes_text(d.bytes);
}

void diff_text(const std::string &a, const std::string &b, const Side &sa, const Side &sb,
               const std::vector<FileDiff> &files)
{
    std::cout << "A: " << term_safe(a) << "\nB: " << term_safe(b) << "\n";
    std::string names;
    for (const FileDiff &fd : files) {
        if (fd.equal)
            continue;
        const int i = fd.index;
        const std::string file(GAME_FILES[i].name);
        names += (names.empty() ? "" : ", ") + file;
        if (!has(sa, i) || !has(sb, i))
            std::cout << file << ": only in " << (has(sa, i) ? "A" : "B") << " ("
                      << member_size((has(sa, i) ? sa : sb).file[i]) << " bytes)\n";
        else
            std::cout << file << ": differs: " << member_size(sa.file[i]) << " bytes in A, "
                      << member_size(sb.file[i]) << " bytes in B\n";
        for (const Difference &d : fd.differences)
            std::cout << file << ": " << where_text(d) << ": " << what_text(d) << "\n";
    }
    size_t n = differing(files);
    if (n == 0)
        std::cout << "no difference\n";
    else
        std::cout << n << (n == 1 ? " file differs: " : " files differ: ") << names << "\n";
}

} // namespace

int run_diff(const std::string &a, const std::string &b, bool json)
{
    Side sa, sb;
    std::string error;
    if (!load(a, sa, error) || !load(b, sb, error)) {
        refused("diff", json, error);
        return EXIT_TROUBLE;
    }
    std::vector<FileDiff> files = compare_worlds(sa, sb);
    if (json)
        diff_json(a, b, sa, sb, files);
    else
        diff_text(a, b, sa, sb, files);
    return differing(files) == 0 ? EXIT_CLEAN : EXIT_FOUND;
}

int diff_quiet(const std::string &a, const std::string &b, std::string &what)
{
    Side sa, sb;
    what.clear();
    if (!load(a, sa, what) || !load(b, sb, what))
        return EXIT_TROUBLE;
    for (const FileDiff &fd : compare_worlds(sa, sb))
        if (!fd.equal)
            what += (what.empty() ? "" : ", ") + std::string(GAME_FILES[fd.index].name);
    return what.empty() ? EXIT_CLEAN : EXIT_FOUND;
}
