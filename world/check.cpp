// check: a world against every property that a run of sagebrush-init leaves in it
// (check_world), then told.
#include <iostream>
#include <string>

#include "world/commands.h"
#include "world/restore.h"
#include "world/world.h"

namespace
{

const char *const SCOPE = "the world as sagebrush-init leaves it; what the game's other programs change "
                          "during play is not known";

void check_json(const std::string &dir, const std::vector<Finding> &fs)
{
    nlohmann::json j{{"command", "check"}};
    put_name(j, "dir", dir_shown(dir));
    j["scope"] = SCOPE;
    put_counts(j, fs);
    std::cout << json_text(j) << "\n";
}

void check_text(const std::string &dir, const std::vector<Finding> &fs, Severity fail_on)
{
    std::cout << "Checking " << SCOPE << ".\n";
    print_findings(fs);
    Counts c = count_findings(fs);
    std::cout << "check " << term_safe(dir_shown(dir)) << ": "
              << (findings_exit(fs, fail_on) == 0 ? "passed" : "FAILED") << ", " << counts_text(c) << "\n";
}

} // namespace

int run_check(const std::string &dir, const Options &o)
{
    GameFiles g;
    load_game_dir(g, dir, true);
    std::vector<Finding> fs = check_world(g);
    // Some files may be the archive's and some not: the world is no whole one.
    if (g.dir_err == 0) {
        std::string cut = cut_restore(dir);
        if (!cut.empty())
            fs.insert(fs.begin(), make_finding(SEV_ERROR, "cut-restore", path_in(dir, RESTORE_MARK), cut));
    }
    // Without the directory there is no world to tell of: only why.
    if (g.dir_err != 0)
        tell_error(fs[0].file, fs[0].message);
    if (o.json)
        check_json(dir, fs);
    else if (g.dir_err == 0)
        check_text(dir, fs, o.fail_on);
    return findings_status(fs, o.fail_on);
}
