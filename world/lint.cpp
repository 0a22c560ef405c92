// lint: a town list read as the init program reads it, then told. The list comes from
// a file, found as sagebrush-init finds MAP.LST when none is named, or from standard
// input; it is read as a stream, so a list of any length takes bounded memory. Many
// lists are told a line each (world/fleet.h).
#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <string>

#include "data/gamefiles.h"
#include "world/commands.h"
#include "world/fleet.h"
#include "world/host.h"
#include "world/hostfile.h"
#include "world/jsontext.h"
#include "world/termtext.h"
#include "world/townlist.h"
#include "world/world.h"

namespace
{

// The list and how the file fared: hf.state is FILE_READ when tl holds it.
struct Linted {
    std::string name; // as findings name the file
    HostFile hf;
    TownList tl;
};

void lint_list(Linted &l, const std::string &file)
{
    int fd;
    std::string convert;
    l.name = file;
    if (file == "-") {
        fd = STDIN_FILENO;
        l.hf.state = FILE_READ;
    } else {
        int dir_err = 0;
        if (l.name.empty())
            l.name = find_game_file("", MAP_LST_NAME, &dir_err);
        if (dir_err != 0) {
            l.hf.path = l.name;
            l.hf.state = FILE_UNREADABLE;
            l.hf.err = dir_err;
            return;
        }
        fd = open_host_file(l.name, l.hf);
        convert = shell_quoted(l.name);
    }
    if (fd < 0)
        return;
    int err = read_town_list_fd(l.tl, fd, l.name, convert);
    if (fd != STDIN_FILENO && world_ops.close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        l.hf.state = FILE_UNREADABLE;
        l.hf.err = err;
    }
}

// The one file of the command, missing or not: nothing to lint.
Finding unread_finding(const Linted &l)
{
    HostFile hf = l.hf;
    hf.path = l.name;
    return file_finding(hf, F_UNREADABLE);
}

nlohmann::json lint_doc(const Linted &l, const std::vector<Finding> &fs, bool values)
{
    nlohmann::json j{{"command", "lint"}};
    put_name(j, "file", l.name);
    if (l.hf.state == FILE_READ)
        j["lines"] = l.tl.lines;
    put_counts(j, fs);
    if (l.hf.state == FILE_READ && values) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto &row : l.tl.values)
            rows.push_back(nlohmann::json(std::vector<int>(row, row + LINES_PER_TOWN)));
        j["values"] = rows;
    }
    return j;
}

void lint_text(const Linted &l, bool values)
{
    const TownList &tl = l.tl;
    if (values) {
        std::cout << "town  ";
        for (int k = 1; k <= LINES_PER_TOWN; k++)
            std::cout << std::setw(7) << k;
        std::cout << "\n";
        for (int t = 0; t < TOWN_COUNT; t++) {
            std::cout << std::setw(4) << t + 1 << "  ";
            for (int k = 0; k < LINES_PER_TOWN; k++)
                std::cout << std::setw(7) << tl.values[t][k];
            std::cout << "\n";
        }
    }
    print_findings(tl.findings);
    std::cout << term_safe(l.name) << ": " << tl.lines << (tl.lines == 1 ? " line, " : " lines, ")
              << counts_text(count_findings(tl.findings)) << "\n";
}

} // namespace

int run_lint(const std::vector<std::string> &files, bool values, const Options &o)
{
    if (files.size() <= 1) {
        Linted l;
        lint_list(l, files.empty() ? "" : files[0]);
        if (l.hf.state != FILE_READ) {
            Finding f = unread_finding(l);
            tell_error(l.name, f.message);
            if (o.json)
                std::cout << json_text(lint_doc(l, {f}, false)) << "\n";
            return findings_status({f}, o.fail_on);
        }
        if (o.json)
            std::cout << json_text(lint_doc(l, l.tl.findings, values)) << "\n";
        else
            lint_text(l, values);
        return findings_status(l.tl.findings, o.fail_on);
    }
    Fleet f{.command = "lint", .key = "files", .json = o.json};
    fleet_begin(f);
    for (const std::string &file : files) {
        Linted l;
        lint_list(l, file);
        if (l.hf.state != FILE_READ) {
            Finding u = unread_finding(l);
            tell_error(l.name, u.message);
            fleet_add(f, l.name, findings_status({u}, o.fail_on), count_findings({u}), "",
                      o.json ? lint_doc(l, {u}, false) : nlohmann::json());
            continue;
        }
        const long lines = l.tl.lines;
        fleet_add(f, l.name, findings_status(l.tl.findings, o.fail_on), count_findings(l.tl.findings),
                  std::to_string(lines) + (lines == 1 ? " line" : " lines"),
                  o.json ? lint_doc(l, l.tl.findings, values) : nlohmann::json());
    }
    return fleet_end(f);
}
