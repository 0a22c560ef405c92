// The real sagebrush-world restore over worlds that the real sagebrush-init made: a
// reset undone byte for byte, hostile and damaged archives refused with nothing touched,
// one made by hand with tar taken, what stands in a game file's place moved aside,
// modes, a link swapped in while it runs, and restores killed at any moment. Hostile
// archives are built here with libarchive, member by member, and the members of a
// snapshot are read back the same way, not through the tool's own code.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/tarbuild.h"
#include "tests/support/worldrun.h"

namespace
{

using nlohmann::json;

// A member of a test archive: a plain file unless type says a link or a folder.
struct TarMember {
    std::string name;
    std::string bytes;
    unsigned type = AE_IFREG;
    std::string link; // a symbolic link's target, or the hard link's other name
    bool hard = false;
};

TarMember plain(const std::string &name, const std::string &bytes)
{
    return {name, bytes, AE_IFREG, "", false};
}

void write_tar_gz(const std::string &path, const std::vector<TarMember> &members)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << path;
    for (const TarMember &m : members) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0644);
        if (m.hard)
            archive_entry_set_hardlink(e, m.link.c_str());
        else if (!m.link.empty())
            archive_entry_set_symlink(e, m.link.c_str());
        archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name;
        if (!m.bytes.empty())
            archive_write_data(a, m.bytes.data(), m.bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// The permission bits that an archive gives a member.
unsigned mode_of_member(const std::string &path, const std::string &name)
{
    unsigned mode = 0;
    struct archive *a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 10240), ARCHIVE_OK) << path;
    struct archive_entry *e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK)
        if (archive_entry_pathname(e) == name)
            mode = archive_entry_perm(e);
    archive_read_free(a);
    return mode;
}

class Restore : public WorldDir
{
};

TEST_F(Restore, UndoesAResetByteForByte)
{
    // The player file under a name of its own case, and a mode of its own: a restore
    // puts both back as found.
    played_world("Players.Dat");
    ASSERT_EQ(chmod(path("Players.Dat").c_str(), 0640), 0);
    const std::map<std::string, std::string> before = game_files();
    ASSERT_EQ(before.size(), 5u);

    ProcResult s = world({"snapshot", "--json"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    json sj = json::parse(s.out);
    std::string archive = sj["archive"];
    ASSERT_TRUE(archive.starts_with("snapshots/")) << archive;
    EXPECT_TRUE(std::regex_match(archive.substr(10), kSnapshotName)) << archive;
    EXPECT_EQ(sj["members"].size(), 5u);
    for (const auto &m : sj["members"])
        EXPECT_EQ(m["size"], before.at(m["name"]).size()) << m;
    EXPECT_EQ(members_of(path(archive)), before);
    EXPECT_EQ(mode_of_member(path(archive), "Players.Dat"), 0640u);
    // For the game's user alone: it holds the players.
    struct stat st;
    ASSERT_EQ(stat(path("snapshots").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path(archive).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The reset, by the real program: the players are gone.
    ASSERT_EQ(run_pipe(run_options(""), "y").exit_code, 0);
    ASSERT_EQ(file("Players.Dat"), "");

    ProcResult d = world({"diff", archive, "."});
    EXPECT_EQ(d.exit_code, 1) << d.out << d.err;
    EXPECT_NE(d.out.find("PLAYERS.DAT: differs: " + std::to_string(before.at("Players.Dat").size()) +
                         " bytes in A, 0 bytes in B"),
              std::string::npos)
        << d.out;
    d = world({"diff", ".", "."});
    EXPECT_EQ(d.exit_code, 0) << d.out << d.err;
    EXPECT_NE(d.out.find("no difference"), std::string::npos) << d.out;
    d = world({"diff", archive, archive});
    EXPECT_EQ(d.exit_code, 0) << d.out << d.err;

    // Through a link of the operator's own to the archive.
    ASSERT_EQ(symlink(archive.substr(10).c_str(), path("snapshots/latest").c_str()), 0);
    ProcResult r = world({"restore", "snapshots/latest"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(unlink(path("snapshots/latest").c_str()), 0);
    EXPECT_EQ(game_files(), before);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"DUSTY.DAT", "MAP.DAT", "MAP.LST", "POST.DAT",
                                                       "Players.Dat", "snapshots"}));
    ASSERT_EQ(stat(path("Players.Dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(world({"diff", archive, "."}).exit_code, 0);

    // The restore saved the reset world first, so it can be undone in its turn.
    std::vector<std::string> snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ("snapshots/" + snaps[0], archive);
    EXPECT_NE(r.out.find("snapshots/" + snaps[1]), std::string::npos) << r.out;
    EXPECT_EQ(members_of(path("snapshots/" + snaps[1])).at("Players.Dat"), "");
    // Nothing of the restore's own is left in the directory.
    for (const std::string &n : names_in(dir))
        EXPECT_EQ(n.find(".sagebrush"), std::string::npos) << n;
}

TEST_F(Restore, RefusesHostileArchivesAndTouchesNothing)
{
    // The game directory sits in a folder of the test's own, so that anything written
    // beside it or above it shows.
    std::string root = make_temp_dir();
    std::string game = root + "/game";
    ASSERT_EQ(rename(dir.c_str(), game.c_str()), 0);
    dir = game;
    played_world();
    sentinel();
    ASSERT_EQ(world({"snapshot"}).exit_code, 0);
    std::string good = read_file(path("snapshots/" + snapshots_in(path("snapshots"))[0]));
    // The archives lie elsewhere, so that root holds the game directory alone.
    std::string store = make_temp_dir();

    const std::string ok = "x";
    // An archive whose compressed data is long, so that the open reads only its start
    // and a cut comes in the middle of a member: a player file of 1 MB of noise from a
    // fixed generator, which gzip cannot shrink. (Cut, the small snapshot fails at the
    // open already, as the rows before it do.)
    std::string noise(1'000'000, '\0');
    uint32_t seed = 12345;
    for (char &c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    write_tar_gz(store + "/big.tar.gz", {plain("MAP.LST", demo_map_lst()), plain("PLAYERS.DAT", noise)});
    const std::string big = read_file(store + "/big.tar.gz");
    ASSERT_GT(big.size(), 1'000'000u) << "compressed after all";
    const std::string plain_big =
        tar_member("MAP.LST", demo_map_lst()) + tar_member("PLAYERS.DAT", noise) + tar_end();
    struct Row {
        std::string name;
        std::vector<TarMember> members; // or, when empty, raw bytes
        std::string raw;
        std::string said; // what the message names
    };
    const std::vector<Row> rows = {
        {"parent", {plain("../MAP.DAT", ok)}, "", "member \"../MAP.DAT\""},
        {"absolute", {plain(root + "/MAP.DAT", ok)}, "", "member \"" + root + "/MAP.DAT\""},
        {"symlink",
         {{"MAP.DAT", "", AE_IFLNK, "/etc/passwd", false}},
         "",
         "member \"MAP.DAT\": is a symbolic link"},
        {"hard link",
         {plain("MAP.DAT", ok), {"POST.DAT", "", AE_IFREG, "MAP.DAT", true}},
         "",
         "member \"POST.DAT\""},
        {"sub-folder", {plain("SAVES/MAP.DAT", ok)}, "", "member \"SAVES/MAP.DAT\": has a path"},
        {"folder", {{"MAP.DAT", "", AE_IFDIR, "", false}}, "", "member \"MAP.DAT"},
        {"64 MiB MAP.DAT",
         {plain("MAP.DAT", std::string(size_t{64} << 20, '\0'))},
         "",
         "member \"MAP.DAT\": is 67108864"},
        {"MAP.DAT one byte long",
         {plain("MAP.DAT", std::string(8586, 'm'))},
         "",
         "member \"MAP.DAT\": is 8586"},
        {"PLAYERS.DAT past 16 MiB",
         {plain("PLAYERS.DAT", std::string((size_t{16} << 20) + 1, 'p'))},
         "",
         "member \"PLAYERS.DAT\": is 16777217"},
        {"a name twice",
         {plain("MAP.DAT", ok), plain("map.dat", ok)},
         "",
         "member \"map.dat\": is in the archive twice"},
        {"another name", {plain("MAP.DAT", ok), plain("RUN.SH", ok)}, "", "member \"RUN.SH\": is not one of"},
        {"control bytes in a name", {plain("\x1b[2JMAP.DAT", ok)}, "", "member \"\\x1b[2JMAP.DAT\""},
        {"not an archive", {}, demo_map_lst(), "not a snapshot archive"},
        {"empty file", {}, "", "not a snapshot archive"},
        {"cut in half",
         {},
         big.substr(0, big.size() / 2),
         "cut off: the compressed stream stops before its end"},
        {"cut before its end",
         {},
         big.substr(0, big.size() - 40),
         "cut off: the compressed stream stops before its end"},
        // A plain tar has no stream to check: the cut is found in the member it falls in.
        {"a plain tar cut in half",
         {},
         plain_big.substr(0, plain_big.size() / 2),
         "member \"PLAYERS.DAT\": is cut off or damaged"},
        // No member at all, and the sparse forms (plain tars, built by hand).
        {"a file of zeros", {}, std::string(65536, '\0'), "not a snapshot archive: it holds no file"},
        {"an empty tar", {}, tar_end(), "not a snapshot archive: it holds no file"},
        {"old GNU sparse, empty map",
         {},
         tar_header("PLAYERS.DAT", 'S', 0, {}, 512) + tar_end(),
         "member \"PLAYERS.DAT\": is a sparse file"},
        {"pax sparse 0.1",
         {},
         tar_member("x",
                    pax_record("GNU.sparse.size", "512") + pax_record("GNU.sparse.numblocks", "0") +
                        pax_record("GNU.sparse.map", ""),
                    'x') +
             tar_member("PLAYERS.DAT", "") + tar_end(),
         "member \"PLAYERS.DAT\": is a sparse file"},
        {"pax sparse 1.0",
         {},
         tar_member("x",
                    pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                        pax_record("GNU.sparse.name", "PLAYERS.DAT") +
                        pax_record("GNU.sparse.realsize", "512"),
                    'x') +
             tar_member("GNUSparseFile.0/PLAYERS.DAT", "0\n" + std::string(510, '\0')) + tar_end(),
         "member \"PLAYERS.DAT\": is a sparse file"},
    };
    const DirState before = dir_state(root);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string archive = store + "/" + std::to_string(&row - rows.data()) + ".tar.gz";
        if (row.members.empty())
            write_file(archive, row.raw);
        else
            write_tar_gz(archive, row.members);

        ProcResult r = world({"restore", archive});
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("sagebrush-world: " + archive + ": " + row.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing restored"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "an escape reached the terminal";
        EXPECT_EQ(dir_state(root), before);
        EXPECT_EQ(world({"diff", archive, "."}).exit_code, 2);
        // With --json, one document on this path too.
        ProcResult j = world({"--json", "restore", archive});
        EXPECT_EQ(j.exit_code, 2);
        json doc = json::parse(j.out, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << j.out;
        EXPECT_EQ(doc["command"], "restore");
        EXPECT_NE(doc.value("error", "").find(archive + ": " + row.said), std::string::npos) << j.out;
        unlink(archive.c_str());
    }

    rm_tree(root);
    rm_tree(store);
}

// A snapshot whose gzip stream is damaged, cut or followed by other bytes is refused
// by restore and diff, naming the fault; one made by hand with tar, plain or with
// gzip and its names after "./", is restored.
TEST_F(Restore, RefusesADamagedSnapshotAndTakesOneMadeWithTar)
{
    played_world();
    sentinel();
    ASSERT_EQ(world({"snapshot"}).exit_code, 0);
    const std::string snapshot = path("snapshots/" + snapshots_in(path("snapshots"))[0]);
    const std::map<std::string, std::string> files = members_of(snapshot);
    ASSERT_EQ(files.size(), 5u);
    // The same members, stored (gzip level 0), so that a flipped bit lands in data.
    std::string store = make_temp_dir();
    std::string stored_path = store + "/stored.tar.gz";
    {
        struct archive *a = archive_write_new();
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
        ASSERT_EQ(archive_write_set_filter_option(a, "gzip", "compression-level", "0"), ARCHIVE_OK);
        ASSERT_EQ(archive_write_open_filename(a, stored_path.c_str()), ARCHIVE_OK);
        for (const auto &[name, bytes] : files) {
            struct archive_entry *e = archive_entry_new();
            archive_entry_set_pathname(e, name.c_str());
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
            archive_write_header(a, e);
            archive_write_data(a, bytes.data(), bytes.size());
            archive_entry_free(e);
        }
        archive_write_close(a);
        archive_write_free(a);
    }
    const std::string stored = read_file(stored_path);
    std::string flipped = stored;
    flipped[stored.size() / 2] = static_cast<char>(flipped[stored.size() / 2] ^ 0x04);

    struct Row {
        std::string name, bytes, said;
    };
    std::vector<Row> rows = {
        {"a bit flipped in its data", flipped, "damaged: its data fails the CRC-32 check"},
        {"junk after it", stored + "junk\n", "damaged: 5 bytes follow the end of the compressed stream"},
    };
    for (int k = 1; k <= 8; k++)
        rows.push_back({"cut by " + std::to_string(k),
                        stored.substr(0, stored.size() - static_cast<size_t>(k)),
                        "cut off: the compressed stream stops before its end"});
    // gzip itself sees the flipped bit: the fixture is the damage a disk does.
    write_file(store + "/flipped.tar.gz", flipped);
    ProcResult t = run_world(dir, {"-t", store + "/flipped.tar.gz"}, {.program = "/usr/bin/gzip"});
    EXPECT_NE(t.exit_code, 0);
    EXPECT_NE(t.err.find("crc error"), std::string::npos) << t.err;

    const DirState before = dir_state(dir);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string archive = store + "/bad.tar.gz";
        write_file(archive, row.bytes);
        ProcResult r = world({"restore", archive});
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(archive + ": " + row.said), std::string::npos) << r.err;
        EXPECT_EQ(dir_state(dir), before);
        ProcResult d = world({"diff", archive, "."});
        EXPECT_EQ(d.exit_code, 2) << d.out << d.err;
        EXPECT_NE(d.err.find(archive + ": " + row.said), std::string::npos) << d.err;
    }

    // By hand, as the README says: tar of the five files by name, plain or with gzip.
    const std::map<std::string, std::string> world_before = game_files();
    std::vector<std::string> names;
    for (const auto &[name, bytes] : world_before)
        names.push_back("./" + name);
    for (const std::string flags : {"cf", "czf"}) {
        SCOPED_TRACE(flags);
        std::string archive = store + "/by-hand.tar" + (flags == "czf" ? ".gz" : "");
        std::vector<std::string> args = {flags, archive};
        args.insert(args.end(), names.begin(), names.end());
        ProcResult m = run_world(dir, args, {.program = "/usr/bin/tar"});
        ASSERT_EQ(m.exit_code, 0) << m.err;
        put("PLAYERS.DAT", "");
        ProcResult r = world({"restore", archive});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(game_files(), world_before);
    }
    rm_tree(store);
}

TEST_F(Restore, RestoreMovesAsideWhatIsInAGameFilesPlace)
{
    played_world();
    ProcResult s = world({"snapshot"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    const std::string store = make_temp_dir(), archive = store + "/good.tar.gz";
    ASSERT_EQ(rename(path(text_lines(s.out, LineEnds::Lf)[0]).c_str(), archive.c_str()), 0);
    const std::map<std::string, std::string> good = game_files();
    write_file(store + "/secret", "root's own");

    // Each row puts something in a game file's place that no snapshot can take.
    struct Row {
        const char *what, *name, *why;
        std::function<void()> damage;
    };
    const std::vector<Row> rows = {
        {"an oversize MAP.DAT", "MAP.DAT", "is larger than 8585 bytes",
         [&] { put("MAP.DAT", std::string(9000, 'x')); }},
        {"a folder", "POST.DAT", "is a directory",
         [&] {
             ASSERT_EQ(unlink(path("POST.DAT").c_str()), 0);
             ASSERT_EQ(mkdir(path("POST.DAT").c_str(), 0755), 0);
             put("POST.DAT/inside", "kept");
         }},
        {"a link to a file outside", "PLAYERS.DAT", "is a symbolic link",
         [&] {
             ASSERT_EQ(unlink(path("PLAYERS.DAT").c_str()), 0);
             ASSERT_EQ(symlink((store + "/secret").c_str(), path("PLAYERS.DAT").c_str()), 0);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        rm_tree(path("snapshots"));
        for (const auto &[name, bytes] : good)
            put(name, bytes);
        row.damage();
        const DirState damaged = dir_state(dir);
        ProcResult r = world({"restore", archive});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m,
                                      std::regex(std::string("moved ") + row.name +
                                                 " aside to (snapshots/aside-[0-9]{8}T[0-9]{6}Z-" + row.name +
                                                 "): it " + row.why)))
            << r.out;
        // Moved, never deleted: the same entry, whatever it is, in the snapshot folder
        // (a rename changes its ctime alone).
        DirState now_all = dir_state(dir);
        for (const auto &[name, e] : damaged) {
            if (name != row.name && !name.starts_with(std::string(row.name) + "/"))
                continue;
            std::string moved = m[1].str() + name.substr(std::string(row.name).size());
            ASSERT_EQ(now_all.count(moved), 1u) << moved;
            const DirEntry &got = now_all.at(moved);
            EXPECT_TRUE(got.type == e.type && got.mode == e.mode && got.bytes == e.bytes) << moved;
        }
        // The world is the archive's, under the archive's names; the outside file is
        // untouched, and the present snapshot holds every other game file.
        std::map<std::string, std::string> now = game_files();
        EXPECT_EQ(now, good);
        EXPECT_EQ(read_file(store + "/secret"), "root's own");
        std::vector<std::string> snaps = snapshots_in(path("snapshots"));
        ASSERT_EQ(snaps.size(), 1u);
        std::map<std::string, std::string> before = members_of(path("snapshots/" + snaps[0]));
        EXPECT_EQ(before.size(), 4u);
        EXPECT_EQ(before.count(row.name), 0u);
        for (const std::string &n : names_in(dir))
            EXPECT_EQ(n.find(".sagebrush"), std::string::npos) << n;
    }
    rm_tree(store);
}

TEST_F(Restore, RestoredFilesHaveNoSetIdBitsAndNewOnesAreTheUsersAlone)
{
    played_world();
    ASSERT_EQ(chmod(path("MAP.DAT").c_str(), 07640), 0);
    ASSERT_EQ(chmod(path("POST.DAT").c_str(), 0664), 0);
    ProcResult s = world({"snapshot"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    const std::string archive = text_lines(s.out, LineEnds::Lf)[0];
    ASSERT_EQ(unlink(path("PLAYERS.DAT").c_str()), 0);
    ASSERT_EQ(unlink(path("DUSTY.DAT").c_str()), 0);
    ProcOptions o = run_options("");
    ProcResult r = world({"restore", archive});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::pair<const char *, mode_t>> modes = {
        {"MAP.DAT", 0640}, {"POST.DAT", 0664}, {"PLAYERS.DAT", 0600}, {"DUSTY.DAT", 0600}};
    for (const auto &[name, mode] : modes) {
        struct stat st;
        ASSERT_EQ(stat(path(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
}

TEST_F(Restore, RestoreNeverReadsThroughALinkSwappedIntoAGameFilesPlace)
{
    played_world();
    ProcResult s = world({"snapshot"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    const std::string store = make_temp_dir(), archive = store + "/world.tar.gz";
    ASSERT_EQ(rename(path(text_lines(s.out, LineEnds::Lf)[0]).c_str(), archive.c_str()), 0);
    const std::string secret = "root's own, no snapshot's";
    write_file(store + "/secret", secret);
    // MAP.DAT is a plain file, then a link to a file outside, over and over.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string link = path("link.tmp"), plain = path("plain.tmp"), target = path("MAP.DAT");
        // Each plain file of its own bytes, so that no present state is a copy of the
        // newest snapshot, which would not be written again.
        for (long k = 0; !stop; k++) {
            unlink(link.c_str());
            if (symlink((store + "/secret").c_str(), link.c_str()) == 0)
                rename(link.c_str(), target.c_str());
            write_file(plain, "small " + std::to_string(k));
            rename(plain.c_str(), target.c_str());
        }
    });
    // A restore that meets the swap is refused and makes no snapshot: on a busy machine
    // most are, so the runs go on until enough snapshots were taken to look into.
    for (int i = 0; i < 400 && (i < 100 || snapshots_in(path("snapshots")).size() <= 10); i++)
        world({"restore", archive});
    stop = true;
    swapper.join();
    EXPECT_EQ(read_file(store + "/secret"), secret);
    int snaps = 0;
    for (const std::string &n : snapshots_in(path("snapshots"))) {
        snaps++;
        const std::map<std::string, std::string> members = members_of(path("snapshots/" + n));
        EXPECT_EQ(members.count(""), 0u) << n << ": " << members.at("");
        for (const auto &[name, bytes] : members)
            EXPECT_EQ(bytes.find("root's own"), std::string::npos) << n << " holds the outside file";
    }
    EXPECT_GT(snaps, 10);
    rm_tree(store);
}

// ---- a restore killed at any moment ----------------------------------------------------

// The real tool started, then killed after delay_us (or, when -1, waited for): its exit
// status.
int killed_after(const std::string &dir, const std::vector<std::string> &args, long delay_us)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv{const_cast<char *>(SB_WORLD)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(SB_WORLD, argv.data());
        _exit(127);
    }
    if (delay_us >= 0) {
        struct timespec ts = {delay_us / 1000000, (delay_us % 1000000) * 1000};
        nanosleep(&ts, nullptr);
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(Restore, KilledRestoresLeaveNothingAndACutOneIsToldThenCompleted)
{
    played_world();
    // A player file large enough that the run's writes take a while to kill in.
    std::string many;
    for (int i = 0; many.size() < (size_t{1} << 20); i++)
        many += players(50) + std::to_string(i * 7919);
    put("PLAYERS.DAT", many);
    ProcResult s = world({"snapshot"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    const std::string store = make_temp_dir(), archive = store + "/world.tar.gz";
    ASSERT_EQ(rename(path(text_lines(s.out, LineEnds::Lf)[0]).c_str(), archive.c_str()), 0);
    const std::map<std::string, std::string> restored = game_files();
    std::map<std::string, std::string> played = restored;
    played["PLAYERS.DAT"] = many.substr(0, many.size() / 2);
    played["DUSTY.DAT"] = "49000\r\n";
    auto put_played = [&] {
        for (const auto &[name, bytes] : played)
            put(name, bytes);
    };
    auto ours = [&] {
        std::vector<std::string> v;
        for (const std::string &n : names_in(dir))
            if (n.starts_with(".sagebrush-restore"))
                v.push_back(n);
        return v;
    };

    // How long a whole run takes, so that the kills fall all over it; the run removes
    // a file that a killed run left, and leaves a folder of that name alone.
    put_played();
    put(".sagebrush-restore-1-0", "left by a killed run");
    ASSERT_EQ(mkdir(path(".sagebrush-restore-folder").c_str(), 0700), 0);
    auto t0 = std::chrono::steady_clock::now();
    int clean = killed_after(dir, {"restore", archive}, -1);
    ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == 0);
    EXPECT_EQ(ours(), std::vector<std::string>{".sagebrush-restore-folder"});
    ASSERT_EQ(rmdir(path(".sagebrush-restore-folder").c_str()), 0);
    long run_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    std::mt19937 rng(20261220);
    int cut = 0, whole = 0;
    for (int k = 0; k < 200; k++) {
        SCOPED_TRACE("kill " + std::to_string(k));
        rm_tree(path("snapshots"));
        put_played();
        int status =
            killed_after(dir, {"restore", archive}, std::uniform_int_distribution<long>(0, run_us)(rng));
        std::map<std::string, std::string> now = game_files();
        if (file(".sagebrush-restoring") != "") {
            // Cut between its renames: told by check and by the next restore.
            cut++;
            ProcResult c = world({"check"});
            EXPECT_NE(c.exit_code, 0);
            EXPECT_NE(c.out.find("a restore of " + archive + " was cut short: run it again"),
                      std::string::npos)
                << c.out;
        } else {
            EXPECT_TRUE(now == played || now == restored) << "no mark, yet the world is half restored";
            whole += WIFEXITED(status) ? 1 : 0;
        }
        // The next run completes it and leaves nothing of the killed one.
        ProcResult r = world({"restore", archive});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(game_files(), restored);
        EXPECT_EQ(ours(), std::vector<std::string>{});
        EXPECT_EQ(file_bytes(path(".sagebrush-restoring")), kMissing);
    }
    std::cout << "killed 200 restores: " << cut << " cut between renames, " << whole << " ended first\n";
    rm_tree(store);
}

} // namespace
