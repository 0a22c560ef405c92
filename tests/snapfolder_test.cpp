// The real sagebrush-world snapshot against a hostile or careless machine: a clock set
// wrong, a link swapped in while it reads, a snapshot folder that others may write or
// that another game uses, files in it that are not its own, a run killed at any moment.
// The archives it leaves are read back with libarchive and gzip, not the tool's code.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamedir.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/schema.h"

namespace
{

using nlohmann::json;

constexpr int kNobody = 65534;

// The members of an archive on disk, by name; "" for one that is not whole.
std::map<std::string, std::string> members_of(const std::string &path)
{
    std::map<std::string, std::string> m;
    struct archive *a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (archive_read_open_filename(a, path.c_str(), 10240) != ARCHIVE_OK) {
        archive_read_free(a);
        return {{"", "cannot be opened"}};
    }
    struct archive_entry *e;
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        std::string bytes(static_cast<size_t>(archive_entry_size(e)), '\0');
        if (!bytes.empty() &&
            archive_read_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
            m[""] = "cut short";
        m[archive_entry_pathname(e)] = bytes;
    }
    if (r != ARCHIVE_EOF)
        m[""] = "damaged";
    archive_read_free(a);
    return m;
}

// gzip's own check of the whole stream, its CRC and its length.
bool gzip_whole(const std::string &path)
{
    return std::system(("gzip -t '" + path + "' 2>/dev/null").c_str()) == 0;
}

const std::regex kSnapshotName("sagebrush-[0-9]{8}T[0-9]{6}Z-[0-9]{2}\\.tar\\.gz");

// The names in a folder (not below it), sorted.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> v;
    for (const auto &[name, entry] : dir_state(dir))
        if (name.find('/') == std::string::npos)
            v.push_back(name);
    return v;
}

std::vector<std::string> snapshots_in(const std::string &folder)
{
    std::vector<std::string> v;
    for (const std::string &n : names_in(folder))
        if (std::regex_match(n, kSnapshotName))
            v.push_back(n);
    return v;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        n++;
    return n;
}

class SnapFolder : public GameDir
{
public:
    // A small world: the bytes matter only as bytes, each within its file's bound.
    void world(const std::string &players = "forty players") const
    {
        put("MAP.LST", "1\r\n2\r\n3\r\n");
        put("MAP.DAT", std::string(85 * 3, 'm'));
        put("POST.DAT", std::string(45 * 2, 'o'));
        put("DUSTY.DAT", "50000\r\n");
        put("PLAYERS.DAT", players);
    }
    ProcResult run(const std::vector<std::string> &args, const std::string &in = "", int uid = -1,
                   const std::string &program = SB_WORLD) const
    {
        ProcOptions o;
        o.dir = in.empty() ? dir : in;
        o.program = program;
        o.args = args;
        o.timeout_ms = 60000;
        o.stderr_apart = true;
        o.uid = uid;
        ProcResult r = run_pipe(o, "");
        check_json_output(args, r.out);
        return r;
    }
    // The path of the snapshot that a run printed first.
    static std::string made(const ProcResult &r) { return text_lines(r.out, LineEnds::Lf).at(0); }
};

// ---- the clock and --keep ----------------------------------------------------------

TEST_F(SnapFolder, KeepNeverRemovesTheNewOneNorANameDatedAhead)
{
    world("the players before");
    // A clock set ahead by weeks, then right again.
    ProcResult f = run({"2027-01-05 04:30:00", SB_WORLD, "snapshot", "."}, "", -1, "/usr/bin/faketime");
    ASSERT_EQ(f.exit_code, 0) << f.err;
    const std::string ahead = "sagebrush-20270105T043000Z-00.tar.gz";
    ASSERT_EQ(made(f), "./snapshots/" + ahead);
    ProcResult old = run({"snapshot"});
    ASSERT_EQ(old.exit_code, 0) << old.err;
    // An archive under a name of the form whose time is none.
    const std::string junk = "sagebrush-99999999T999999Z-00.tar.gz";
    write_file(path("snapshots/" + junk), read_file(path(made(old))), 0600);

    world("the players now");
    ProcResult k = run({"--json", "snapshot", "--keep", "1"});
    ASSERT_EQ(k.exit_code, 0) << k.err;
    json j = json::parse(k.out);
    const std::string now = j["archive"];
    EXPECT_EQ(members_of(path(now)).at("PLAYERS.DAT"), "the players now");
    EXPECT_EQ(j["removed"], json::array({made(old)}));
    EXPECT_EQ(names_in(path("snapshots")),
              (std::vector<std::string>{".sagebrush-game", now.substr(10), ahead, junk}));
    // Each told, on standard error and in the document.
    EXPECT_NE(k.err.find("sagebrush-world: warning: snapshots/" + ahead +
                         ": dated 2027-01-05T04:30:00Z, ahead of the clock"),
              std::string::npos)
        << k.err;
    EXPECT_NE(k.err.find("snapshots/" + junk + ": has the form of a snapshot name but no real time"),
              std::string::npos)
        << k.err;
    ASSERT_EQ(j["warnings"].size(), 2u) << j;
    EXPECT_NE(j["warnings"][0].get<std::string>().find("--keep neither counts nor removes it"),
              std::string::npos);

    // The next night alike: the one of the night before goes, the odd names stay.
    world("the players the next night");
    ProcResult next = run({"snapshot", "--keep", "1"});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.out.find("removed " + now), std::string::npos) << next.out;
    EXPECT_EQ(snapshots_in(path("snapshots")),
              (std::vector<std::string>{made(next).substr(10), ahead, junk}));
}

TEST_F(SnapFolder, KeepRemovesOnlySnapshotsThatThisUserMade)
{
    world("the players of the first night");
    ProcResult a = run({"snapshot"});
    world("the players of the second night");
    ProcResult b = run({"snapshot"});
    world("the players of the third night");
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    // Snapshot names, each no snapshot of ours: another user's archive, bytes that are no
    // archive, a link to one of ours, a folder.
    const std::string others = "snapshots/sagebrush-20200101T000000Z-00.tar.gz",
                      not_archive = "snapshots/sagebrush-20200101T000001Z-00.tar.gz",
                      link = "snapshots/sagebrush-20200101T000002Z-00.tar.gz",
                      folder = "snapshots/sagebrush-20200101T000003Z-00.tar.gz";
    write_file(path(others), read_file(path(made(a))), 0600);
    ASSERT_EQ(chown(path(others).c_str(), kNobody, kNobody), 0);
    write_file(path(not_archive), "the operator's notes", 0600);
    ASSERT_EQ(symlink(path(made(a)).c_str(), path(link).c_str()), 0);
    ASSERT_EQ(mkdir(path(folder).c_str(), 0700), 0);
    const DirState kept = dir_state(path(folder));

    ProcResult k = run({"snapshot", "--keep", "1"});
    ASSERT_EQ(k.exit_code, 0) << k.err;
    // Ours went, however many of the others there are: they never counted.
    EXPECT_EQ(count_of(k.out, "removed "), 2u) << k.out;
    for (const std::string &gone : {made(a), made(b)})
        EXPECT_EQ(file_bytes(path(gone)), kMissing) << gone;
    for (const std::string &left : {others, not_archive, link, folder}) {
        struct stat st;
        EXPECT_EQ(lstat(path(left).c_str(), &st), 0) << left;
        EXPECT_NE(k.err.find(left + ": left alone by --keep: "), std::string::npos) << left << "\n" << k.err;
    }
    EXPECT_NE(k.err.find("is owned by user 65534"), std::string::npos) << k.err;
    EXPECT_NE(k.err.find("is no gzip stream"), std::string::npos) << k.err;
    EXPECT_EQ(count_of(k.err, "is not a plain file"), 2u) << k.err;
    EXPECT_EQ(dir_state(path(folder)), kept);
    EXPECT_TRUE(gzip_whole(path(made(k))));
}

// ---- the folder ---------------------------------------------------------------------

TEST_F(SnapFolder, RefusesAFolderThatOthersMayWrite)
{
    const std::string outside = make_temp_dir();
    struct Row {
        std::string name;
        std::function<void()> make;
        std::vector<std::string> args;
        std::string said;
    };
    auto folder = [](const std::string &p, mode_t mode, int owner = -1) {
        ASSERT_EQ(mkdir(p.c_str(), 0700), 0) << p;
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
        if (owner >= 0) {
            ASSERT_EQ(chown(p.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
        }
    };
    const std::string safe = outside + "/safe", theirs = outside + "/theirs";
    const std::vector<Row> rows = {
        {"the default folder a link",
         [&] {
             folder(safe, 0700);
             ASSERT_EQ(symlink(safe.c_str(), path("snapshots").c_str()), 0);
         },
         {"snapshot"},
         "snapshots: is a symbolic link: the snapshot folder must be a folder of its own"},
        {"group-writable", [&] { folder(path("snapshots"), 0770); }, {"snapshot"}, "(mode 0770)"},
        {"world-writable", [&] { folder(path("snapshots"), 0703); }, {"snapshot"}, "(mode 0703)"},
        {"world-writable and sticky, as /tmp",
         [&] { folder(safe, 01777); },
         {"snapshot", "--to", safe},
         "(mode 1777)"},
        {"another user's",
         [&] { folder(path("snapshots"), 0700, kNobody); },
         {"snapshot"},
         "is owned by user 65534"},
        {"--to a link to another user's folder",
         [&] {
             folder(theirs, 0700, kNobody);
             ASSERT_EQ(symlink(theirs.c_str(), (outside + "/link").c_str()), 0);
         },
         {"snapshot", "--to", outside + "/link"},
         "is owned by user 65534"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        rm_tree(outside);
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        world();
        row.make();
        const DirState before = dir_state(dir), beside = dir_state(outside);
        ProcResult r = run(row.args);
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        // What to change, as ssh's strict modes say it.
        EXPECT_TRUE(r.err.find("chmod go-w") != std::string::npos ||
                    r.err.find("chown 0") != std::string::npos ||
                    r.err.find("put a folder in its place") != std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir_state(dir), before);
        EXPECT_EQ(dir_state(outside), beside);
    }

    // Named with --to, a link to a safe folder is that folder.
    fresh();
    rm_tree(outside);
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    world();
    folder(safe, 0700);
    ASSERT_EQ(symlink(safe.c_str(), (outside + "/link").c_str()), 0);
    ProcResult r = run({"snapshot", "--to", outside + "/link"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshots_in(safe).size(), 1u);
    rm_tree(outside);
}

TEST_F(SnapFolder, AFolderServesOneGameThatMayMove)
{
    const std::string top = make_temp_dir();
    const std::string a = top + "/a", b = top + "/b", shared = top + "/shared";
    for (const std::string &g : {a, b}) {
        ASSERT_EQ(mkdir(g.c_str(), 0755), 0);
        dir = g;
        world("players of " + g);
    }
    ProcResult r = run({"snapshot", "--to", shared}, a);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(shared + "/.sagebrush-game"), a + "\n");
    ASSERT_EQ(run({"snapshot"}, a).exit_code, 0);
    EXPECT_EQ(read_file(a + "/snapshots/.sagebrush-game"), "..\n");

    // Another game is refused either folder, and told the way out.
    for (const std::string &theirs : {shared, a + "/snapshots"}) {
        SCOPED_TRACE(theirs);
        const DirState before = dir_state(top);
        r = run({"snapshot", "--to", theirs, "--keep", "1"}, b);
        EXPECT_EQ(r.exit_code, 2) << r.out;
        EXPECT_NE(r.err.find(theirs + ": holds the snapshots of another game directory, "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("give this game a snapshot folder of its own with --to"), std::string::npos)
            << r.err;
        EXPECT_EQ(dir_state(top), before);
    }

    // A copy of the game with its own folder goes on in both places; so does the game
    // moved with it, and named by its new path.
    ASSERT_EQ(std::system(("cp -a '" + a + "' '" + top + "/copy'").c_str()), 0);
    EXPECT_EQ(run({"snapshot", "--keep", "1"}, top + "/copy").exit_code, 0);
    // Played on between the snapshots, so that none is a copy of the newest.
    write_file(a + "/PLAYERS.DAT", "played on");
    EXPECT_EQ(run({"snapshot"}, a).exit_code, 0);
    ASSERT_EQ(rename(a.c_str(), (top + "/moved").c_str()), 0);
    write_file(top + "/moved/PLAYERS.DAT", "played on, moved");
    r = run({"snapshot", "--to", top + "/moved/snapshots"}, top + "/moved");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshots_in(top + "/moved/snapshots").size(), 3u);
    EXPECT_EQ(snapshots_in(top + "/copy/snapshots").size(), 1u);

    // The folder beside it lost its game: told, and undone as the message says.
    r = run({"snapshot", "--to", shared}, top + "/moved");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("serves the game directory " + a + " (" + shared +
                         "/.sagebrush-game), which is not there: if this game was moved from there, remove " +
                         shared + "/.sagebrush-game"),
              std::string::npos)
        << r.err;
    ASSERT_EQ(unlink((shared + "/.sagebrush-game").c_str()), 0);
    EXPECT_EQ(run({"snapshot", "--to", shared}, top + "/moved").exit_code, 0);
    EXPECT_EQ(read_file(shared + "/.sagebrush-game"), top + "/moved\n");
    rm_tree(top);
}

TEST_F(SnapFolder, AnotherUserSnapshotsIntoAFolderOfItsOwn)
{
    // The service's user, unprivileged: its folder is its own, and root may not use it.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string game = path("game");
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    ASSERT_EQ(chown(game.c_str(), kNobody, kNobody), 0);
    const std::string top = dir;
    dir = game;
    world();
    ProcResult r = run({"snapshot"}, game, kNobody);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(path(made(r)).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(members_of(path(made(r))).at("PLAYERS.DAT"), "forty players");
    EXPECT_TRUE(gzip_whole(path(made(r))));
    ProcResult root = run({"snapshot"}, game);
    EXPECT_EQ(root.exit_code, 2);
    EXPECT_NE(root.err.find("snapshots: is owned by user 65534, not by the user running (0)"),
              std::string::npos)
        << root.err;
    dir = top;
}

TEST_F(SnapFolder, RefusesADirectoryWithoutTheGame)
{
    // /srv typed for /srv/sagebrush: the game directory is below.
    ASSERT_EQ(mkdir(path("sagebrush").c_str(), 0755), 0);
    put("sagebrush/MAP.LST", "1\r\n");
    put("notes.txt", "not a game file");
    const DirState before = dir_state(dir);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"snapshot"}, {"snapshot", "--keep", "1"}, {"--json", "snapshot"}}) {
        ProcResult r = run(args);
        EXPECT_EQ(r.exit_code, 2) << r.out;
        EXPECT_NE(r.err.find(".: holds none of the game files (MAP.LST, MAP.DAT, POST.DAT, DUSTY.DAT, "
                             "PLAYERS.DAT): no snapshot made"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(dir_state(dir), before);
    }
}

// ---- races and kills ----------------------------------------------------------------

TEST_F(SnapFolder, NoFileFromOutsideEntersASnapshot)
{
    world();
    const std::string real = file("MAP.DAT");
    const std::string outside = make_temp_dir();
    const std::string secret(85 * 3, 'S'); // a valid size for MAP.DAT
    write_file(outside + "/secret", secret, 0600);
    const std::string other = make_temp_dir();
    for (const char *n : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"})
        write_file(other + "/" + n, file(n));
    ASSERT_EQ(symlink((outside + "/secret").c_str(), path("swap").c_str()), 0);

    // MAP.DAT and a link to the secret change places as fast as the host allows.
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    // No allocation in the loop: the runs fork beside it.
    const std::string map = path("MAP.DAT"), swap = path("swap");
    std::thread swapper([&] {
        while (!stop) {
            if (renameat2(AT_FDCWD, map.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0)
                swaps++;
        }
    });
    int taken = 0, refused = 0;
    for (int i = 0; i < 300; i++) {
        ProcResult r = run({"snapshot"});
        if (r.exit_code == 0) {
            taken++;
            std::map<std::string, std::string> m = members_of(path(made(r)));
            EXPECT_EQ(m["MAP.DAT"], real) << "run " << i;
        } else {
            refused++;
            EXPECT_EQ(r.exit_code, 2)
                << "signal " << r.term_signal << (r.timed_out ? ", timed out: " : ": ") << r.err;
            EXPECT_NE(r.err.find("MAP.DAT: "), std::string::npos) << r.err;
        }
        if (i % 3 == 0) {
            // diff reads a directory the same way: it never sees the secret.
            ProcResult d = run({"diff", ".", other});
            EXPECT_TRUE(d.exit_code == 0 || d.exit_code == 2) << d.exit_code << d.out << d.err;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 300);
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0) << "the swap never came between a look and a read";
    for (const std::string &s : snapshots_in(path("snapshots")))
        EXPECT_EQ(read_file(path("snapshots/" + s)).find(secret.substr(0, 40)), std::string::npos) << s;
    rm_tree(outside);
    rm_tree(other);
}

// Starts a snapshot of dir and kills it after delay_us (never when negative): the
// microseconds it ran.
long run_killed(const std::string &dir, long delay_us)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || chdir(dir.c_str()) != 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(127);
        execl(SB_WORLD, SB_WORLD, "snapshot", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (delay_us >= 0) {
        usleep(static_cast<useconds_t>(delay_us));
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

TEST_F(SnapFolder, AKilledSnapshotLeavesNothingThatGrows)
{
    // Players enough that a run lasts a while, their bytes hard to compress.
    std::mt19937 random(20261220);
    std::string players(size_t{4} << 20, '\0');
    for (char &c : players)
        c = static_cast<char>(random());
    world(players);
    long longest = 0;
    for (int i = 0; i < 3; i++)
        longest = std::max(longest, run_killed(dir, -1));
    std::uniform_int_distribution<long> when(0, longest * 6 / 5);
    for (int i = 0; i < 200; i++)
        run_killed(dir, when(random));
    auto leftovers = [&] {
        std::vector<std::string> v;
        for (const std::string &n : names_in(path("snapshots")))
            if (n.starts_with(".sagebrush-snapshot-"))
                v.push_back(n);
        return v;
    };
    // Nameless until whole: a kill leaves a whole snapshot or none.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    std::vector<std::string> snaps = snapshots_in(path("snapshots"));
    EXPECT_GT(snaps.size(), 0u);
    EXPECT_LT(snaps.size(), 200u) << "no kill came before a snapshot was named";
    for (const std::string &s : snaps) {
        EXPECT_TRUE(gzip_whole(path("snapshots/" + s))) << s;
        EXPECT_EQ(members_of(path("snapshots/" + s)).count(""), 0u) << s;
    }

    // What a run on a file system without nameless files leaves when it is killed: the
    // next run removes those of runs gone, and keeps a live run's and another user's.
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string gone = ".sagebrush-snapshot-" + std::to_string(dead) + "-0",
                      live = ".sagebrush-snapshot-" + std::to_string(getpid()) + "-0",
                      stale = ".sagebrush-snapshot-" + std::to_string(getpid()) + "-1",
                      theirs = ".sagebrush-snapshot-" + std::to_string(dead) + "-1";
    for (const std::string &n : {gone, live, stale, theirs})
        write_file(path("snapshots/" + n), "half an archive", 0600);
    ASSERT_EQ(chown(path("snapshots/" + theirs).c_str(), kNobody, kNobody), 0);
    struct timeval two_days_ago[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(utimes(path("snapshots/" + stale).c_str(), two_days_ago), 0);
    ProcResult r = run({"snapshot"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> left = leftovers();
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = {live, theirs};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
}

} // namespace
