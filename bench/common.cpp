// The benchmark's shared parts (common.h).
#include "common.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

// Sets up and measures benchmark runs: a caller makes a scratch directory, passes it to run as
// often as needed and removes it at the end. A child that fails still yields a time, and only the
// returned status tells.
std::string fresh_dir()
{
    char tmpl[] = "/tmp/sb-bench-XXXXXX";
    std::string d = mkdtemp(tmpl);
    std::ifstream in(std::string(SB_SOURCE_DIR) + "/demo/MAP.LST", std::ios::binary);
    std::ofstream out(d + "/MAP.LST", std::ios::binary);
    out << in.rdbuf();
    return d;
}

void remove_dir(const std::string &d)
{
    std::string cmd = "rm -rf '" + d + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", d.c_str());
}

Run run(const std::vector<std::string> &argv, const std::string &dir)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    if (write(fds[1], "y", 1) != 1)
        std::exit(1);
    // Closed before the fork, so no copy of the write end survives and the child meets end of
    // input after the one byte.
    close(fds[1]);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        std::vector<char *> a;
        for (const auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    close(fds[0]);
    int status = 0;
    rusage ru{};
    // wait4 gives this child's own peak memory; getrusage would give the largest of all children
    // waited for so far.
    wait4(pid, &status, 0, &ru);
    auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), ru.ru_maxrss, status};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    // Needs at least one value; 1, 2, 4, 10 give (2 + 4) / 2 = 3.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
