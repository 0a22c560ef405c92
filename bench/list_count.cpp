// Lint of long town lists against a line count of the same file (wc -l): past line 600
// lint only counts lines, so it should cost little more. Pairs of runs, the median of
// the pair-by-pair ratios, timed fork to wait.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "floor.h"

namespace
{

double run_us(const std::vector<std::string> &argv)
{
    return run(argv).ms * 1000;
}

} // namespace

bool bench_list_count(int rounds, double budget)
{
    std::ifstream in(std::string(SB_SOURCE_DIR) + "/demo/MAP.LST", std::ios::binary);
    std::stringstream demo;
    demo << in.rdbuf();
    char tmpl[] = "/tmp/sb-count-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string file = dir + "/BIG.LST";
    std::printf("\nsagebrush-world lint of long lists against wc -l of the same file (%d pairs, medians; "
                "budget: ratio at most %.2f):\n",
                rounds, budget);
    bool ok = true;
    for (int times : {1000, 10000}) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < times; i++)
                out << demo.str();
        }
        std::vector<double> a, b, r;
        run_us({SB_WORLD, "lint", file});
        for (int i = 0; i < rounds; i++) {
            double x = run_us({SB_WORLD, "lint", file});
            double y = run_us({"wc", "-l", file});
            a.push_back(x);
            b.push_back(y);
            r.push_back(x / y);
        }
        double ratio = median(r);
        std::printf("  %5.1f MB: %8.0f us against %8.0f us: ratio %.2f%s\n",
                    static_cast<double>(demo.str().size()) * times / 1e6, median(a), median(b), ratio,
                    ratio > budget ? "  OVER BUDGET" : "");
        ok = ok && ratio <= budget;
    }
    std::remove(file.c_str());
    rmdir(dir.c_str());
    return ok;
}
