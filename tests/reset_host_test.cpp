// The reset where the system runs it: started as root over a game directory of a
// user's own, by the real programs and in process with the change of user refused;
// and with its output the journal, named by JOURNAL_STREAM as systemd names it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/lines.h"
#include "tests/support/proc.h"
#include "tests/support/schema.h"
#include "world/reset.h"
#include "world/test/hooks.h"

namespace
{

// The user that owns the game in these tests: nobody, whose group has its number too.
constexpr uid_t kGameUser = 65534;
constexpr gid_t kGameGroup = 65534;

std::string lf_only(std::string s)
{
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;)
        s.erase(at, 1);
    return s;
}

const std::regex kDated("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z .*");

class ResetHost : public ::testing::Test
{
protected:
    std::string top, bin, game;
    void SetUp() override
    {
        top = make_temp_dir();
        ASSERT_FALSE(top.empty());
        // Open to other users on the way down, as /srv is.
        ASSERT_EQ(chmod(top.c_str(), 0755), 0);
        bin = top + "/bin";
        game = top + "/game";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        // The programs side by side, as installed: the reset finds sagebrush-init
        // beside the file that runs.
        write_file(bin + "/sagebrush-world", read_file(SB_WORLD, kMissing), 0755);
        write_file(bin + "/sagebrush-init", read_file(SB_PROGRAM, kMissing), 0755);
        ASSERT_EQ(symlink("sagebrush-world", (bin + "/sagebrush-reset").c_str()), 0);
        write_file(game + "/MAP.LST", demo_map_lst());
    }
    void TearDown() override { rm_tree(top); }
    void own_game(uid_t uid, gid_t gid)
    {
        ASSERT_EQ(chown(game.c_str(), uid, gid), 0);
        ASSERT_EQ(chown((game + "/MAP.LST").c_str(), uid, gid), 0);
    }
    // The reset with standard output a pipe; `shell` runs first in the shell that then
    // becomes the reset, as a service manager sets up the process it starts.
    ProcResult reset(const std::vector<std::string> &args, int uid = -1, const std::string &shell = ":") const
    {
        ProcOptions o;
        o.dir = top;
        o.uid = uid;
        o.timeout_ms = 60000;
        o.stderr_apart = true;
        o.program = "/bin/sh";
        o.args = {"-c", shell + " && exec \"$0\" \"$@\"", bin + "/sagebrush-reset"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        ProcResult r = run_pipe(o, "");
        check_json_output(args, r.out);
        return r;
    }
    // Every entry under the game directory, itself too, whose owner is not uid:gid.
    std::vector<std::string> not_owned_by(uid_t uid, gid_t gid) const
    {
        std::vector<std::string> wrong;
        DirState s = dir_state(game);
        s[""] = {};
        for (const auto &[name, e] : s) {
            struct stat st;
            const std::string p = name.empty() ? game : game + "/" + name;
            if (lstat(p.c_str(), &st) != 0 || st.st_uid != uid || st.st_gid != gid)
                wrong.push_back(name + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid));
        }
        return wrong;
    }
};

// ---- as root over a user's game ---------------------------------------------------

TEST_F(ResetHost, AsRootEveryStepRunsAsTheOwnerOfTheGame)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start the reset as root";
    own_game(kGameUser, kGameGroup);
    ProcResult r = reset({"--keep", "2", game});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" start: reset of " + game + ", as user 65534 and group 65534, its owner\n"),
              std::string::npos)
        << r.out;
    // The snapshot folder and its record, the snapshot and the new world: the game's.
    EXPECT_EQ(not_owned_by(kGameUser, kGameGroup), std::vector<std::string>{});
    EXPECT_GT(dir_state(game).count("snapshots"), 0u);

    // The game's own user runs the next night over what root's run left.
    r = reset({"--keep", "2", game}, static_cast<int>(kGameUser));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(", its owner"), std::string::npos) << r.out;
    EXPECT_EQ(not_owned_by(kGameUser, kGameGroup), std::vector<std::string>{});
}

TEST_F(ResetHost, AsRootOverRootsOwnGameStaysRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start the reset as root";
    ProcResult r = reset({game});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" start: reset of " + game + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(not_owned_by(0, 0), std::vector<std::string>{});
}

// Each call of the change refused in turn, in a child of this test (the change cannot
// be undone): told, exit 2, and nothing written in the game directory.
TEST_F(ResetHost, ARefusedChangeOfUserStopsBeforeAnyWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start the reset as root";
    own_game(kGameUser, kGameGroup);
    const DirState before = dir_state(game);
    std::vector<std::string> refused;
    for (long n = 1; n <= 8; n++) {
        const std::string out = top + "/out", err = top + "/err";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            unsetenv("JOURNAL_STREAM");
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
                _exit(99);
            ResetOptions opt;
            opt.dir = game;
            opt.init = SB_PROGRAM;
            whook_reset();
            whook_refuse_call(n, EPERM);
            int rc = run_reset(opt, "sagebrush-reset");
            std::cout.flush();
            const std::string name = whook_call_name(n);
            // Only the change of user is looked at here: the rest is another test's.
            _exit(name.rfind("set", 0) == 0 ? rc : 100);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 100)
            continue;
        const std::string said = read_file(err);
        EXPECT_EQ(WEXITSTATUS(status), RESET_USAGE) << "call " << n << ": " << said << read_file(out);
        const std::smatch m = [&] {
            std::smatch found;
            static const std::regex call(
                "as user 65534 and group 65534, the owner of the directory: (set[a-z]+): ");
            std::regex_search(said, found, call);
            return found;
        }();
        EXPECT_FALSE(m.empty()) << "call " << n << ": " << said;
        if (!m.empty())
            refused.push_back(m[1]);
        EXPECT_EQ(read_file(out), "") << "call " << n;
        EXPECT_TRUE(dir_state(game) == before) << "call " << n << " refused, yet the game changed";
    }
    EXPECT_EQ(refused, (std::vector<std::string>{"setgroups", "setgid", "setuid"}));
}

// ---- to the journal --------------------------------------------------------------

// The stream systemd gives a service: JOURNAL_STREAM names the device and inode of
// the process's standard output (here the test's pipe, as the shell sees it).
const std::string kToJournal = "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1)";

TEST_F(ResetHost, ToTheJournalEachLineCarriesItsPriorityAndNoDate)
{
    struct Row {
        const char *name;
        std::string list; // MAP.LST
        int code;
        std::vector<std::string> want; // lines that must be there, in order
    };
    const std::string list = demo_map_lst();
    const std::string tail = list.substr(list.find("\r\n"));
    const std::vector<Row> rows = {
        {"clean",
         list,
         0,
         {"<6>start: reset of " + game, "<6>lint: MAP.LST: 600 lines",
          "<6>snapshot: ", "<6>reset: sagebrush-init completed", "<6>check: "}},
        // A warning under a step that went well stands out as a warning.
        {"a warning",
         "-75" + tail,
         0,
         {"<6>lint: MAP.LST: 600 lines, 0 errors, 1 warning", "<4>  MAP.LST:1:"}},
        // A failed step is an error, and so is every line it tells under it.
        {"an error",
         lf_only(list),
         3,
         {"<3>lint: FAILED, no reset: the town list has errors", "<3>  MAP.LST"}},
    };
    for (const Row &row : rows) {
        write_file(game + "/MAP.LST", row.list);
        ProcResult r = reset({game}, -1, kToJournal);
        EXPECT_EQ(r.exit_code, row.code) << row.name << ": " << r.out << r.err;
        const std::vector<std::string> lines = text_lines(r.out, LineEnds::Lf);
        auto at = lines.begin();
        for (const std::string &w : row.want) {
            at = std::find_if(at, lines.end(), [&](const std::string &l) { return l.starts_with(w); });
            EXPECT_NE(at, lines.end()) << row.name << ": no line " << w << " in its place in:\n" << r.out;
            if (at == lines.end())
                break;
        }
        for (const std::string &line : text_lines(r.out, LineEnds::Lf))
            EXPECT_TRUE(std::regex_match(line, std::regex("<[346]>[^0-9].*"))) << row.name << ": " << line;
    }
}

// A stream named for another file, or for no file, is not this output: the lines
// stay dated. A JSON document stays a JSON document.
TEST_F(ResetHost, ElsewhereTheLinesStayAsTheyAre)
{
    const std::vector<std::string> shells = {":", "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/2)",
                                             "export JOURNAL_STREAM=1:2",
                                             "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1)x"};
    for (const std::string &shell : shells) {
        ProcResult r = reset({game}, -1, shell);
        EXPECT_EQ(r.exit_code, 0) << shell << ": " << r.out << r.err;
        for (const std::string &line : text_lines(r.out, LineEnds::Lf))
            EXPECT_TRUE(std::regex_match(line, kDated)) << shell << ": " << line;
    }
    ProcResult r = reset({"--json", game}, -1, kToJournal);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_EQ(j["steps"][0]["text"], "reset of " + game);
}

} // namespace
