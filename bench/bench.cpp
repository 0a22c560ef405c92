// Runs the whole program as a process on a Y answer in a fresh game directory, again
// and again, each run paired with one of /bin/true, and reports the median wall time,
// the ratio to /bin/true, the peak resident memory, and (under strace) the system calls;
// then each command of sagebrush-world as a whole process on such a directory, and on
// directories that are hostile input. Exits 1 when a figure is over the budget in HACKING.md.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "floor.h"

// The budget, as HACKING.md gives it. The ratio and the memory can be set from the
// environment, such as SB_BENCH_RATIO=1 to see a run over budget.
struct Budget {
    double ratio = 1.5;       // of the median wall time to /bin/true's, pair by pair
    long resident_kib = 2048; // peak resident memory, below this
    int map_writes = 2;       // write calls on MAP.DAT, exactly
    int post_writes = 2;      // on POST.DAT, at most
    // A call made once a record or a draw is made at least once a town. The clock's
    // own calls are allowed: each draw reads it.
    int per_town = 100;
};

// A budget figure from the environment; one that is not a positive number is refused.
static double budget_figure(const char *name, double fallback)
{
    const char *v = std::getenv(name);
    if (v == nullptr)
        return fallback;
    char *end = nullptr;
    double d = std::strtod(v, &end);
    if (end == v || *end != '\0' || !(d > 0)) {
        std::fprintf(stderr, "%s must be a positive number, not \"%s\"\n", name, v);
        std::exit(2);
    }
    return d;
}

static Budget budget_of_environment()
{
    Budget b;
    b.ratio = budget_figure("SB_BENCH_RATIO", b.ratio);
    b.resident_kib = static_cast<long>(budget_figure("SB_BENCH_KIB", static_cast<double>(b.resident_kib)));
    return b;
}

struct Traced {
    bool done = false;
    int map_writes = 0, post_writes = 0;
    std::string busiest; // the call made most often, the clock's aside
    int busiest_n = 0;
};

static bool is_clock_call(const std::string &name)
{
    return name == "clock_gettime" || name == "gettimeofday" || name == "time";
}

// The program once under strace: writes per file, and every system call by name.
static Traced trace(const std::string &program)
{
    Traced t;
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        std::printf("strace not found: system calls not counted\n");
        return t;
    }
    std::string dir = fresh_dir();
    std::string log = dir + ".strace";
    std::string cmd = "cd '" + dir + "' && printf y | strace -qq -o '" + log +
                      "' -e trace=all -e signal=none '" + program + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        std::printf("(the traced run did not exit 0)\n");
    std::ifstream in(log);
    std::string line;
    std::map<int, std::string> fd_name;
    std::map<std::string, int> writes, calls;
    int total = 0;
    while (std::getline(in, line)) {
        size_t paren = line.find('(');
        if (paren == std::string::npos)
            continue;
        std::string name = line.substr(0, paren);
        calls[name]++;
        total++;
        size_t eq = line.rfind("= ");
        int result = eq == std::string::npos ? -1 : std::atoi(line.c_str() + eq + 2);
        if (name == "openat" || name == "open") {
            size_t q1 = line.find('"'), q2 = line.find('"', q1 + 1);
            if (q1 != std::string::npos && q2 != std::string::npos && result >= 0)
                fd_name[result] = line.substr(q1 + 1, q2 - q1 - 1);
        } else if (name == "write" || name == "pwrite64" || name == "writev") {
            int fd = std::atoi(line.c_str() + paren + 1);
            writes[fd_name.count(fd) ? fd_name[fd] : "fd " + std::to_string(fd)]++;
        } else if (name == "close") {
            fd_name.erase(std::atoi(line.c_str() + paren + 1));
        }
    }
    std::printf("write calls on MAP.DAT: %d\n", writes["MAP.DAT"]);
    std::printf("write calls on POST.DAT: %d\n", writes["POST.DAT"]);
    std::printf("system calls in all: %d (", total);
    bool first = true;
    for (const auto &[n, c] : calls) {
        std::printf("%s%s %d", first ? "" : ", ", n.c_str(), c);
        first = false;
        if (!is_clock_call(n) && c > t.busiest_n) {
            t.busiest = n;
            t.busiest_n = c;
        }
    }
    std::printf(")\n");
    std::remove(log.c_str());
    remove_dir(dir);
    t.done = total > 0;
    t.map_writes = writes["MAP.DAT"];
    t.post_writes = writes["POST.DAT"];
    return t;
}

// Each figure against its budget; true when all are within it.
static bool within_budget(const Budget &b, double ratio, long peak_kb, const Traced &t)
{
    bool ok = true;
    auto check = [&ok](bool good, const char *what) {
        if (!good) {
            std::printf("OVER BUDGET: %s\n", what);
            ok = false;
        }
    };
    std::printf("\nbudget: ratio at most %.2f, resident below %ld KiB, %d writes on MAP.DAT, at most %d "
                "on POST.DAT, no call made %d times or more\n",
                b.ratio, b.resident_kib, b.map_writes, b.post_writes, b.per_town);
    check(ratio <= b.ratio, "median ratio to /bin/true");
    check(peak_kb < b.resident_kib, "peak resident memory");
    if (t.done) {
        check(t.map_writes == b.map_writes, "write calls on MAP.DAT");
        check(t.post_writes <= b.post_writes, "write calls on POST.DAT");
        check(t.busiest_n < b.per_town, "a system call made once a town or more (the clock's aside)");
        if (t.busiest_n >= b.per_town)
            std::printf("  %s: %d calls\n", t.busiest.c_str(), t.busiest_n);
    } else {
        std::printf("system calls not checked: no trace\n");
    }
    std::printf("%s\n", ok ? "within budget" : "over budget");
    return ok;
}

// Each command of the second program as a whole process on the game directory that
// one run of the first leaves; then lint on town lists 100 and 1,000 times longer,
// whose times should grow in proportion (its work is linear in the list).
static void bench_world(int rounds)
{
    const std::string world = SB_WORLD;
    std::string d = fresh_dir();
    run({SB_PROGRAM}, d);
    const std::vector<std::vector<std::string>> commands = {
        {"lint"},  {"lint", "--values", "--json"},
        {"show"},  {"show", "--json"},
        {"check"}, {"check", "--json"},
    };
    std::printf(
        "\nsagebrush-world on that game directory, %d rounds each (median wall time, peak resident):\n",
        rounds);
    for (const auto &c : commands) {
        std::vector<std::string> argv = {world};
        argv.insert(argv.end(), c.begin(), c.end());
        std::vector<double> ms;
        long kb = 0;
        run(argv, d);
        for (int i = 0; i < rounds; i++) {
            Run r = run(argv, d);
            ms.push_back(r.ms);
            kb = std::max(kb, r.maxrss_kb);
        }
        std::string name;
        for (const auto &w : c)
            name += (name.empty() ? "" : " ") + w;
        std::printf("  %-24s %.3f ms, %ld KiB\n", name.c_str(), median(ms), kb);
    }
    std::ifstream in(d + "/MAP.LST", std::ios::binary);
    std::stringstream demo;
    demo << in.rdbuf();
    for (int times : {100, 1000}) {
        std::ofstream out(d + "/BIG.LST", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < times; i++)
            out << demo.str();
        out.close();
        std::vector<double> ms;
        int n = std::max(3, rounds / 20);
        for (int i = 0; i < n; i++)
            ms.push_back(run({world, "lint", "BIG.LST"}, d).ms);
        std::printf("  lint of a list %d times the demo's (%zu bytes): %.2f ms\n", times,
                    demo.str().size() * times, median(ms));
    }
    remove_dir(d);
}

// Every command of the second program on game directories that are hostile input: a
// FIFO or /dev/zero in each game file's place, a 2 GiB sparse MAP.DAT, a 10 MB town list.
// Each must answer within 1 s and 16 MiB resident; the figures are the worst of the rounds.
// Runs first, while this process is small: a child's peak starts from its parent's.
// False when a figure is over that budget.
static bool bench_world_hostile(int rounds)
{
    const std::string world = SB_WORLD;
    const std::vector<std::string> files = {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"};
    struct Input {
        std::string name;
        std::string file; // the file put in place, "" for none
        int kind;         // 0 FIFO, 1 /dev/zero, 2 2 GiB sparse, 3 10 MB list
    };
    std::vector<Input> inputs;
    for (const auto &f : files) {
        inputs.push_back({"FIFO as " + f, f, 0});
        inputs.push_back({"/dev/zero as " + f, f, 1});
    }
    inputs.push_back({"2 GiB sparse MAP.DAT", "MAP.DAT", 2});
    inputs.push_back({"10 MB MAP.LST", "MAP.LST", 3});
    const std::vector<std::vector<std::string>> commands = {
        {"lint"},  {"lint", "--json"},  {"show"}, {"show", "--json"}, {"show", "--town", "5"},
        {"check"}, {"check", "--json"},
    };
    std::printf("\nsagebrush-world on hostile input, %d rounds each (worst wall time, worst peak "
                "resident; budget 1000 ms, 16384 KiB):\n",
                rounds);
    double worst_ms = 0;
    long worst_kb = 0;
    for (const Input &in : inputs) {
        std::string d = fresh_dir();
        run({SB_PROGRAM}, d);
        std::string p = d + "/" + in.file;
        std::remove(p.c_str());
        int made = 0;
        if (in.kind == 0) {
            made = mkfifo(p.c_str(), 0644);
        } else if (in.kind == 1) {
            made = symlink("/dev/zero", p.c_str());
        } else if (in.kind == 2) {
            int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            made = fd < 0 || ftruncate(fd, 2LL << 30) != 0 ? -1 : 0;
            if (fd >= 0)
                close(fd);
        } else {
            std::ifstream demo_in(std::string(SB_SOURCE_DIR) + "/demo/MAP.LST", std::ios::binary);
            std::string demo((std::istreambuf_iterator<char>(demo_in)), std::istreambuf_iterator<char>());
            FILE *f = std::fopen(p.c_str(), "wb");
            for (size_t n = 0; f && n < 10u * 1000 * 1000; n += demo.size())
                std::fwrite(demo.data(), 1, demo.size(), f);
            made = f && std::fclose(f) == 0 ? 0 : -1;
        }
        if (made != 0) {
            std::printf("  %s: could not be made\n", in.name.c_str());
            remove_dir(d);
            continue;
        }
        std::printf("  %s:\n", in.name.c_str());
        for (const auto &c : commands) {
            std::vector<std::string> argv = {world};
            argv.insert(argv.end(), c.begin(), c.end());
            double ms = 0;
            long kb = 0;
            for (int i = 0; i < rounds; i++) {
                Run r = run(argv, d);
                ms = std::max(ms, r.ms);
                kb = std::max(kb, r.maxrss_kb);
            }
            std::string name;
            for (const auto &w : c)
                name += (name.empty() ? "" : " ") + w;
            std::printf("    %-18s %8.3f ms %6ld KiB%s\n", name.c_str(), ms, kb,
                        ms > 1000 || kb > 16384 ? "  OVER BUDGET" : "");
            worst_ms = std::max(worst_ms, ms);
            worst_kb = std::max(worst_kb, kb);
        }
        remove_dir(d);
    }
    std::printf("  worst of all: %.3f ms, %ld KiB\n", worst_ms, worst_kb);
    return worst_ms <= 1000 && worst_kb <= 16384;
}

// ---- sagebrush-world's start-up, a fleet of worlds, the reset ---------------------------

// The median of the pair-by-pair ratios of a command to its peer, each run in dir, and
// the command's own median.
struct Paired {
    double ms, peer_ms, ratio;
};

static Paired paired(const std::vector<std::string> &argv, const std::vector<std::string> &peer,
                     const std::string &dir, int rounds)
{
    std::vector<double> a, b, r;
    run(argv, dir);
    run(peer, dir);
    for (int i = 0; i < rounds; i++) {
        Run x = run(argv, dir), y = run(peer, dir);
        a.push_back(x.ms);
        b.push_back(y.ms);
        r.push_back(x.ms / y.ms);
    }
    return {median(a), median(b), median(r)};
}

// lint, show and check start as fast as a tool without the archive libraries: at most
// 2.5 times /bin/true, and none of libarchive's libraries mapped (the loader's own
// account, LD_DEBUG=libs). False when over.
static bool bench_world_startup(const std::string &d, int rounds)
{
    const std::string world = SB_WORLD;
    const double budget = 2.5;
    bool ok = true;
    std::printf("\nsagebrush-world start-up against /bin/true, %d pairs each (budget %.1fx, no archive "
                "library loaded):\n",
                rounds, budget);
    for (const char *c : {"lint", "show", "check"}) {
        Paired p = paired({world, c}, {"/bin/true"}, d, rounds);
        std::string cmd = "cd '" + d + "' && LD_DEBUG=libs '" + world + "' " + c + " 2>&1 >/dev/null";
        int objects = 0;
        bool archive = false;
        if (FILE *f = popen(cmd.c_str(), "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, f)) {
                std::string l = line;
                objects += l.find("calling init:") != std::string::npos;
                archive |=
                    l.find("libarchive") != std::string::npos || l.find("libz.so") != std::string::npos;
            }
            pclose(f);
        }
        bool over = p.ratio > budget || archive;
        std::printf("  %-6s %.3f ms (/bin/true %.3f ms), ratio %.2f; %d shared objects%s%s\n", c, p.ms,
                    p.peer_ms, p.ratio, objects, archive ? ", an archive library among them" : "",
                    over ? "  OVER BUDGET" : "");
        ok &= !over;
    }
    return ok;
}

// check, show and lint of 1,000 demo worlds in one call each: check within 500 ms and
// 16 MiB; beside it, the same check run once a world, as a script would.
static bool bench_fleet(const std::string &d, int rounds)
{
    const std::string world = SB_WORLD;
    const int worlds = 1000;
    std::string top = fresh_dir();
    std::vector<std::string> dirs, lists;
    std::string cmd = "cd '" + top + "' && i=0 && while [ $i -lt " + std::to_string(worlds) +
                      " ]; do mkdir w$i && cp '" + d + "'/*.DAT '" + d +
                      "'/MAP.LST w$i || exit 1; i=$((i+1)); done";
    if (std::system(cmd.c_str()) != 0) {
        std::printf("\nthe fleet could not be made\n");
        remove_dir(top);
        return false;
    }
    for (int i = 0; i < worlds; i++) {
        char w[16];
        std::snprintf(w, sizeof w, "w%d", i);
        dirs.push_back(w);
        lists.push_back(std::string(w) + "/MAP.LST");
    }
    std::printf("\nsagebrush-world over %d demo worlds in one call, %d rounds (median wall time, peak "
                "resident; budget for check 500 ms, 16384 KiB):\n",
                worlds, rounds);
    bool ok = true;
    const struct {
        const char *name;
        std::vector<std::string> args;
        const std::vector<std::string> &operands;
        bool budgeted;
    } cases[] = {
        {"check", {"check"}, dirs, true}, {"check --json", {"check", "--json"}, dirs, true},
        {"show", {"show"}, dirs, false},  {"show --json", {"show", "--json"}, dirs, false},
        {"lint", {"lint"}, lists, false}, {"lint --json", {"lint", "--json"}, lists, false},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {world};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.insert(argv.end(), c.operands.begin(), c.operands.end());
        std::vector<double> ms;
        long kb = 0;
        for (int i = 0; i < rounds; i++) {
            Run r = run(argv, top);
            ms.push_back(r.ms);
            kb = std::max(kb, r.maxrss_kb);
        }
        bool over = c.budgeted && (median(ms) > 500 || kb > 16384);
        std::printf("  %-14s %8.1f ms %6ld KiB%s\n", c.name, median(ms), kb, over ? "  OVER BUDGET" : "");
        ok &= !over;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &w : dirs)
        run({world, "check", w}, top);
    double apart = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  check once a world, %d processes: %.1f ms\n", worlds, apart);
    remove_dir(top);
    return ok;
}

// sagebrush-reset end to end (lint, snapshot and its proof, the init, check) against
// the line it stands for, tar czf of the game files then the init answered Y: at most
// 1.5 times that line. Its snapshots are kept to 3.
static bool bench_reset(const std::string &d, int rounds)
{
    const std::string reset =
        std::string(SB_WORLD).substr(0, std::string(SB_WORLD).rfind('/') + 1) + "sagebrush-reset";
    const std::string line = "tar czf '" + d +
                             ".peer.tar.gz' MAP.LST MAP.DAT POST.DAT DUSTY.DAT PLAYERS.DAT && "
                             "printf y | '" +
                             std::string(SB_PROGRAM) + "'";
    Paired p = paired({reset, "--keep", "3"}, {"/bin/sh", "-c", line}, d, rounds);
    std::remove((d + ".peer.tar.gz").c_str());
    const double budget = 1.5;
    bool over = p.ratio > budget;
    std::printf(
        "\nsagebrush-reset against tar czf ... && printf y | sagebrush-init, %d pairs (budget %.1fx):\n"
        "  %.2f ms against %.2f ms, ratio %.2f%s\n",
        rounds, budget, p.ms, p.peer_ms, p.ratio, over ? "  OVER BUDGET" : "");
    return !over;
}

// ---- snapshot and restore beside tar -------------------------------------------------

// A game file given new bytes, outside any timing, so that each snapshot is one that
// is written and each restore has a present state to save.
static void touch_players(const std::string &d, int round)
{
    std::ofstream out(d + "/PLAYERS.DAT", std::ios::binary | std::ios::trunc);
    out << "round " << round << "\n";
}

// The snapshots of a folder but the newest n, removed outside any timing, so that every
// round finds the folder as large as the first did.
static void trim_folder(const std::string &folder, size_t n)
{
    std::vector<std::string> names;
    std::string cmd = "ls '" + folder + "'";
    if (FILE *f = popen(cmd.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            std::string l = line;
            l.erase(l.find_last_not_of('\n') + 1);
            if (l.rfind("sagebrush-", 0) == 0)
                names.push_back(l);
        }
        pclose(f);
    }
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + n < names.size(); i++)
        std::remove((folder + "/" + names[i]).c_str());
}

// A pair timed round by round, each round set up first by `before`.
static Paired paired_rounds(const std::vector<std::string> &argv, const std::vector<std::string> &peer,
                            const std::string &dir, int rounds, const std::function<void(int)> &before)
{
    std::vector<double> a, b, r;
    for (int i = -1; i < rounds; i++) {
        before(i);
        Run x = run(argv, dir);
        before(i);
        Run y = run(peer, dir);
        if (!WIFEXITED(x.status) || WEXITSTATUS(x.status) != 0 || !WIFEXITED(y.status) ||
            WEXITSTATUS(y.status) != 0) {
            std::printf("  %s or its peer failed (status %d, %d)\n", argv[1].c_str(), x.status, y.status);
            return {0, 0, 1e9};
        }
        if (i < 0) // the first pair warms the page cache
            continue;
        a.push_back(x.ms);
        b.push_back(y.ms);
        r.push_back(x.ms / y.ms);
    }
    return {median(a), median(b), median(r)};
}

// snapshot --keep 3 against tar czf of the five files, which flushes nothing; restore
// (its fsyncs and the snapshot of the present state kept) against tar xzf then sync of
// the five files. Each at most 1.0 times its peer, pair by pair. False when over.
static bool bench_archives(const std::string &d, int rounds)
{
    const std::string world = SB_WORLD, folder = d + "/snapshots", peer = d + ".peer.tar.gz";
    const std::vector<std::string> five = {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"};
    std::string sync = "sync";
    for (const std::string &f : five)
        sync += " " + f;
    std::vector<std::string> czf = {"tar", "czf", peer};
    czf.insert(czf.end(), five.begin(), five.end());
    const double budget = 1.0;
    std::printf("\nsnapshot and restore against tar doing the same files, %d pairs each (budget %.1fx):\n",
                rounds, budget);
    Paired snap = paired_rounds({world, "snapshot", "--keep", "3"}, czf, d, rounds, [&](int i) {
        touch_players(d, i);
        trim_folder(folder, 3);
    });
    bool ok = snap.ratio <= budget;
    std::printf("  snapshot --keep 3  %.3f ms (tar czf %.3f ms), ratio %.2f%s\n", snap.ms, snap.peer_ms,
                snap.ratio, snap.ratio > budget ? "  OVER BUDGET" : "");
    // The archive restored: one of our own, made from the world as it stands.
    touch_players(d, -2);
    trim_folder(folder, 0);
    run({world, "snapshot"}, d);
    std::string archive;
    if (FILE *f = popen(("ls '" + folder + "'").c_str(), "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, f))
            archive = folder + "/" + std::string(line).substr(0, std::string(line).find('\n'));
        pclose(f);
    }
    // Kept beside the folder, which the rounds trim.
    const std::string ours = d + ".ours.tar.gz";
    run({"sh", "-c", "cp '" + archive + "' '" + peer + "' && mv '" + archive + "' '" + ours + "'"}, d);
    archive = ours;
    Paired rest = paired_rounds({world, "restore", archive},
                                {"sh", "-c", "tar xzf '" + peer + "' && " + sync}, d, rounds, [&](int i) {
                                    touch_players(d, i);
                                    trim_folder(folder, 3);
                                });
    ok &= rest.ratio <= budget;
    std::printf("  restore            %.3f ms (tar xzf && sync %.3f ms), ratio %.2f%s\n", rest.ms,
                rest.peer_ms, rest.ratio, rest.ratio > budget ? "  OVER BUDGET" : "");
    std::remove(peer.c_str());
    std::remove(ours.c_str());
    trim_folder(folder, 0);
    return ok;
}

// The peak resident memory of one process, spawned so that it starts with none of this
// one's pages.
static long spawned_peak_kib(const std::vector<std::string> &argv, const std::string &dir)
{
    std::vector<char *> a;
    for (const auto &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    long kib = -1;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ) == 0) {
        int status = 0;
        rusage ru{};
        if (wait4(pid, &status, 0, &ru) == pid)
            kib = ru.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&fa);
    return kib;
}

// snapshot, restore and diff of a world whose PLAYERS.DAT and MAP.LST are 16 MiB each,
// the most they may be: at most 8 MiB resident each, as they stream their files.
static bool bench_archive_memory()
{
    const std::string world = SB_WORLD;
    std::string d = fresh_dir();
    run({SB_PROGRAM}, d);
    {
        std::ofstream players(d + "/PLAYERS.DAT", std::ios::binary | std::ios::trunc);
        std::ofstream list(d + "/MAP.LST", std::ios::binary | std::ios::trunc);
        std::string block(1 << 16, 'p'), lines;
        while (lines.size() < block.size())
            lines += "A Town Of The Plains\r\n";
        lines.resize(block.size());
        for (int i = 0; i < 256; i++) {
            players << block;
            list << lines;
        }
    }
    const long budget = 8192;
    std::printf(
        "\nsnapshot, restore and diff of a world with a 16 MiB PLAYERS.DAT and a 16 MiB MAP.LST, peak "
        "resident (budget %ld KiB):\n",
        budget);
    bool ok = true;
    auto report = [&](const char *name, long kib) {
        bool over = kib < 0 || kib > budget;
        std::printf("  %-22s %6ld KiB%s\n", name, kib, over ? "  OVER BUDGET" : "");
        ok &= !over;
    };
    report("snapshot", spawned_peak_kib({world, "snapshot"}, d));
    std::string archive;
    if (FILE *f = popen(("ls '" + d + "/snapshots'").c_str(), "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, f))
            archive = "snapshots/" + std::string(line).substr(0, std::string(line).find('\n'));
        pclose(f);
    }
    report("snapshot (the same)", spawned_peak_kib({world, "snapshot"}, d));
    report("diff DIR ARCHIVE", spawned_peak_kib({world, "diff", ".", archive}, d));
    report("diff ARCHIVE ARCHIVE", spawned_peak_kib({world, "diff", archive, archive}, d));
    touch_players(d, 0);
    report("restore", spawned_peak_kib({world, "restore", archive}, d));
    remove_dir(d);
    return ok;
}

// The three above, on a game directory that one run of the init leaves.
static bool bench_world_peers(int rounds)
{
    // The reset finds sagebrush-init beside itself or on the PATH: the build's is on it.
    std::string program = SB_PROGRAM;
    const char *path = std::getenv("PATH");
    setenv("PATH", (program.substr(0, program.rfind('/')) + ":" + (path ? path : "")).c_str(), 1);
    std::string d = fresh_dir();
    run({SB_PROGRAM}, d);
    bool ok = bench_world_startup(d, rounds);
    ok &= bench_fleet(d, std::max(3, rounds / 20));
    ok &= bench_reset(d, std::max(10, rounds / 4));
    ok &= bench_archives(d, std::max(10, rounds / 4));
    remove_dir(d);
    return ok;
}

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const Budget budget = budget_of_environment(); // before the runs: a bad figure fails at once
    const double floor_budget = budget_figure("SB_BENCH_FLOOR_RATIO", 1.10);
    // "floor", "count" or "archives" after the rounds: the init against its floor alone, lint
    // against wc -l alone, or snapshot and restore against tar and their memory alone.
    const double count_budget = budget_figure("SB_BENCH_COUNT_RATIO", 3.0);
    if (argc > 2 && std::string(argv[2]) == "floor")
        return bench_init_floor(rounds, floor_budget) ? 0 : 1;
    if (argc > 2 && std::string(argv[2]) == "count")
        return bench_list_count(std::max(5, rounds / 10), count_budget) ? 0 : 1;
    if (argc > 2 && std::string(argv[2]) == "archives") {
        std::string d = fresh_dir();
        run({SB_PROGRAM}, d);
        // Both run, whatever the first tells.
        const bool memory = bench_archive_memory();
        const bool ok = bench_archives(d, rounds) && memory;
        remove_dir(d);
        return ok ? 0 : 1;
    }
    const bool hostile_ok = bench_world_hostile(std::max(3, rounds / 20));
    // While this process is small, as the hostile inputs are.
    const bool memory_ok = bench_archive_memory();
    const std::string program = SB_PROGRAM;
    std::vector<double> prog_ms, true_ms, ratios;
    long peak_kb = 0;
    // One run of each first, so that neither pays for a cold page cache in the figures.
    {
        std::string d = fresh_dir();
        run({program}, d);
        run({"/bin/true"}, d);
        remove_dir(d);
    }
    for (int i = 0; i < rounds; i++) {
        std::string d = fresh_dir();
        Run p = run({program}, d);
        Run t = run({"/bin/true"}, d);
        remove_dir(d);
        if (!WIFEXITED(p.status) || WEXITSTATUS(p.status) != 0) {
            std::fprintf(stderr, "the program did not exit 0 (status %d)\n", p.status);
            return 1;
        }
        prog_ms.push_back(p.ms);
        true_ms.push_back(t.ms);
        ratios.push_back(p.ms / t.ms);
        peak_kb = std::max(peak_kb, p.maxrss_kb);
    }
    std::printf("rounds: %d\n", rounds);
    std::printf("median wall time: %.3f ms (/bin/true: %.3f ms)\n", median(prog_ms), median(true_ms));
    std::printf("median ratio to /bin/true, pair by pair: %.2f\n", median(ratios));
    std::printf("peak resident memory: %ld KiB\n", peak_kb);
    Traced t = trace(program);
    bench_world(rounds);
    const bool peers_ok = bench_world_peers(rounds);
    const bool floor_ok =
        bench_init_floor(rounds, floor_budget) && bench_list_count(std::max(5, rounds / 10), count_budget);
    const bool ok = within_budget(budget, median(ratios), peak_kb, t) && peers_ok && floor_ok;
    if (!hostile_ok)
        std::printf("sagebrush-world on hostile input: over budget\n");
    if (!memory_ok)
        std::printf("snapshot, restore and diff of the largest world: over budget\n");
    return ok && hostile_ok && memory_ok ? 0 : 1;
}
