// check: a world against every property that a run of sagebrush-init leaves in it
// (check_world), then told; of many worlds, each in a line (world/fleet.h).
#include <iostream>
#include <string>

#include "world/commands.h"
#include "world/fleet.h"
#include "world/jsontext.h"
#include "world/restore.h"
#include "world/termtext.h"
#include "world/world.h"

namespace
{

const char *const SCOPE = "the world as sagebrush-init leaves it; what the game's other programs change "
                          "during play is not known";

nlohmann::json check_doc(const std::string &dir, const std::vector<Finding> &fs)
{
    nlohmann::json j{{"command", "check"}};
    put_name(j, "dir", shown_dir(dir));
    j["scope"] = SCOPE;
    put_counts(j, fs);
    return j;
}

void check_text(const std::string &dir, const std::vector<Finding> &fs, Severity fail_on)
{
    std::cout << "Checking " << SCOPE << ".\n";
    print_findings(fs);
    Counts c = count_findings(fs);
    std::cout << "check " << term_safe(shown_dir(dir)) << ": "
              << (findings_exit(fs, fail_on) == 0 ? "passed" : "FAILED") << ", " << counts_text(c) << "\n";
}

// The findings of one world; *dir_err tells a directory that could not be read, its
// one finding then saying why (told on standard error here).
std::vector<Finding> check_dir(const std::string &dir, int *dir_err)
{
    GameFiles g;
    load_game_dir(g, dir, true);
    std::vector<Finding> fs = check_world(g);
    // Some files may be the archive's and some not: the world is no whole one.
    if (g.dir_err == 0) {
        std::string cut = cut_restore(dir);
        if (!cut.empty())
            fs.insert(fs.begin(), make_finding(F_CUT_RESTORE, path_in(dir, RESTORE_MARK), cut));
    }
    // Without the directory there is no world to tell of: only why.
    if (g.dir_err != 0)
        tell_error(fs[0].file, fs[0].message);
    *dir_err = g.dir_err;
    return fs;
}

} // namespace

int run_check(const std::vector<std::string> &dirs, const Options &o)
{
    if (dirs.size() <= 1) {
        const std::string dir = dirs.empty() ? "" : dirs[0];
        int dir_err = 0;
        std::vector<Finding> fs = check_dir(dir, &dir_err);
        if (o.json)
            std::cout << json_text(check_doc(dir, fs)) << "\n";
        else if (dir_err == 0)
            check_text(dir, fs, o.fail_on);
        return findings_status(fs, o.fail_on);
    }
    Fleet f{.command = "check", .key = "worlds", .json = o.json};
    fleet_begin(f);
    for (const std::string &dir : dirs) {
        int dir_err = 0;
        std::vector<Finding> fs = check_dir(dir, &dir_err);
        fleet_add(f, shown_dir(dir), findings_status(fs, o.fail_on), count_findings(fs), "",
                  o.json ? check_doc(dir, fs) : nlohmann::json());
    }
    return fleet_end(f);
}
