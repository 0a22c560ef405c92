// Forks the test program to run the product's own code to its end, capturing the
// child's standard output and, through an exit handler, the platform's call log.
#include "tests/support/childrun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

int log_fd = -1;

void write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// In the child, at exit: the log, entry by entry, down the pipe.
void send_log()
{
    for (size_t i = 0; i < hook_log_size(); i++)
        write_all(log_fd, reinterpret_cast<const char *>(&hook_log_at(i)), sizeof(HookCall));
}

[[noreturn]] void child(int out_fd, const std::string &dir, const std::function<void()> &body)
{
    dup2(out_fd, STDOUT_FILENO);
    close(out_fd);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    close(in);
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    hook_reset();
    atexit(send_log);
    body();
    std::exit(0);
}

} // namespace

ChildRun run_in_child(const std::string &dir, const std::function<void()> &body, int timeout_ms)
{
    ChildRun r;
    int out[2], log[2];
    if (pipe(out) != 0 || pipe(log) != 0)
        return r;
    // Whatever the test program has buffered must not come out of the child too.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        close(out[0]);
        close(log[0]);
        log_fd = log[1];
        child(out[1], dir, body);
    }
    close(out[1]);
    close(log[1]);

    // Both pipes are read as they fill: a long log would otherwise stop the child.
    std::string log_bytes;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {log[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &log_bytes};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int open_fds = 2;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    for (pollfd &p : fds)
        if (p.fd >= 0)
            close(p.fd);

    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.term_signal = WTERMSIG(status);

    for (size_t at = 0; at + sizeof(HookCall) <= log_bytes.size(); at += sizeof(HookCall)) {
        HookCall c;
        memcpy(&c, log_bytes.data() + at, sizeof c);
        r.calls.push_back(c);
    }
    return r;
}
