// The snapshot reader, in process, on archives built here byte by byte: what the writer
// writes is read back whole, and every damaged, cut, empty, sparse or misnamed archive is
// refused with its reason and no member.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/tarbuild.h"
#include "world/archive.h"

namespace
{

// A world's files small enough to read at a glance, PLAYERS.DAT long enough that a
// flipped bit in the middle of a stored stream lands in its data.
const std::string kList = "1\r\n2\r\n3\r\n";
const std::string kDusty = "50000\r\n";
std::string players()
{
    std::string s;
    for (int i = 0; i < 60; i++)
        s += "player " + std::to_string(i) + " rides the Sagebrush trail\r\n";
    return s;
}

std::string plain_tar()
{
    return tar_member("MAP.LST", kList) + tar_member("DUSTY.DAT", kDusty) +
           tar_member("PLAYERS.DAT", players()) + tar_end();
}

// gzip at a level: 0 stores the bytes, so that any bit flipped past the header is data.
std::string gzip_of(const std::string &bytes, int level)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string flipped(std::string bytes, size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
}

// Every refusal gives no member and a reason: the text after the last ": " is not empty.
void expect_refused(const ArchiveRead &r, const std::string &said)
{
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.members.empty());
    EXPECT_NE(r.error.find(said), std::string::npos) << r.error;
    ASSERT_FALSE(r.error.empty());
    EXPECT_NE(r.error.back(), ' ') << r.error;
    EXPECT_NE(r.error.back(), ':') << r.error;
}

struct Case {
    std::string name;
    std::string bytes;
    std::string said;
};

void expect_all_refused(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(read_archive(c.bytes), c.said);
    }
}

TEST(ReadArchive, TakesWhatTheWriterWritesAndTheSameByHand)
{
    std::vector<Member> members = {{0, "MAP.LST", kList, 0600, 1000},
                                   {3, "dusty.dat", kDusty, 0644, 2000},
                                   {4, "PLAYERS.DAT", players(), 0640, 3000}};
    std::string dir = make_temp_dir();
    std::string file = dir + "/a.tar.gz";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_archive(fd, members), "");
    close(fd);
    ArchiveRead r = read_archive(read_file(file));
    rm_tree(dir);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.members.size(), members.size());
    for (size_t i = 0; i < members.size(); i++) {
        EXPECT_EQ(r.members[i].index, members[i].index);
        EXPECT_EQ(r.members[i].name, members[i].name);
        EXPECT_EQ(r.members[i].bytes, members[i].bytes);
        EXPECT_EQ(r.members[i].mode, members[i].mode);
        EXPECT_EQ(r.members[i].mtime, members[i].mtime);
    }

    // A plain tar, stored or compressed, padded with zeros to tar's record of 10240
    // bytes, or with its names after "./", as tar and gzip make them by hand.
    std::string padded = plain_tar() + std::string(10240 - plain_tar().size() % 10240, '\0');
    std::string dotted = tar_member("./MAP.LST", kList) + tar_member("./dusty.dat", kDusty) + tar_end();
    // Global extended headers, which apply to what follows, before a member and before the end.
    std::string global = tar_member("g", pax_record("comment", "by hand"), 'g');
    std::string globals =
        global + tar_member("MAP.LST", kList) + tar_member("DUSTY.DAT", kDusty) + global + tar_end();
    for (const std::string &bytes :
         {plain_tar(), padded, gzip_of(plain_tar(), 0), gzip_of(padded, 9), dotted, globals}) {
        ArchiveRead h = read_archive(bytes);
        ASSERT_TRUE(h.ok) << h.error;
        ASSERT_GE(h.members.size(), 2u);
        EXPECT_EQ(h.members[0].name, "MAP.LST");
        EXPECT_EQ(h.members[0].bytes, kList);
        EXPECT_EQ(h.members[1].index, 3);
    }
    EXPECT_EQ(read_archive(dotted).members[1].name, "dusty.dat");
}

// The tar of a gzip stream, by zlib.
std::string gunzip(const std::string &bytes)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buf[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

TEST(WriteArchive, LaysOutTheTarAndTheGzipHeaderThatTheNextSnapshotReads)
{
    // Times a ustar header cannot hold are written as none, with no header of their own.
    std::vector<Member> members = {{0, "MAP.LST", kList, 0600, -5},
                                   {4, "PLAYERS.DAT", players(), 0640, 1LL << 34},
                                   {3, "DUSTY.DAT", kDusty, 0644, 2000}};
    std::string dir = make_temp_dir(), file = dir + "/a.tar.gz";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_archive(fd, members, {"snapshot", "/g"}), "");
    close(fd);
    const std::string gz = read_file(file);
    rm_tree(dir);
    // gzip's header: deflate, an extra field only, XFL 0, Unix; the sum's subfield "Sb".
    ASSERT_GT(gz.size(), 24u);
    EXPECT_EQ(gz.substr(0, 4), std::string("\x1f\x8b\x08\x04", 4));
    EXPECT_EQ(gz.substr(8, 8), std::string("\x00\x03\x0c\x00Sb\x08\x00", 8));
    const std::string tar = gunzip(gz);
    // The origin in one extended header before the first member, the directory first;
    // then a ustar header a member; the two zero blocks end it, with no padding after.
    const std::string records = pax_record("SCHILY.xattr.user.sagebrush.dir", "/g") +
                                pax_record("SCHILY.xattr.user.sagebrush.why", "snapshot");
    size_t expect = 512 + (records.size() + 511) / 512 * 512 + 1024;
    for (const Member &m : members)
        expect += 512 + (m.bytes.size() + 511) / 512 * 512;
    ASSERT_EQ(tar.size(), expect);
    EXPECT_EQ(tar.substr(0, 18), std::string("PaxHeader/MAP.LST\0", 18));
    EXPECT_EQ(tar[156], 'x');
    EXPECT_EQ(tar.substr(512, records.size()), records);
    size_t at = 512 + (records.size() + 511) / 512 * 512;
    for (const Member &m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(tar.substr(at, m.name.size() + 1), m.name + '\0');
        EXPECT_EQ(tar[at + 156], '0');
        EXPECT_EQ(tar.substr(at + 257, 8), std::string("ustar\0"
                                                       "00",
                                                       8));
        EXPECT_EQ(tar.substr(at + 512, m.bytes.size()), m.bytes);
        at += 512 + (m.bytes.size() + 511) / 512 * 512;
    }
    EXPECT_EQ(tar.substr(at), std::string(1024, '\0'));
    ArchiveRead r = read_archive(gz);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.members.size(), 3u);
    EXPECT_EQ(r.members[0].mtime, 0);
    EXPECT_EQ(r.members[1].mtime, 0);
    EXPECT_EQ(r.members[2].mtime, 2000);
}

TEST(ReadArchive, GivesBackWhyAndWhereASnapshotWasMade)
{
    // Written by the writer, the record comes back; in a hand-made pax header of the
    // same keys too, but a value longer than any of ours is not read; an archive
    // without it gives none.
    std::vector<Member> members = {{0, "MAP.LST", kList, 0600, 1000}, {3, "DUSTY.DAT", kDusty, 0644, 2000}};
    std::string dir = make_temp_dir(), file = dir + "/a.tar.gz";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string from = std::string("/srv/sage\x1b[2Jbrush");
    ASSERT_EQ(write_archive(fd, members, {"reset", from}), "");
    close(fd);
    ArchiveRead r = read_archive(read_file(file));
    rm_tree(dir);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.origin.why, "reset");
    EXPECT_EQ(r.origin.dir, from);
    EXPECT_EQ(r.members.size(), 2u);

    auto with = [](const std::string &records) {
        return tar_member("PaxHeader/MAP.LST", records, 'x') + tar_member("MAP.LST", kList) + tar_end();
    };
    ArchiveRead h =
        read_archive(with(pax_record("SCHILY.xattr.user.sagebrush.why", "snapshot") +
                          pax_record("SCHILY.xattr.user.sagebrush.dir", std::string(ORIGIN_MAX + 1, 'd'))));
    ASSERT_TRUE(h.ok) << h.error;
    EXPECT_EQ(h.origin.why, "snapshot");
    EXPECT_EQ(h.origin.dir, "");
    ArchiveRead none = read_archive(plain_tar());
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.origin.why, "");
    EXPECT_EQ(none.origin.dir, "");
    // Beside the record, a sparse one is still refused.
    expect_refused(read_archive(with(pax_record("SCHILY.xattr.user.sagebrush.why", "reset") +
                                     pax_record("GNU.sparse.map", ""))),
                   "is a sparse file");
}

TEST(ReadArchive, RefusesADamagedOrCutArchiveAndSaysWhy)
{
    const std::string tar = plain_tar();
    const std::string stored = gzip_of(tar, 0);
    ASSERT_GT(stored.size(), 2000u);
    std::vector<Case> cases = {
        {"a bit flipped in the data", flipped(stored, stored.size() / 2), "CRC-32"},
        {"a bit flipped in the CRC-32", flipped(stored, stored.size() - 6), "CRC-32"},
        {"a bit flipped in the length", flipped(stored, stored.size() - 2), "length"},
        {"junk after the stream", stored + "junk", "4 bytes follow the end of the compressed stream"},
        {"a zero byte after the stream", stored + std::string(1, '\0'), "1 byte follows the end"},
        {"a second stream", stored + gzip_of(tar, 9), "follow the end of the compressed stream"},
        {"a broken gzip header", "\x1f\x8b\x09" + stored.substr(3), "not valid gzip"},
        {"junk after a plain tar's end", tar + std::string(9000, '\0') + "x",
         "data follows the end of the archive"},
        {"junk after a compressed tar's end", gzip_of(tar + "x", 9), "data follows the end of the archive"},
        {"a member after one zero block",
         tar_member("MAP.LST", kList) + std::string(512, '\0') + tar_member("DUSTY.DAT", kDusty) + tar_end(),
         "data follows the end of the archive, at byte 1536"},
        {"a plain tar without its end", tar.substr(0, tar.size() - 1024), "cut off"},
        {"a plain tar with one zero block", tar.substr(0, tar.size() - 512), "cut off"},
        {"a header's checksum wrong", flipped(tar, 1024 + 20), "damaged or cut off after 1 member"},
        {"a member's data cut", tar.substr(0, 1024 + 512 + 3), "cut off"},
    };
    // Cut by 1 to 8 bytes: a compressed archive loses its length and CRC-32, a plain one
    // its end.
    for (size_t k = 1; k <= 8; k++) {
        cases.push_back(
            {"stored, cut by " + std::to_string(k), stored.substr(0, stored.size() - k), "cut off"});
        std::string packed = gzip_of(tar, 9);
        cases.push_back(
            {"compressed, cut by " + std::to_string(k), packed.substr(0, packed.size() - k), "cut off"});
        cases.push_back({"plain, cut by " + std::to_string(k), tar.substr(0, tar.size() - k), "cut off"});
    }
    expect_all_refused(cases);
}

TEST(ReadArchive, RefusesAnArchiveThatHoldsNoFile)
{
    std::string iso(65536, '\0');
    iso.replace(32768, 7,
                "\x01"
                "CD001\x01");
    expect_all_refused({
        {"an empty file", "", "not a snapshot archive"},
        {"a file of zeros", std::string(100000, '\0'), "not a snapshot archive: it holds no file"},
        {"an empty tar", tar_end(), "not a snapshot archive: it holds no file"},
        {"an empty tar compressed", gzip_of(tar_end(), 9), "not a snapshot archive: it holds no file"},
        {"an empty compressed stream", gzip_of("", 9), "not a snapshot archive"},
        {"an image of a disc", iso, "not a snapshot archive: it holds no file"},
        {"text", kList + kList, "not a snapshot archive"},
        {"a tar under another compressor", "BZh91AY&SY" + plain_tar(), "not a snapshot archive"},
    });
}

TEST(ReadArchive, RefusesEverySparseForm)
{
    const std::string five = "12345";
    const std::string pad5 = five + std::string(507, '\0');
    // The old GNU header, with an empty map (read by libarchive as 512 zero bytes) and
    // with one entry.
    std::string s_empty = tar_header("PLAYERS.DAT", 'S', 0, {}, 512) + tar_end();
    std::string s_map = tar_header("PLAYERS.DAT", 'S', 5, {{0, 5}}, 512) + pad5 + tar_end();
    // The pax forms: 0.0 (offset and size records), 0.1 (one map record) and 1.0 (the
    // map at the start of the data).
    auto pax = [](const std::string &records, const std::string &name, const std::string &data) {
        return tar_member("PaxHeaders/" + name, records, 'x') + tar_member(name, data) + tar_end();
    };
    std::string pax00 = pax(pax_record("GNU.sparse.size", "512") + pax_record("GNU.sparse.numblocks", "1") +
                                pax_record("GNU.sparse.offset", "0") + pax_record("GNU.sparse.numbytes", "5"),
                            "PLAYERS.DAT", five);
    std::string pax01 = pax(pax_record("GNU.sparse.size", "512") + pax_record("GNU.sparse.numblocks", "0") +
                                pax_record("GNU.sparse.map", ""),
                            "PLAYERS.DAT", "");
    std::string pax10 =
        pax(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                pax_record("GNU.sparse.name", "PLAYERS.DAT") + pax_record("GNU.sparse.realsize", "512"),
            "GNUSparseFile.0/PLAYERS.DAT", "0\n" + std::string(510, '\0'));
    std::vector<Case> cases = {
        {"GNU 'S', empty map", s_empty, "is a sparse file"},
        {"GNU 'S', one entry", s_map, "is a sparse file"},
        {"pax 0.0", pax00, "is a sparse file"},
        {"pax 0.1", pax01, "is a sparse file"},
        {"pax 1.0", pax10, "is a sparse file"},
    };
    // After a good member too, and compressed.
    size_t n = cases.size();
    for (size_t i = 0; i < n; i++)
        cases.push_back({cases[i].name + ", second and compressed",
                         gzip_of(tar_member("MAP.LST", kList) + cases[i].bytes, 6), cases[i].said});
    expect_all_refused(cases);
    // A pax header of other records is no sparse file.
    ArchiveRead r = read_archive(pax(
        pax_record("mtime", "1000.5") + pax_record("comment", "GNU.sparse.map=0,5"), "PLAYERS.DAT", five));
    EXPECT_TRUE(r.ok) << r.error;
}

TEST(ReadArchive, TakesOneLeadingDotSlashAndNoOtherPath)
{
    struct Row {
        std::string name;
        std::string taken_as; // "" for refused
    };
    const std::vector<Row> rows = {
        {"DUSTY.DAT", "DUSTY.DAT"}, {"./DUSTY.DAT", "DUSTY.DAT"}, {"./dusty.dat", "dusty.dat"},
        {"../DUSTY.DAT", ""},       {"a/DUSTY.DAT", ""},          {"/DUSTY.DAT", ""},
        {".//DUSTY.DAT", ""},       {"././DUSTY.DAT", ""},        {"./", ""},
        {"DUSTY.DAT/", ""},         {"./../DUSTY.DAT", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ArchiveRead r = read_archive(tar_member(row.name, kDusty) + tar_end());
        if (row.taken_as.empty()) {
            expect_refused(r, "member \"" + row.name + "\"");
        } else {
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.members[0].name, row.taken_as);
        }
    }
    // One file under two spellings is still one file twice.
    expect_refused(
        read_archive(tar_member("DUSTY.DAT", kDusty) + tar_member("./DUSTY.DAT", kDusty) + tar_end()),
        "member \"./DUSTY.DAT\": is in the archive twice");
}

} // namespace
