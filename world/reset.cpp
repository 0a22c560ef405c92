// The reset, in one process: lint, snapshot, the snapshot read back and compared with
// the world, sagebrush-init as a child answered Y, check. The directory is made
// absolute once and only that is used; sagebrush-init runs in it through a descriptor
// of it, found by its full path. Each step writes one line that starts with the UTC
// time, and what it has to tell under it, every byte of it escaped for a terminal; to
// the journal, each line starts with its priority instead. Started as root, it runs
// as the owner of the game directory.
#include "world/reset.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/gamefiles.h"
#include "world/diff.h"
#include "world/findings.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/initchild.h"
#include "world/jsontext.h"
#include "world/restore.h"
#include "world/snapshot.h"
#include "world/termtext.h"
#include "world/townlist.h"
#include "world/world.h"

namespace
{

constexpr std::string_view INIT_NAME = "sagebrush-init";

// ---- the log ---------------------------------------------------------------------------

// Priorities as the journal reads them from a line's "<N>".
constexpr int PRIO_ERR = 3, PRIO_WARNING = 4, PRIO_INFO = 6;

// A line told under a step, and how much it matters when the step itself went well;
// under a failed step every line is an error.
struct Said {
    std::string text;
    int prio = PRIO_INFO;
    Said(std::string t, int p = PRIO_INFO) : text(std::move(t)), prio(p) {}
};

std::vector<Said> said(const std::vector<std::string> &lines, int prio = PRIO_INFO)
{
    std::vector<Said> out;
    for (const std::string &l : lines)
        out.emplace_back(l, prio);
    return out;
}

struct Step {
    std::string step, at, text;
    bool ok = false;
    std::vector<std::string> messages;
};

// One reset's log: printed as it goes, or kept for the one JSON document.
bool as_json;
std::vector<Step> steps;
std::string archive; // the snapshot made, once it is proved
std::vector<std::string> removed;
bool log_lost;         // standard output refused a line: the reset has no record
bool dry;              // a dry run: it said what it would do, and did nothing
std::string prog_word; // the program's name in messages
bool to_journal;       // standard output is the journal, which dates each line itself

std::string utc_now()
{
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Whether standard output is the stream that the journal named for this process:
// the device and inode of JOURNAL_STREAM ("DEV:INODE") are those of descriptor 1.
// A stream handed on to a child's child, or a descriptor moved elsewhere, is not; nor
// is one that cannot be looked at, whose dated lines the journal takes all the same.
bool output_is_journal()
{
    const char *env = std::getenv("JOURNAL_STREAM");
    if (env == nullptr)
        return false;
    unsigned long long dev = 0, ino = 0;
    char end = 0;
    if (std::sscanf(env, "%llu:%llu%c", &dev, &ino, &end) != 2)
        return false;
    struct stat st;
    return world_ops.fstat(STDOUT_FILENO, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// A step's dated line and its messages under it, each dated too; to the journal, each
// with its priority and no date. Everything is escaped here, once: names from the
// command line and the directory included.
void step(const char *name, bool ok, const std::string &text, const std::vector<Said> &messages = {})
{
    Step s{name, utc_now(), term_safe(text), ok, {}};
    std::vector<int> prios;
    for (const Said &m : messages)
        if (!m.text.empty()) {
            s.messages.push_back(term_safe(m.text));
            prios.push_back(ok ? m.prio : PRIO_ERR);
        }
    if (!as_json) {
        auto head = [&](int prio) { return to_journal ? "<" + std::to_string(prio) + ">" : s.at + " "; };
        std::cout << head(ok ? PRIO_INFO : PRIO_ERR) << s.step << ": " << s.text << "\n";
        for (size_t i = 0; i < s.messages.size(); i++)
            std::cout << head(prios[i]) << "  " << s.messages[i] << "\n";
        std::cout.flush(); // a log of a reset that is killed holds the steps done
    }
    log_lost |= !std::cout;
    steps.push_back(std::move(s));
}

int finish(const std::string &dir, int rc)
{
    if (as_json) {
        nlohmann::json j{{"command", "reset"}};
        put_name(j, "dir", dir);
        if (archive.empty())
            j["archive"] = nullptr;
        else
            put_name(j, "archive", archive);
        nlohmann::json rm = nlohmann::json::array();
        for (const std::string &r : removed)
            rm.push_back(term_safe(r));
        j["removed"] = rm;
        nlohmann::json sj = nlohmann::json::array();
        for (const Step &s : steps)
            sj.push_back(
                {{"step", s.step}, {"at", s.at}, {"ok", s.ok}, {"text", s.text}, {"messages", s.messages}});
        j["steps"] = sj;
        j["exit"] = rc;
        j["dry_run"] = dry;
        std::cout << json_text(j) << "\n";
    }
    dry = false;
    std::cout.flush();
    log_lost |= !std::cout;
    if (log_lost && rc == RESET_DONE) {
        std::cerr << prog_word << ": the log cannot be written: the world was reset; see " << term_safe(dir)
                  << "\n";
        return RESET_USAGE;
    }
    return rc;
}

// A reset whose log cannot be written stops before it resets: the operator would
// have no record of it, nor of its snapshot.
bool log_kept()
{
    if (!log_lost)
        return true;
    std::cerr << prog_word << ": the log cannot be written: nothing reset\n";
    return false;
}

std::string errno_says(int e)
{
    return std::strerror(e);
}

// ---- the directory and the program -----------------------------------------------------

// path made absolute against cwd: empty and "." parts dropped, ".." kept, since a
// link may stand before it.
std::string absolute(const std::string &path, const std::string &cwd)
{
    std::string whole = path[0] == '/' ? path : cwd + "/" + path, out;
    size_t at = 0;
    while (at <= whole.size()) {
        size_t end = whole.find('/', at);
        if (end == std::string::npos)
            end = whole.size();
        std::string part = whole.substr(at, end - at);
        if (!part.empty() && part != ".")
            out += "/" + part;
        at = end + 1;
    }
    return out.empty() ? "/" : out;
}

bool working_dir(std::string &cwd)
{
    char buf[PATH_MAX];
    if (world_ops.getcwd(buf, sizeof buf) == nullptr)
        return false;
    cwd = buf;
    return true;
}

bool runnable(const std::string &path)
{
    struct stat st;
    return world_ops.fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & 0111) != 0;
}

// sagebrush-init beside the program that runs (the file itself, not the name it was
// started by), else the first on the PATH; "" when there is none. Relative PATH
// entries are taken from the working directory, and passed over when it is not known.
std::string find_init(std::string cwd)
{
    char self[PATH_MAX];
    ssize_t n = world_ops.readlink("/proc/self/exe", self, sizeof self);
    if (n > 0 && static_cast<size_t>(n) < sizeof self) {
        std::string here(self, static_cast<size_t>(n));
        std::string beside = here.substr(0, here.rfind('/') + 1) + std::string(INIT_NAME);
        if (runnable(beside))
            return beside;
    }
    const char *env = std::getenv("PATH");
    std::string path = env != nullptr ? env : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find(':', at);
        if (end == std::string::npos)
            end = path.size();
        std::string entry = path.substr(at, end - at);
        at = end + 1;
        if (entry.empty() || entry[0] != '/') {
            if (cwd.empty() && !working_dir(cwd))
                continue;
            entry = entry.empty() ? cwd : absolute(entry, cwd);
        }
        std::string candidate = path_in(entry, INIT_NAME);
        if (runnable(candidate))
            return candidate;
    }
    return "";
}

// Started as root, the reset becomes the owner of the game directory, group and then
// user, before it writes anything: what it makes is then the game's own, and a later
// run as the game's user finds it all writable. Its only group is the directory's,
// since the user's others are not known without a user database. A directory of
// root's own is reset as root. "" when the change is made or not wanted, else what
// was refused.
std::string become_owner(const struct stat &st, std::string &as)
{
    if (world_ops.geteuid() != 0 || st.st_uid == 0)
        return "";
    const gid_t gid = st.st_gid;
    const std::string who = "user " + std::to_string(st.st_uid) + " and group " + std::to_string(gid);
    const char *refused = world_ops.setgroups(1, &gid) != 0  ? "setgroups"
                          : world_ops.setgid(gid) != 0       ? "setgid"
                          : world_ops.setuid(st.st_uid) != 0 ? "setuid"
                                                             : nullptr;
    if (refused != nullptr)
        return "cannot run as " + who + ", the owner of the directory: " + refused + ": " + errno_says(errno);
    as = ", as " + who + ", its owner";
    return "";
}

// ---- the steps -------------------------------------------------------------------------

// A world that a restore left half old and half new is neither the one to snapshot nor
// the one to reset: the restore is to be run again first.
int restore_step(const std::string &dir)
{
    std::string cut = cut_restore(dir);
    if (cut.empty())
        return RESET_DONE;
    step("restore", false, "FAILED, no reset: " + cut);
    return RESET_SNAPSHOT;
}

int lint_step(const std::string &dir)
{
    const char *failed = "FAILED, no reset: the town list cannot be read";
    int dir_err = 0;
    std::string path = find_game_file(dir, MAP_LST_NAME, &dir_err);
    if (dir_err != 0) {
        step("lint", false, failed, {dir + ": cannot be listed: " + errno_says(dir_err)});
        return RESET_LIST;
    }
    // Named as found in the directory, as sagebrush-init finds it.
    std::string name = path.substr(path.rfind('/') + 1);
    HostFile hf;
    TownList tl;
    int fd = open_host_file(path, hf);
    if (fd >= 0) {
        int err = read_town_list_fd(tl, fd, name, shell_quoted(name));
        if (world_ops.close(fd) != 0 && err == 0)
            err = errno;
        if (err != 0) {
            hf.state = FILE_UNREADABLE;
            hf.err = err;
        }
    }
    if (fd < 0 || hf.state != FILE_READ) {
        step("lint", false, failed, {name + ": " + file_state_text(hf)});
        return RESET_LIST;
    }
    std::vector<Said> lines;
    for (const Finding &f : tl.findings)
        lines.emplace_back(finding_line(f, false),
                           finding_severity(f) == SEV_NOTE ? PRIO_INFO : PRIO_WARNING);
    std::string summary = name + ": " + std::to_string(tl.lines) + (tl.lines == 1 ? " line, " : " lines, ") +
                          counts_text(count_findings(tl.findings));
    if (findings_exit(tl.findings, SEV_ERROR) != EXIT_CLEAN) {
        lines.push_back(summary);
        step("lint", false, "FAILED, no reset: the town list has errors", lines);
        return RESET_LIST;
    }
    step("lint", true, summary, lines);
    return RESET_DONE;
}

// The snapshot, then the proof that it holds the world: read back from its file and
// compared with the directory as it stands, as diff compares them.
int snapshot_step(const std::string &dir, const std::string &snapdir, int keep, int keep_days)
{
    const char *failed = "FAILED, no reset";
    std::vector<Member> members;
    std::string error;
    if (!take_game_files(dir, members, error, true)) {
        step("snapshot", false, failed, {error + ": no snapshot made"});
        return RESET_SNAPSHOT;
    }
    Written w = write_snapshot(dir, snapdir, members, {keep, keep_days}, WHY_RESET);
    if (!w.ok) {
        step("snapshot", false, failed, {w.error});
        return RESET_SNAPSHOT;
    }
    std::vector<Said> told = said(w.warnings, PRIO_WARNING);
    for (const std::string &r : w.removed)
        told.push_back("removed " + r);
    // The snapshot is whole, but what followed it was not: told, and no reset on it.
    if (!w.after_error.empty()) {
        told.push_back(w.after_error);
        step("snapshot", false, "FAILED, no reset: " + w.path + " was made, but the folder is in doubt",
             told);
        return RESET_SNAPSHOT;
    }
    std::string what;
    int same = diff_quiet(w.path, dir, what);
    if (same == EXIT_TROUBLE) {
        told.push_back(what);
        step("snapshot", false, "FAILED, no reset: the snapshot cannot be read back", told);
        return RESET_SNAPSHOT;
    }
    if (same != EXIT_CLEAN) {
        told.push_back(w.path + ": " + what + (what.find(',') == std::string::npos ? " differs" : " differ") +
                       " from the world in " + dir);
        step("snapshot", false, "FAILED, no reset: the snapshot does not hold the world as it stands", told);
        return RESET_SNAPSHOT;
    }
    archive = w.path;
    removed = w.removed;
    std::string kept = keep > 0 ? " (kept the newest " + std::to_string(keep) + ", removed " +
                                      std::to_string(w.removed.size()) + ")"
                                : "";
    if (keep_days > 0)
        kept += " (kept those of the last " + std::to_string(keep_days) +
                (keep_days == 1 ? " day" : " days") +
                (keep > 0 ? ")" : ", removed " + std::to_string(w.removed.size()) + ")");
    if (w.reused)
        kept += " (the world equals this, the newest snapshot: not written again)";
    step("snapshot", true, w.path + kept, told);
    return RESET_DONE;
}

int init_step(const std::string &init, const std::string &dir)
{
    Child c;
    run_child(c, init, dir);
    if (!c.cannot_start.empty()) {
        step("reset", false, "FAILED: " + init + " cannot run: " + c.cannot_start + "; nothing was reset");
        return RESET_USAGE;
    }
    const std::string before = "; the world before it is in " + archive;
    std::string why = c.trouble;
    if (why.empty() && WIFSIGNALED(c.status))
        why = "sagebrush-init was ended by signal " + std::to_string(WTERMSIG(c.status));
    else if (why.empty() && WEXITSTATUS(c.status) != 0)
        why = "sagebrush-init exited " + std::to_string(WEXITSTATUS(c.status));
    if (!why.empty()) {
        step("reset", false, "FAILED: " + why + before, said(output_lines(c.output)));
        return RESET_INIT;
    }
    step("reset", true, "sagebrush-init completed");
    return RESET_DONE;
}

int check_step(const std::string &dir)
{
    GameFiles g;
    load_game_dir(g, dir, true);
    std::vector<Finding> fs = check_world(g);
    const int status = findings_status(fs, SEV_WARNING);
    std::string summary = "check " + shown_dir(dir) + ": " + (status == EXIT_CLEAN ? "passed" : "FAILED") +
                          ", " + counts_text(count_findings(fs));
    if (status == EXIT_CLEAN) {
        step("check", true, summary);
        return RESET_DONE;
    }
    std::vector<Said> lines;
    if (g.dir_err != 0) {
        lines.push_back(fs[0].file + ": " + fs[0].message);
    } else {
        for (const Finding &f : fs)
            lines.push_back(finding_line(f, false));
        lines.push_back(summary);
    }
    step("check", false, "FAILED; the world before the reset is in " + archive, lines);
    return RESET_CHECK;
}

// What the snapshot and the steps after it would do, told as the steps are, and nothing
// written: the snapshot planned in the folder, not made; sagebrush-init not run. The
// steps before it (the cut restore, the lint) only read, and run as they always do.
int dry_steps(const std::string &dir, const std::string &snapdir, const ResetOptions &o,
              const std::string &init)
{
    std::vector<Member> members;
    std::string error;
    if (!take_game_files(dir, members, error)) {
        step("snapshot", false, "FAILED, no reset", {error + ": no snapshot would be made"});
        return RESET_SNAPSHOT;
    }
    Written w = plan_snapshot(dir, snapdir, members, {o.keep, o.keep_days});
    if (!w.ok || !w.after_error.empty()) {
        std::vector<Said> told = said(w.warnings, PRIO_WARNING);
        told.emplace_back(w.ok ? w.after_error : w.error);
        step("snapshot", false, "FAILED, no reset", told);
        return RESET_SNAPSHOT;
    }
    std::vector<Said> told = said(w.warnings, PRIO_WARNING);
    for (const std::string &r : w.removed)
        told.emplace_back("would remove " + r);
    step("snapshot", true,
         w.reused ? "would write none: the world equals the newest snapshot, " + w.path +
                        ", which would be compared with the world"
                  : "would write " + w.path + " and compare it with the world",
         told);
    step("reset", true, "would run " + init + " in " + dir + ", answered Y");
    step("check", true, "would check the world it makes; dry run: nothing was written");
    return RESET_DONE;
}

} // namespace

int reset_refused(const std::string &prog, const std::string &usage, const std::string &text, bool json)
{
    std::cerr << prog.substr(0, prog.find(' ')) << ": " << term_safe(text) << "\n" << usage;
    if (json) {
        nlohmann::json j{
            {"command", "reset"}, {"usage", term_safe(text)}, {"errors", 1}, {"exit", RESET_USAGE}};
        std::cout << json_text(j) << "\n";
    }
    return RESET_USAGE;
}

int run_reset(const ResetOptions &o, const char *prog)
{
    as_json = o.json;
    steps.clear();
    archive.clear();
    removed.clear();
    log_lost = false;
    prog_word = std::string(prog).substr(0, std::string(prog).find(' '));
    to_journal = !o.json && output_is_journal();
    no_size_signal();
    auto bad = [&](const std::string &text) { return reset_refused(prog, o.usage, text, o.json); };
    // The one directory, made absolute once; the working directory is wanted only for
    // what is given relative to it.
    std::string cwd;
    const bool relative = o.dir.empty() || o.dir[0] != '/' || (!o.snapdir.empty() && o.snapdir[0] != '/');
    if (relative && !working_dir(cwd))
        return bad("the working directory cannot be told: " + errno_says(errno));
    const std::string dir = absolute(o.dir.empty() ? "." : o.dir, cwd);
    // "" leaves the default folder to the snapshot's own rules (no link, tied to the
    // game by where it stands).
    const std::string snapdir = o.snapdir.empty() ? "" : absolute(o.snapdir, cwd);
    struct stat st;
    const bool there = world_ops.fstatat(AT_FDCWD, dir.c_str(), &st, 0) == 0;
    if (!there || !S_ISDIR(st.st_mode)) {
        const int e = there ? ENOTDIR : errno;
        return bad(shown_dir(o.dir) + ": " +
                   (e == ENOENT    ? "no such directory"
                    : e == ENOTDIR ? "not a directory"
                                   : errno_says(e)));
    }
    std::string as, refused = become_owner(st, as);
    if (!refused.empty())
        return bad(dir + ": " + refused);
    std::string init = o.init.empty() ? find_init(cwd) : o.init;
    if (init.empty())
        return bad("sagebrush-init not found beside this program or on the PATH");
    step("start", true, "reset of " + dir + as);
    int rc = log_kept() ? restore_step(dir) : RESET_USAGE;
    if (rc == RESET_DONE)
        rc = lint_step(dir);
    if (rc == RESET_DONE)
        rc = o.dry_run ? dry_steps(dir, snapdir, o, init) : snapshot_step(dir, snapdir, o.keep, o.keep_days);
    if (o.dry_run) {
        dry = true;
        return finish(dir, rc);
    }
    if (rc == RESET_DONE && !log_kept())
        rc = RESET_USAGE;
    if (rc == RESET_DONE)
        rc = init_step(init, dir);
    if (rc == RESET_DONE)
        rc = check_step(dir);
    return finish(dir, rc);
}
