// sagebrush-init as the reset's child. The answer is written into its input pipe
// before it starts, and the output pipe is read to its end before it is waited for.
#include "world/initchild.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "world/host.h"
#include "world/snapshot.h"

extern char **environ;

namespace
{

// What the log keeps of the output; the rest is read and dropped, so that the child
// never waits on a full pipe.
constexpr size_t OUTPUT_MAX = size_t{64} << 10;

std::string errno_says(int e)
{
    return std::strerror(e);
}

void close_or_tell(int fd, std::string &trouble, const char *what)
{
    if (world_ops.close(fd) != 0 && trouble.empty())
        trouble = std::string(what) + ": " + errno_says(errno);
}

} // namespace

void run_child(Child &c, const std::string &init, const std::string &dir)
{
    // The child's working directory, by a descriptor: what it names cannot change
    // between here and the child.
    int dirfd = open_dir(dir);
    if (dirfd < 0) {
        c.cannot_start = dir + ": " + errno_says(errno);
        return;
    }
    int in[2], out[2];
    if (world_ops.pipe2(in, O_CLOEXEC) != 0) {
        c.cannot_start = errno_says(errno);
        close_or_tell(dirfd, c.cannot_start, "");
        return;
    }
    if (world_ops.pipe2(out, O_CLOEXEC) != 0) {
        c.cannot_start = errno_says(errno);
        close_or_tell(in[0], c.cannot_start, "");
        close_or_tell(in[1], c.cannot_start, "");
        close_or_tell(dirfd, c.cannot_start, "");
        return;
    }
    // The answer waits in the pipe; its end, once read, is the end of the input.
    if (!host_write_all(in[1], "y", 1))
        c.cannot_start = "the answer cannot be given: " + errno_says(errno);
    close_or_tell(in[1], c.cannot_start, "the answer cannot be given");
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored here (a size limit is told as a failed write), not in the child.
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGPIPE);
    int err = posix_spawn_file_actions_init(&fa);
    bool have_fa = err == 0;
    if (err == 0)
        err = posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    if (err == 0)
        err = posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    if (err == 0)
        err = posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
    if (err == 0)
        err = posix_spawn_file_actions_addfchdir_np(&fa, dirfd);
    int attr_err = posix_spawnattr_init(&attr);
    if (err == 0)
        err = attr_err;
    if (err == 0)
        err = posix_spawnattr_setsigmask(&attr, &none);
    if (err == 0)
        err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (err == 0)
        err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    std::string program = init;
    char *argv[] = {program.data(), nullptr};
    if (err == 0 && c.cannot_start.empty())
        err = world_ops.posix_spawn(&pid, program.c_str(), &fa, &attr, argv, environ);
    if (err != 0 && c.cannot_start.empty())
        c.cannot_start = errno_says(err);
    if (have_fa)
        posix_spawn_file_actions_destroy(&fa);
    if (attr_err == 0)
        posix_spawnattr_destroy(&attr);
    // The child holds its own copies; the output's end is seen once its are closed.
    std::string &told = c.cannot_start.empty() ? c.trouble : c.cannot_start;
    close_or_tell(dirfd, told, "the directory cannot be closed");
    close_or_tell(in[0], told, "its input cannot be closed");
    close_or_tell(out[1], told, "its output cannot be closed");
    if (!c.cannot_start.empty()) {
        close_or_tell(out[0], c.cannot_start, "");
        return;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = host_read(out[0], buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (c.trouble.empty())
                c.trouble = "its output cannot be read: " + errno_says(errno);
            break;
        }
        c.output.append(buf,
                        std::min(static_cast<size_t>(n), OUTPUT_MAX - std::min(OUTPUT_MAX, c.output.size())));
    }
    // Waited for before its output is closed: a child still writing would be killed
    // by the closed pipe half way through the world.
    pid_t got;
    do
        got = world_ops.waitpid(pid, &c.status, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0 && c.trouble.empty())
        c.trouble = "its end cannot be learnt: " + errno_says(errno);
    close_or_tell(out[0], c.trouble, "its output cannot be closed");
}

std::vector<std::string> output_lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::string line;
    for (char ch : out) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (ch != '\r') {
            line += ch;
        }
    }
    lines.push_back(line);
    return lines;
}
