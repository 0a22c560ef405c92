// Runs the real program for the end-to-end tests: in a fresh 80 x 25 pseudo-terminal
// whose modes are compared before and after, or behind a pipe.
#include "tests/support/proc.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#ifndef SB_PROGRAM
#define SB_PROGRAM "sagebrush-init"
#endif

namespace
{

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A child that dies of SIGPIPE is the program's business; the runner must not.
void ignore_sigpipe()
{
    static bool done = false;
    if (!done) {
        signal(SIGPIPE, SIG_IGN);
        done = true;
    }
}

struct ChildEnv {
    std::vector<std::string> strs;
    std::vector<char *> ptrs;
};

void build_env(const ProcOptions &o, ChildEnv &e)
{
    // A terminal of the 16 SGR colours unless the test names its own.
    bool term_given = false;
    for (const auto &s : o.env)
        term_given = term_given || s.starts_with("TERM=");
    if (!term_given)
        e.strs.push_back("TERM=xterm");
    for (const auto &s : o.env)
        e.strs.push_back(s);
    if (!o.preload.empty())
        e.strs.push_back("LD_PRELOAD=" + o.preload);
    // A sanitizer build of the program reads its settings from these.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = getenv(name))
            e.strs.push_back(std::string(name) + "=" + v);
    for (auto &s : e.strs)
        e.ptrs.push_back(s.data());
    e.ptrs.push_back(nullptr);
}

// In the child, after its standard descriptors are in place: never returns.
[[noreturn]] void exec_child(const ProcOptions &o, ChildEnv &e)
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only 0, 1 and 2 go with it, so a descriptor limit means what it says.
    close_range(3, ~0U, 0);
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0)
        _exit(126);
    if (o.nofile >= 0) {
        struct rlimit rl = {static_cast<rlim_t>(o.nofile), static_cast<rlim_t>(o.nofile)};
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (o.fsize >= 0) {
        struct rlimit rl = {static_cast<rlim_t>(o.fsize), static_cast<rlim_t>(o.fsize)};
        setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (o.no_core) {
        struct rlimit rl = {0, 0};
        setrlimit(RLIMIT_CORE, &rl);
    }
    if (o.uid >= 0) {
        gid_t gid = static_cast<gid_t>(o.uid);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(static_cast<uid_t>(o.uid)) != 0)
            _exit(125);
    }
    // The shipped program is static, and a static program cannot take a preloaded
    // library: its dynamically linked twin runs instead.
    std::string prog = !o.program.empty()  ? o.program
                       : o.preload.empty() ? std::string(SB_PROGRAM)
                                           : std::string(SB_PROGRAM_DYN);
    std::vector<std::string> args = o.args;
    std::vector<char *> argv = {prog.data()};
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(prog.c_str(), argv.data(), e.ptrs.data());
    _exit(127);
}

// Takes what fd has now; false once it is at its end (the writers have all gone).
bool read_some(int fd, std::string &out)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0;
    }
}

// The resources of the child last reaped.
struct rusage reaped_usage;

bool reap(pid_t pid, int *status, int flags)
{
    return wait4(pid, status, flags, &reaped_usage) == pid;
}

void record_status(int status, ProcResult &r)
{
    r.cpu_seconds = static_cast<double>(reaped_usage.ru_utime.tv_sec + reaped_usage.ru_stime.tv_sec) +
                    static_cast<double>(reaped_usage.ru_utime.tv_usec + reaped_usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.term_signal = WTERMSIG(status);
}

bool same_modes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// An output of the child that the runner reads: fd becomes -1 at its end, so that a
// closed pipe does not spin the loop.
struct Stream {
    int fd;
    std::string *into;
};
using Streams = std::vector<Stream>;

// Reads the streams (non-blocking) for up to wait_ms; true once the child has exited.
bool pump(Streams &streams, pid_t pid, int wait_ms, int *status)
{
    std::vector<struct pollfd> p;
    for (const Stream &s : streams)
        if (s.fd >= 0)
            p.push_back({s.fd, POLLIN, 0});
    if (!p.empty()) {
        if (poll(p.data(), p.size(), wait_ms) > 0) {
            for (Stream &s : streams)
                for (const struct pollfd &q : p)
                    if (q.fd == s.fd && q.revents && !read_some(s.fd, *s.into))
                        s.fd = -1;
        }
    } else if (wait_ms > 0) {
        usleep(static_cast<useconds_t>(wait_ms) * 1000);
    }
    return reap(pid, status, WNOHANG);
}

// Reads until the child exits or the time is up; then whatever it left behind.
void finish(Streams &streams, pid_t pid, Clock::time_point start, int timeout_ms, bool exited, int status,
            ProcResult &r)
{
    while (!exited) {
        if (ms_since(start) > timeout_ms) {
            kill(pid, SIGKILL);
            reap(pid, &status, 0);
            r.timed_out = true;
            exited = true;
            break;
        }
        exited = pump(streams, pid, 10, &status);
    }
    for (Stream &s : streams)
        if (s.fd >= 0)
            read_some(s.fd, *s.into);
    record_status(status, r);
}

} // namespace

bool sits_stopped(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(')'); // the name may hold anything, even a blank
    return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'T';
}

bool sits_in(pid_t pid, long nr)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long got = -1;
    return f >> got && got == nr;
}

bool sits_reading(pid_t pid, const std::string &path)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream f(proc + "/syscall");
    long nr = -1;
    std::string fd_hex;
    if (!(f >> nr >> fd_hex) || nr != SYS_read)
        return false;
    char target[4096];
    std::string link = proc + "/fd/" + std::to_string(std::stol(fd_hex, nullptr, 16));
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    char want[4096];
    return n > 0 && realpath(path.c_str(), want) != nullptr &&
           std::string(target, static_cast<size_t>(n)) == want;
}

bool blocked_in(pid_t id, long nr)
{
    std::string path = "/proc/" + std::to_string(id) + "/syscall";
    for (int i = 0; i < 500; i++) {
        std::ifstream f(path);
        long got = -1;
        if (f >> got && got == nr)
            return true;
        usleep(10 * 1000);
    }
    return false;
}

// The pty is opened here rather than by forkpty so that its modes can be read before
// the child runs, and the parent keeps the slave side open: the modes stay readable
// after the child has gone (the last close of a pty slave resets them).
ProcResult run_pty(const ProcOptions &o, const std::vector<ProcStep> &steps)
{
    ignore_sigpipe();
    ProcResult r;
    ChildEnv env;
    build_env(o, env);

    int master = -1, slave = -1;
    struct winsize ws = {static_cast<unsigned short>(o.rows), static_cast<unsigned short>(o.cols), 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        return r;
    struct termios before, after;
    tcgetattr(slave, &before);
    bool held = !o.typed_while_held.empty();
    if (held)
        tcflow(slave, TCOOFF);
    // Type-ahead from before the start: the line discipline holds it (and echoes it).
    if (!o.typed_first.empty() && write(master, o.typed_first.data(), o.typed_first.size()) !=
                                      static_cast<ssize_t>(o.typed_first.size()))
        return r;

    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        if (login_tty(slave) != 0)
            _exit(125);
        exec_child(o, env);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    Clock::time_point start = Clock::now();
    int status = 0;
    bool exited = false;
    Streams rd = {{master, &r.out}};

    // Keys typed before the program has taken the terminal would be echoed by the
    // line discipline and Ctrl-C would be a plain SIGINT: wait until it is raw.
    while (!exited && ms_since(start) < 5000) {
        struct termios now;
        if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON))
            break;
        exited = pump(rd, pid, 2, &status);
    }

    if (held) {
        // Raw by now, so past the take-over; its first screen write waits on the held
        // output, short of the question.
        if (!exited)
            blocked_in(pid, SYS_write);
        size_t done = 0;
        while (!exited && done < o.typed_while_held.size()) {
            ssize_t w = write(master, o.typed_while_held.data() + done, o.typed_while_held.size() - done);
            if (w > 0)
                done += static_cast<size_t>(w);
            else
                exited = pump(rd, pid, 5, &status);
        }
        tcflow(slave, TCOON);
    }

    // A busy machine may start the program late: delays alone would then act before
    // the program is where the steps mean to find it.
    while (!exited && !o.wait_for.empty() && r.out.find(o.wait_for) == std::string::npos &&
           ms_since(start) < o.timeout_ms)
        exited = pump(rd, pid, 5, &status);

    size_t seen = 0; // the output up to here was matched by earlier steps' waits
    for (const ProcStep &s : steps) {
        Clock::time_point t = Clock::now();
        size_t found = std::string::npos;
        while (!exited && !s.wait_for.empty() &&
               (found = r.out.find(s.wait_for, seen)) == std::string::npos && ms_since(t) < o.timeout_ms)
            exited = pump(rd, pid, 5, &status);
        if (exited || (!s.wait_for.empty() && found == std::string::npos))
            break;
        if (!s.wait_for.empty())
            seen = found + s.wait_for.size();
        // Asked once a look: a condition may act, as one that sends a signal does.
        bool holds = !s.until;
        while (!exited && !holds && !(holds = s.until(pid)) && ms_since(t) < o.timeout_ms)
            exited = pump(rd, pid, 2, &status);
        if (exited || !holds)
            break;
        auto raw = [&] {
            struct termios now;
            return tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON) && !sits_stopped(pid);
        };
        while (!exited && s.when_raw && !raw() && ms_since(t) < o.timeout_ms)
            exited = pump(rd, pid, 2, &status);
        if (exited || (s.when_raw && !raw()))
            break;
        if (s.shell_modes)
            tcsetattr(slave, TCSANOW, &before);
        t = Clock::now();
        while (!exited && ms_since(t) < s.delay_ms)
            exited = pump(rd, pid, 5, &status);
        if (exited)
            break;
        int queued = 0;
        while (!exited && s.after_read && ioctl(slave, TIOCINQ, &queued) == 0 && queued > 0 &&
               ms_since(t) < o.timeout_ms)
            exited = pump(rd, pid, 1, &status);
        if (exited)
            break;
        if (s.signal) {
            kill(pid, s.signal);
        } else {
            size_t done = 0;
            while (done < s.keys.size() && !exited) {
                ssize_t w = write(master, s.keys.data() + done, s.keys.size() - done);
                if (w > 0)
                    done += static_cast<size_t>(w);
                else
                    exited = pump(rd, pid, 5, &status);
            }
        }
        // What the test goes on to do may end the run: first let the terminal take the
        // keys in, in the modes the program has now, rather than in those it puts back.
        t = Clock::now();
        while (!exited && s.then && !s.keys.empty() && ioctl(slave, TIOCINQ, &queued) == 0 &&
               static_cast<size_t>(queued) < s.keys.size() && ms_since(t) < 1000)
            exited = pump(rd, pid, 1, &status);
        if (!exited)
            r.steps_taken++;
        if (s.then)
            s.then();
    }
    finish(rd, pid, start, o.timeout_ms, exited, status, r);

    if (tcgetattr(slave, &after) == 0)
        r.termios_same = same_modes(before, after);
    else
        r.termios_same = false;
    // What was typed and never read: the next reader of the terminal gets it.
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    read_some(slave, r.typeahead);
    close(master);
    close(slave);
    return r;
}

ProcResult run_pipe(const ProcOptions &o, const std::string &input)
{
    ignore_sigpipe();
    ProcResult r;
    ChildEnv env;
    build_env(o, env);

    int in[2], out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0)
        return r;
    if (pipe2(out, O_CLOEXEC) != 0 || (o.stderr_apart && pipe2(err, O_CLOEXEC) != 0)) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0)
                close(fd);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(o.stderr_apart ? err[1] : out[1], STDERR_FILENO);
        exec_child(o, env);
    }
    close(in[0]);
    close(out[1]);
    Streams rd = {{out[0], &r.out}};
    if (o.stderr_apart) {
        close(err[1]);
        rd.push_back({err[0], &r.err});
    }
    for (const Stream &s : rd)
        fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);

    Clock::time_point start = Clock::now();
    int status = 0;
    bool exited = false;
    // Written a piece at a time while reading, so a large input cannot jam both pipes.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    size_t done = 0;
    while (done < input.size() && !exited && ms_since(start) < o.timeout_ms) {
        ssize_t w = write(in[1], input.data() + done, input.size() - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else if (w < 0 && errno == EPIPE)
            break;
        else
            exited = pump(rd, pid, 5, &status);
    }
    close(in[1]);
    finish(rd, pid, start, o.timeout_ms, exited, status, r);
    close(out[0]);
    if (o.stderr_apart)
        close(err[0]);
    return r;
}
