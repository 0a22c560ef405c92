// The real sagebrush-world snapshot, restore and diff, and the real sagebrush-reset,
// over worlds that the real sagebrush-init made. Hostile archives are built here with
// libarchive, member by member, and the members of a snapshot are read back the same
// way, not through the tool's own code.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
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
#include "tests/support/gamedir.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/schema.h"
#include "tests/support/tarbuild.h"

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

// The members of an archive on disk, by name.
std::map<std::string, std::string> members_of(const std::string &path)
{
    std::map<std::string, std::string> m;
    struct archive *a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 10240), ARCHIVE_OK) << path;
    struct archive_entry *e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string bytes(static_cast<size_t>(archive_entry_size(e)), '\0');
        if (!bytes.empty()) {
            EXPECT_EQ(archive_read_data(a, bytes.data(), bytes.size()),
                      static_cast<la_ssize_t>(bytes.size()));
        }
        m[archive_entry_pathname(e)] = bytes;
    }
    archive_read_free(a);
    return m;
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

ProcResult run_tool(const std::string &program, const std::string &dir, const std::vector<std::string> &args,
                    long fsize = -1)
{
    ProcOptions o;
    o.fsize = fsize;
    o.dir = dir;
    o.program = program;
    o.args = args;
    o.timeout_ms = 20000;
    o.stderr_apart = true;
    ProcResult r = run_pipe(o, "");
    check_json_output(args, r.out);
    return r;
}

// The names in a folder, sorted; "" entries for . and .. left out.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> v;
    for (const auto &[name, entry] : dir_state(dir))
        if (name.find('/') == std::string::npos)
            v.push_back(name);
    return v;
}

const std::regex kSnapshotName("sagebrush-[0-9]{8}T[0-9]{6}Z-[0-9]{2}\\.tar\\.gz");

std::vector<std::string> snapshots_in(const std::string &folder)
{
    std::vector<std::string> v;
    for (const std::string &n : names_in(folder))
        if (std::regex_match(n, kSnapshotName))
            v.push_back(n);
    return v;
}

// Bytes of a player file: the layout is the game's, so anything but empty will do.
std::string players(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "player " + std::to_string(i) + " of the Sagebrush trail\r\n";
    return s;
}

class Snap : public GameDir
{
public:
    // A world made by the real init program under a pinned clock, then played a little:
    // the player file as the game leaves it.
    void played_world(const std::string &players_name = "PLAYERS.DAT")
    {
        write_map_lst();
        ASSERT_EQ(run_pipe(run_options("00:00:00.00"), "y").exit_code, 0);
        if (players_name != "PLAYERS.DAT") {
            ASSERT_EQ(rename(path("PLAYERS.DAT").c_str(), path(players_name).c_str()), 0);
        }
        put(players_name, players(40));
    }
    ProcResult world(const std::vector<std::string> &args, long fsize = -1) const
    {
        return run_tool(SB_WORLD, dir, args, fsize);
    }
    // The five game files as they are, by the names they have.
    std::map<std::string, std::string> game_files() const
    {
        std::map<std::string, std::string> m;
        for (const std::string &n : names_in(dir)) {
            std::string upper = n;
            for (char &c : upper)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            for (const char *game : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"})
                if (upper == game)
                    m[n] = file(n);
        }
        return m;
    }
};

// ---- snapshot, reset, diff, restore -----------------------------------------------

TEST_F(Snap, UndoesAResetByteForByte)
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

TEST_F(Snap, TakesTheFileThatTheInitProgramTakes)
{
    // Both spellings there: the exact name is the game's file, as the init program has
    // it; a restore goes back to it too, and the other is left alone.
    played_world();
    put("map.dat", "not the world");
    ProcResult s = world({"snapshot"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    std::string archive = text_lines(s.out, LineEnds::Lf)[0];
    std::map<std::string, std::string> members = members_of(path(archive));
    EXPECT_EQ(members.count("map.dat"), 0u);
    EXPECT_EQ(members["MAP.DAT"], file("MAP.DAT"));
    const std::string map = file("MAP.DAT");
    put("MAP.DAT", "");
    ASSERT_EQ(world({"restore", archive}).exit_code, 0);
    EXPECT_EQ(file("MAP.DAT"), map);
    EXPECT_EQ(file("map.dat"), "not the world");

    // Only other spellings: each is found, however many are looked up.
    fresh();
    played_world();
    for (const char *name : {"MAP.DAT", "POST.DAT", "DUSTY.DAT"}) {
        std::string lower = name;
        for (char &c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(rename(path(name).c_str(), path(lower).c_str()), 0);
    }
    s = world({"snapshot"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    members = members_of(path(text_lines(s.out, LineEnds::Lf)[0]));
    EXPECT_EQ(members.size(), 5u);
    EXPECT_EQ(members.count("post.dat") + members.count("dusty.dat") + members.count("map.dat"), 3u);
}

TEST_F(Snap, DiffTellsRecordsAndFieldsByName)
{
    played_world();
    std::string other = make_temp_dir();
    for (const auto &[name, bytes] : game_files())
        write_file(other + "/" + name, bytes);
    std::string map = file("MAP.DAT"), post = file("POST.DAT");
    map[7 * 85 + 82] = '\xc8';  // town 7's Toss, 200: an unsigned byte
    map[3 * 85 + 13 + 6] = 'x'; // town 3's NameA, "Unknowx"
    auto set16 = [&map](size_t at, int v) {
        map[at] = static_cast<char>(v & 0xff);
        map[at + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    set16(5 * 85 + 8, 16384);   // town 5's MapValues[4], 4000h: positive though bit 14 is set
    set16(5 * 85 + 10, -2);     // town 5's MapValues[5]: a signed field
    for (int k = 0; k < 6; k++) // town 6: each of the six signed
        set16(6 * 85 + 2 * k, -1 - k);
    map[4 * 85 + 45 + 1] = 'B';              // town 4's NameB, "Busty The Kid"
    for (int at : {3, 4, 5, 6, 7, 8, 9, 12}) // record 0, which no run writes: two runs
        map[at] = static_cast<char>(map[at] ^ 0x55);
    map[8 * 85 + 20] = static_cast<char>(map[8 * 85 + 20] ^ 0x55); // after town 8's NameA, "Unknown"
    post[2 * 45 + 33 + 4 + 1] = 1;                                 // post 2's PostValues[1] += 256
    write_file(other + "/MAP.DAT", map);
    write_file(other + "/POST.DAT", post.substr(0, 99 * 45)); // posts 99 and 100 gone
    ASSERT_EQ(unlink((other + "/DUSTY.DAT").c_str()), 0);

    ProcResult d = run_tool(SB_WORLD, dir, {"diff", "--json", ".", other});
    ASSERT_EQ(d.exit_code, 1) << d.err;
    json j = json::parse(d.out);
    EXPECT_FALSE(j["equal"]);
    std::map<std::string, json> files;
    for (const auto &f : j["files"])
        files[f["file"]] = f;
    EXPECT_EQ(files.count("MAP.LST") + files.count("PLAYERS.DAT"), 2u);
    EXPECT_TRUE(files["MAP.LST"]["equal"]);
    EXPECT_TRUE(files["DUSTY.DAT"]["b"].is_null());
    EXPECT_EQ(files["DUSTY.DAT"]["a"]["size"], 7);
    std::string t5_4 = std::to_string(get16(file("MAP.DAT"), 5 * 85 + 8));
    std::string t5_5 = std::to_string(get16(file("MAP.DAT"), 5 * 85 + 10));
    std::string town6;
    for (int k = 0; k < 6; k++)
        town6 += R"({"town":6,"field":"MapValues[)" + std::to_string(k) + R"(]","element":)" +
                 std::to_string(k + 1) + R"(,"a":)" + std::to_string(get16(file("MAP.DAT"), 6 * 85 + 2 * k)) +
                 R"(,"b":)" + std::to_string(-1 - k) + "},";
    EXPECT_EQ(files["MAP.DAT"]["differences"],
              json::parse(R"([{"record":0,"field":"bytes","a":"differ","b":"differ","bytes":[[3,9],[12,12]]},
                              {"town":3,"field":"NameA","a":"Unknown","b":"Unknowx"},
                              {"town":4,"field":"NameB","a":"Dusty The Kid","b":"Busty The Kid"},
                              {"town":5,"field":"MapValues[4]","element":5,"a":)" +
                          t5_4 + R"(,"b":16384},
                              {"town":5,"field":"MapValues[5]","element":6,"a":)" +
                          t5_5 + R"(,"b":-2},)" + town6 + R"(
                              {"town":7,"field":"Toss","a":0,"b":200},
                              {"town":8,"field":"NameA tail","a":"differs","b":"differs","bytes":[[700,700]]}])"));
    EXPECT_EQ(files["POST.DAT"]["differences"],
              json::parse(R"([{"post":2,"field":"PostValues[1]","element":2,"a":1,"b":257},
                              {"post":99,"a":"there","b":"missing"},
                              {"post":100,"a":"there","b":"missing"}])"));

    // The same as text, one line each; an element by its number, as lint and check tell
    // it, and bytes that have no value to show by where they lie in the file.
    d = run_tool(SB_WORLD, dir, {"diff", ".", other});
    EXPECT_EQ(d.exit_code, 1);
    for (const std::string &line :
         {std::string("MAP.DAT: town 7, Toss: 0 in A, 200 in B\n"),
          std::string("MAP.DAT: town 3, NameA: \"Unknown\" in A, \"Unknowx\" in B\n"),
          "MAP.DAT: town 5, element 6: " + t5_5 + " in A, -2 in B\n",
          std::string("MAP.DAT: record 0: bytes 3 to 9 and 12 differ\n"),
          std::string("MAP.DAT: town 8, NameA: the same name; after it, byte 700 differs\n"),
          std::string("POST.DAT: post 2, element 2: 1 in A, 257 in B\n"),
          std::string("DUSTY.DAT: only in A (7 bytes)\n")})
        EXPECT_NE(d.out.find(line), std::string::npos) << line << d.out;
    EXPECT_EQ(d.out.find("MapValues"), std::string::npos) << d.out;
    EXPECT_EQ(d.out.find("\"differ"), std::string::npos) << d.out;

    // Trouble is 2, as diff(1) has it.
    EXPECT_EQ(run_tool(SB_WORLD, dir, {"diff", ".", other + "/none"}).exit_code, 2);
    EXPECT_EQ(run_tool(SB_WORLD, dir, {"diff", "MAP.LST", "."}).exit_code, 2);
    rm_tree(other);
}

// ---- hostile archives ------------------------------------------------------------

TEST_F(Snap, RefusesHostileArchivesAndTouchesNothing)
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
TEST_F(Snap, RefusesADamagedSnapshotAndTakesOneMadeWithTar)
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
    ProcResult t = run_tool("/usr/bin/gzip", dir, {"-t", store + "/flipped.tar.gz"});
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
        ProcResult m = run_tool("/usr/bin/tar", dir, args);
        ASSERT_EQ(m.exit_code, 0) << m.err;
        put("PLAYERS.DAT", "");
        ProcResult r = world({"restore", archive});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(game_files(), world_before);
    }
    rm_tree(store);
}

// ---- a damaged world repaired --------------------------------------------------------

TEST_F(Snap, RestoreMovesAsideWhatIsInAGameFilesPlace)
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

TEST_F(Snap, RestoredFilesHaveNoSetIdBitsAndNewOnesAreTheUsersAlone)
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

TEST_F(Snap, RestoreNeverReadsThroughALinkSwappedIntoAGameFilesPlace)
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
        for (const auto &[name, bytes] : members_of(path("snapshots/" + n)))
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

TEST_F(Snap, KilledRestoresLeaveNothingAndACutOneIsToldThenCompleted)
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

// ---- names, --keep, and what a snapshot refuses -----------------------------------

TEST_F(Snap, NamesSortByAgeNeverCollideAndKeepLeavesTheNewest)
{
    played_world();
    ASSERT_EQ(mkdir(path("snapshots").c_str(), 0700), 0);
    put("snapshots/notes.txt", "the operator's own");
    put("snapshots/sagebrush-old.tar.gz", "not a name of ours");
    // Each snapshot holds its number in PLAYERS.DAT; made one after another they fall
    // mostly in the same second.
    for (int i = 1; i <= 5; i++) {
        put("PLAYERS.DAT", std::to_string(i));
        ASSERT_EQ(world({"snapshot"}).exit_code, 0);
    }
    std::vector<std::string> snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 5u);
    size_t same_second = 0;
    for (size_t i = 0; i < snaps.size(); i++) {
        EXPECT_EQ(members_of(path("snapshots/" + snaps[i])).at("PLAYERS.DAT"), std::to_string(i + 1))
            << snaps[i];
        if (i > 0 && snaps[i].compare(0, 26, snaps[i - 1], 0, 26) == 0)
            same_second++;
    }
    EXPECT_GT(same_second, 0u) << "no two snapshots fell in one second";

    put("PLAYERS.DAT", "6");
    ProcResult k = world({"snapshot", "--keep", "3"});
    ASSERT_EQ(k.exit_code, 0) << k.err;
    snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(members_of(path("snapshots/" + snaps[i])).at("PLAYERS.DAT"), std::to_string(i + 4));
    EXPECT_EQ(std::count(k.out.begin(), k.out.end(), '\n'), 4) << k.out; // the path, three removed
    // The first of a second may be gone; the next still sorts last.
    put("PLAYERS.DAT", "7");
    ASSERT_EQ(world({"snapshot", "--keep", "1"}).exit_code, 0);
    snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(members_of(path("snapshots/" + snaps[0])).at("PLAYERS.DAT"), "7");
    // Never another file, and no temporary file left.
    std::vector<std::string> want = {".sagebrush-game", "notes.txt", "sagebrush-old.tar.gz", snaps[0]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(path("snapshots")), want);

    ProcResult bad = world({"snapshot", "--keep", "0"});
    EXPECT_EQ(bad.exit_code, 2);
}

TEST_F(Snap, SnapshotRefusesWhatItCannotTakeWhole)
{
    played_world();
    struct Row {
        std::string name;
        std::function<void()> make;
        std::vector<std::string> args;
        std::string said;
    };
    std::string outside = make_temp_dir();
    const std::vector<Row> rows = {
        {"PLAYERS.DAT a FIFO",
         [&] {
             unlink(path("PLAYERS.DAT").c_str());
             mkfifo(path("PLAYERS.DAT").c_str(), 0644);
         },
         {"snapshot"},
         "PLAYERS.DAT: is a FIFO, not a regular file"},
        {"MAP.DAT a link",
         [&] {
             unlink(path("MAP.DAT").c_str());
             symlink("/etc/passwd", path("MAP.DAT").c_str());
         },
         {"snapshot"},
         "MAP.DAT: is a symbolic link"},
        {"POST.DAT too long",
         [&] { put("POST.DAT", std::string(4546, 'o')); },
         {"snapshot"},
         "POST.DAT: is larger than 4545 bytes"},
        {"the folder beneath a file",
         [] {},
         {"snapshot", "--to", "MAP.LST/snaps"},
         "MAP.LST/snaps: cannot make"},
        {"no such directory", [] {}, {"snapshot", "nowhere"}, "nowhere: No such file or directory"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        played_world();
        row.make();
        const DirState before = dir_state(dir);
        ProcResult r = world(row.args);
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        EXPECT_EQ(dir_state(dir), before);
    }
    rm_tree(outside);
}

TEST_F(Snap, AFullDiskLeavesNoHalfFile)
{
    // A file-size limit stands in for a full disk: the write that crosses it fails.
    played_world();
    const DirState before = dir_state(dir);
    ProcResult s = world({"snapshot"}, 1000);
    EXPECT_EQ(s.exit_code, 2) << s.out << s.err;
    EXPECT_NE(s.err.find("snapshots: the snapshot could not be written: Write error: File too large"),
              std::string::npos)
        << s.err;
    // The folder, tied to the game, and nothing else.
    EXPECT_EQ(names_in(path("snapshots")), std::vector<std::string>{".sagebrush-game"})
        << "a half archive was left";
    ASSERT_EQ(unlink(path("snapshots/.sagebrush-game").c_str()), 0);
    ASSERT_EQ(rmdir(path("snapshots").c_str()), 0);
    EXPECT_EQ(dir_state(dir), before);

    // The archive fits under the limit and MAP.LST does not: the restore stops before
    // any file is replaced, and leaves no temporary file.
    ProcResult good = world({"snapshot"});
    ASSERT_EQ(good.exit_code, 0);
    std::string archive = text_lines(good.out, LineEnds::Lf)[0];
    put("PLAYERS.DAT", "");
    const DirState reset = dir_state(dir);
    ASSERT_LT(file(archive).size(), 8000u);
    ASSERT_GT(file("MAP.LST").size(), 8000u);
    ProcResult r = world({"restore", archive}, 8000);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot be written: File too large: nothing restored"), std::string::npos) << r.err;
    for (const auto &[name, entry] : dir_state(dir)) {
        if (name.starts_with("snapshots/") || name == "snapshots")
            continue; // the state before the restore, saved
        EXPECT_EQ(entry, reset.at(name)) << name;
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"DUSTY.DAT", "MAP.DAT", "MAP.LST", "PLAYERS.DAT",
                                                       "POST.DAT", "snapshots"}));
}

// ---- sagebrush-reset --------------------------------------------------------------

void copy_program(const std::string &from, const std::string &to)
{
    write_file(to, read_file(from, kMissing), 0755);
}

class Reset : public Snap
{
public:
    std::string bin;
    void SetUp() override
    {
        Snap::SetUp();
        // The programs side by side, as installed: copies, since the reset finds
        // sagebrush-init beside the file that runs, and sagebrush-reset a link.
        bin = make_temp_dir();
        copy_program(SB_WORLD, bin + "/sagebrush-world");
        copy_program(SB_PROGRAM, bin + "/sagebrush-init");
        ASSERT_EQ(symlink("sagebrush-world", (bin + "/sagebrush-reset").c_str()), 0);
    }
    void TearDown() override
    {
        rm_tree(bin);
        Snap::TearDown();
    }
    ProcResult reset(const std::vector<std::string> &args, const std::string &in = "") const
    {
        return run_tool(bin + "/sagebrush-reset", in.empty() ? dir : in, args);
    }
};

const std::regex kDated("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z .*");

TEST_F(Reset, SnapshotsResetsAndChecksInDatedLines)
{
    played_world();
    const std::string old_players = file("PLAYERS.DAT");
    ProcResult r = reset({dir, "--keep", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> lines = text_lines(r.out, LineEnds::Lf);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    const char *steps[] = {" start: ", " lint: ", " snapshot: ", " reset: ", " check: "};
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_TRUE(std::regex_match(lines[i], kDated)) << lines[i];
        EXPECT_NE(lines[i].find(steps[i]), std::string::npos) << lines[i];
    }
    EXPECT_TRUE(emptied("PLAYERS.DAT"));
    std::vector<std::string> snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_NE(lines[2].find(snaps[0]), std::string::npos) << lines[2];
    EXPECT_EQ(members_of(path("snapshots/" + snaps[0])).at("PLAYERS.DAT"), old_players);
    EXPECT_EQ(world({"check"}).exit_code, 0);

    // A warning of the town list is told, dated, and the reset goes on.
    fresh();
    played_world();
    std::string list = demo_map_lst();
    put("MAP.LST", "-75" + list.substr(list.find("\r\n")));
    r = reset({});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("lint: MAP.LST: 600 lines, 0 errors, 1 warning"), std::string::npos) << r.out;
    for (const std::string &line : text_lines(r.out, LineEnds::Lf))
        EXPECT_TRUE(std::regex_match(line, kDated)) << line;
    EXPECT_TRUE(emptied("PLAYERS.DAT"));
}

TEST_F(Reset, StopsBeforeTheResetAndSaysWhichStep)
{
    struct Row {
        std::string name;
        std::function<void(Reset &)> make;
        std::vector<std::string> args;
        int code;
        std::string said;
        int touched; // 0 nothing; 1 a snapshot made, nothing reset; 2 the reset ran
    };
    std::string lf_only;
    for (char c : demo_map_lst())
        if (c != '\r')
            lf_only += c;
    const std::vector<Row> rows = {
        {"LF-only town list", [&](Reset &t) { t.put("MAP.LST", lf_only); }, {}, 3, "lint: FAILED", 0},
        {"no town list", [](Reset &t) { unlink(t.path("MAP.LST").c_str()); }, {}, 3, "lint: FAILED", 0},
        {"LF-only town list in lower case",
         [&](Reset &t) {
             unlink(t.path("MAP.LST").c_str());
             t.put("map.lst", lf_only);
         },
         {},
         3,
         "lint: FAILED",
         0},
        {"SNAPDIR beneath a file", [](Reset &) {}, {"--to", "MAP.LST/snaps"}, 4, "snapshot: FAILED", 0},
        {"SNAPDIR in /proc", [](Reset &) {}, {"--to", "/proc/sagebrush-snapshots"}, 4, "snapshot: FAILED", 0},
        {"PLAYERS.DAT a FIFO",
         [](Reset &t) {
             unlink(t.path("PLAYERS.DAT").c_str());
             mkfifo(t.path("PLAYERS.DAT").c_str(), 0644);
         },
         {},
         4,
         "snapshot: FAILED",
         0},
        {"PLAYERS.DAT read-only",
         [](Reset &t) { chmod(t.path("PLAYERS.DAT").c_str(), 0444); },
         {},
         5,
         "reset: FAILED: sagebrush-init exited 1",
         2},
        {"a restore cut short",
         [](Reset &t) { t.put(".sagebrush-restoring", "not a mark of ours\n"); },
         {},
         4,
         "restore: FAILED, no reset: ",
         0},
        {"--keep 0", [](Reset &) {}, {"--keep", "0"}, 2, "", 0},
        {"--keep 2000000", [](Reset &) {}, {"--keep", "2000000"}, 2, "", 0},
        {"--keep 0x3", [](Reset &) {}, {"--keep", "0x3"}, 2, "", 0},
        {"--keep= with nothing", [](Reset &) {}, {"--keep="}, 2, "", 0},
        {"--to= with nothing", [](Reset &) {}, {"--to="}, 2, "", 0},
        {"--to at the end", [](Reset &) {}, {"--to"}, 2, "", 0},
        {"an empty DIR", [](Reset &) {}, {""}, 2, "", 0},
        {"sagebrush-init that cannot run",
         [](Reset &t) { write_file(t.bin + "/sagebrush-init", "not a program", 0755); },
         {},
         2,
         "reset: FAILED: " + bin + "/sagebrush-init cannot run: Exec format error; nothing was reset",
         1},
        {"two directories", [](Reset &) {}, {".", "."}, 2, "", 0},
        {"an unknown option", [](Reset &) {}, {"--force"}, 2, "", 0},
        {"no such directory", [](Reset &) {}, {"nowhere"}, 2, "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        played_world();
        row.make(*this);
        const DirState before = dir_state(dir);
        ProcResult r = reset(row.args);
        EXPECT_EQ(r.exit_code, row.code) << r.out << r.err;
        EXPECT_NE(r.out.find(row.said), std::string::npos) << r.out;
        for (const std::string &line : text_lines(r.out, LineEnds::Lf))
            EXPECT_TRUE(std::regex_match(line, kDated)) << line;
        if (row.touched == 2) {
            EXPECT_NE(r.out.find("Init Failed!! Incomplete: PLAYERS.DAT"), std::string::npos) << r.out;
            std::vector<std::string> snaps = snapshots_in(path("snapshots"));
            ASSERT_EQ(snaps.size(), 1u);
            EXPECT_NE(r.out.find("the world before it is in " + dir + "/snapshots/" + snaps[0]),
                      std::string::npos)
                << r.out;
            // What sagebrush-init printed before its question is kept, too.
            EXPECT_NE(r.out.find("Z   Sagebrush ][ v5.00"), std::string::npos) << r.out;
        } else if (row.touched == 1) {
            EXPECT_EQ(snapshots_in(path("snapshots")).size(), 1u);
            DirState after = dir_state(dir);
            std::erase_if(after, [](const auto &e) { return e.first.starts_with("snapshots"); });
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(dir_state(dir), before);
        }
        if (row.said.empty()) {
            EXPECT_NE(r.err.find("usage: sagebrush-reset"), std::string::npos) << r.err;
        }
    }
}

// The snapshot is read back and compared with the world before the reset: a world
// that changed after it, or an archive gone, stops the reset with nothing reset.
TEST_F(Reset, ProvesItsSnapshotBeforeItResets)
{
    struct Row {
        std::string name;
        bool change; // else the archive is removed
        std::string said;
    };
    const std::vector<Row> rows = {
        {"the world changed", true,
         "snapshot: FAILED, no reset: the snapshot does not hold the world as it stands"},
        {"the archive gone", false, "snapshot: FAILED, no reset: the snapshot cannot be read back"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        played_world();
        ProcOptions o;
        o.dir = dir;
        o.program = bin + "/sagebrush-reset";
        o.preload = SB_SNAPSHOTSHIM;
        o.env = {row.change ? "SB_SHIM_APPEND=" + path("PLAYERS.DAT") : std::string("SB_SHIM_UNLINK=1")};
        o.stderr_apart = true;
        o.timeout_ms = 20000;
        const std::string players = file("PLAYERS.DAT");
        ProcResult r = run_pipe(o, "");
        EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
        EXPECT_NE(r.out.find(row.said), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Z reset: "), std::string::npos) << r.out;
        EXPECT_TRUE(file("PLAYERS.DAT").starts_with(players)) << "the players were reset";
        EXPECT_EQ(file("PLAYERS.DAT").size(), players.size() + (row.change ? 1 : 0));
    }
}

// The directory given is the one worked on: a CDPATH in the environment changes
// nothing, and every step (the init's too) works on ./game.
TEST_F(Reset, WorksOnTheOneDirectoryGiven)
{
    played_world();
    const std::string players = file("PLAYERS.DAT");
    const std::string here = make_temp_dir();
    ASSERT_EQ(rename(dir.c_str(), (here + "/game").c_str()), 0);
    ASSERT_EQ(mkdir((here + "/other").c_str(), 0755), 0);
    fresh(); // a second world, for other/game
    played_world();
    ASSERT_EQ(rename(dir.c_str(), (here + "/other/game").c_str()), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const DirState other = dir_state(here + "/other/game");

    ProcOptions o;
    o.dir = here;
    o.program = bin + "/sagebrush-reset";
    o.args = {"game"};
    o.env = {"CDPATH=" + here + "/other"};
    o.stderr_apart = true;
    o.timeout_ms = 20000;
    ProcResult r = run_pipe(o, "");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("start: reset of " + here + "/game\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(here + "/game/PLAYERS.DAT"), "");
    std::vector<std::string> snaps = snapshots_in(here + "/game/snapshots");
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(members_of(here + "/game/snapshots/" + snaps[0]).at("PLAYERS.DAT"), players);
    EXPECT_EQ(dir_state(here + "/other/game"), other);
    rm_tree(here);
}

// A directory's name with an ESC and a newline in it: the log stays one dated line
// per line, with no raw control byte.
TEST_F(Reset, EscapesNamesInItsLog)
{
    played_world();
    const std::string odd = "game\\x1b[2J\\x0anext";
    const std::string odd_raw = "game\033[2J\nnext";
    std::string top = make_temp_dir();
    ASSERT_EQ(rename(dir.c_str(), (top + "/" + odd_raw).c_str()), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ProcResult r = reset({odd_raw}, top);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    for (const std::string &line : text_lines(r.out, LineEnds::Lf))
        EXPECT_TRUE(std::regex_match(line, kDated)) << line;
    EXPECT_NE(r.out.find("start: reset of " + top + "/" + odd), std::string::npos) << r.out;
    // An option's word is escaped in its message as well.
    r = reset({"--keep", "\x1b[2J"}, top);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    rm_tree(top);
}

// --json: one document for the whole reset, on success and on failure, and the reset
// is the world tool's command too.
TEST_F(Reset, TellsTheWholeResetInOneJsonDocument)
{
    played_world();
    ProcResult r = run_tool(bin + "/sagebrush-world", dir, {"reset", "--json", "--keep", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["command"], "reset");
    EXPECT_EQ(j["exit"], 0);
    EXPECT_EQ(j["dir"], dir);
    std::vector<std::string> snaps = snapshots_in(path("snapshots"));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(j["archive"], dir + "/snapshots/" + snaps[0]);
    std::vector<std::string> names;
    for (const json &st : j["steps"]) {
        names.push_back(st["step"]);
        EXPECT_EQ(st["ok"], true) << st;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"start", "lint", "snapshot", "reset", "check"}));

    // What --keep removed, in the document and under the snapshot's line.
    r = reset({"--json", "--keep", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    j = json::parse(r.out);
    EXPECT_EQ(j["removed"], json::array({dir + "/snapshots/" + snaps[0]}));
    EXPECT_EQ(j["steps"][2]["messages"], json::array({"removed " + dir + "/snapshots/" + snaps[0]}));
    EXPECT_NE(j["steps"][2]["text"].get<std::string>().find("(kept the newest 1, removed 1)"),
              std::string::npos);

    // A failed step is the last, with its messages.
    unlink(path("MAP.LST").c_str());
    r = reset({"--json"});
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    j = json::parse(r.out);
    EXPECT_EQ(j["exit"], 3);
    EXPECT_EQ(j["archive"], nullptr);
    ASSERT_EQ(j["steps"].size(), 2u);
    EXPECT_EQ(j["steps"][1]["ok"], false);
    EXPECT_EQ(j["steps"][1]["messages"], json::array({"MAP.LST: no such file"}));

    // A wrong argument: a document too.
    r = reset({"--json", "--keep", "x"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(json::parse(r.out)["exit"], 2) << r.out;
}

// sagebrush-init is the one beside the file that runs, whatever name or link started
// it; else the first on the PATH, a relative entry taken from the working directory.
TEST_F(Reset, FindsSagebrushInitBesideTheFileThatRuns)
{
    const std::string elsewhere = make_temp_dir();
    ASSERT_EQ(symlink((bin + "/sagebrush-world").c_str(), (elsewhere + "/sagebrush-reset").c_str()), 0);
    ProcOptions o;
    o.dir = dir;
    o.stderr_apart = true;
    o.timeout_ms = 20000;
    o.env = {"PATH=/nonexistent"};

    played_world();
    o.program = elsewhere + "/sagebrush-reset";
    ProcResult r = run_pipe(o, "");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(file("PLAYERS.DAT"), "");

    // None beside it: the PATH, then nothing.
    ASSERT_EQ(rename((bin + "/sagebrush-init").c_str(), (elsewhere + "/sagebrush-init").c_str()), 0);
    fresh();
    played_world();
    o.dir = dir;
    const DirState before = dir_state(dir);
    r = run_pipe(o, "");
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("sagebrush-init not found"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir_state(dir), before);

    o.dir = elsewhere;
    o.args = {dir};
    o.env = {"PATH=/nonexistent:."};
    r = run_pipe(o, "");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(file("PLAYERS.DAT"), "");
    rm_tree(elsewhere);
}

// A log that cannot be written is a failure: the reset stops before it resets, and a
// JSON document lost at the end turns a done reset's 0 into 2.
TEST_F(Reset, StopsWhenItsLogCannotBeWritten)
{
    played_world();
    const DirState before = dir_state(dir);
    ProcResult r = run_tool("/bin/sh", dir, {"-c", "exec \"$0\" >/dev/full", bin + "/sagebrush-reset"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("sagebrush-reset: the log cannot be written: nothing reset"), std::string::npos)
        << r.err;
    EXPECT_EQ(dir_state(dir), before);

    r = run_tool("/bin/sh", dir, {"-c", "exec \"$0\" --json >/dev/full", bin + "/sagebrush-reset"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("the log cannot be written: the world was reset"), std::string::npos) << r.err;
}

} // namespace
