// The init against its floor: each Y run paired with one of the least static C program
// that writes the same files (peer_init.c), in a fresh game directory and in one whose
// files a run has kept, as the median of the pair-by-pair ratios; and the system calls
// of each under strace. Timed fork to wait, in microseconds.
#include "floor.h"

#include "common.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// One run on a Y answer from a pipe, the screen to /dev/null: microseconds, fork to wait.
double run_us(const char *program, const std::string &dir)
{
    Run r = run({program}, dir);
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
        std::fprintf(stderr, "%s did not exit 0 (status %d)\n", program, r.status);
        std::exit(1);
    }
    return r.ms * 1000;
}

int syscalls(const char *program, bool kept)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        return -1;
    std::string d = fresh_dir();
    if (kept)
        run_us(program, d);
    std::string log = d + ".strace";
    std::string cmd =
        "cd '" + d + "' && printf y | strace -qq -f -o '" + log + "' '" + program + "' >/dev/null 2>&1";
    int n = -1;
    if (std::system(cmd.c_str()) == 0) {
        n = 0;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            n += line.find('(') != std::string::npos;
    }
    std::remove(log.c_str());
    remove_dir(d);
    return n;
}

struct Pairs {
    double init_us, peer_us, ratio;
};

// Pairs of runs, the order within each pair alternating so that neither always goes
// first; fresh: each run in a new directory, else each in its own directory of kept files.
Pairs pairs(int rounds, bool fresh)
{
    std::vector<double> a, b, r;
    std::string da = fresh_dir(), db = fresh_dir();
    run_us(SB_PROGRAM, da); // the page cache warm, and the files kept for a kept run
    run_us(SB_PEER_INIT, db);
    for (int i = 0; i < rounds; i++) {
        if (fresh) {
            remove_dir(da);
            remove_dir(db);
            da = fresh_dir();
            db = fresh_dir();
        }
        double x, y;
        if (i % 2) {
            y = run_us(SB_PEER_INIT, db);
            x = run_us(SB_PROGRAM, da);
        } else {
            x = run_us(SB_PROGRAM, da);
            y = run_us(SB_PEER_INIT, db);
        }
        a.push_back(x);
        b.push_back(y);
        r.push_back(x / y);
    }
    remove_dir(da);
    remove_dir(db);
    return {median(a), median(b), median(r)};
}

} // namespace

bool bench_init_floor(int rounds, double budget)
{
    std::printf("\nsagebrush-init against the least static C program writing the same files "
                "(%d pairs, medians; budget: ratio at most %.2f):\n",
                rounds, budget);
    bool ok = true;
    for (bool fresh : {true, false}) {
        Pairs p = pairs(rounds, fresh);
        int ours = syscalls(SB_PROGRAM, !fresh), peer = syscalls(SB_PEER_INIT, !fresh);
        std::printf("  %-16s %7.0f us against %7.0f us: ratio %.2f; system calls %d against %d%s\n",
                    fresh ? "fresh directory" : "kept files", p.init_us, p.peer_us, p.ratio, ours, peer,
                    p.ratio > budget ? "  OVER BUDGET" : "");
        ok = ok && p.ratio <= budget;
    }
    return ok;
}
