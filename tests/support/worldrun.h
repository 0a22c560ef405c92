// The fixture of sagebrush-world's end-to-end tests: the real tool run in a game
// directory, worlds that the real sagebrush-init made there, and what the tests read
// back (its JSON documents, their findings, the snapshot folder and its archives). It
// names the tool, so only the test programs that run the tool link it.
#pragma once
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/gamedir.h"
#include "tests/support/proc.h"

using Args = std::vector<std::string>;

// The words of a command line, for a trace.
std::string joined(const Args &args);

// The init program's clock for a world: at midnight every town gets a post, at the
// other time none does.
constexpr const char *kMidnight = "00:00:00.00";
constexpr const char *kNoPosts = "12:34:56.78";

// How a run differs from the plain one: the built sagebrush-world, behind pipes, its
// standard error apart.
struct WorldRun {
    std::string program = {}; // a copy of the tool, its other name, or another program
    // Run first, in the shell that then becomes the program ("exec >/dev/full",
    // "ulimit -v N", "export LD_DEBUG=libs").
    std::string shell = {};
    bool tty = false; // on a pseudo-terminal: standard output and error both come back in out
    std::vector<std::string> env = {};
    std::string preload = {};
    long fsize = -1;        // RLIMIT_FSIZE in bytes, or -1
    int uid = -1;           // run as this user and its group, or -1
    int timeout_ms = 20000; // killed after this long: a run takes well under a second
};
ProcResult run_world(const std::string &dir, const Args &args, const WorldRun &how = {});

// The document a run printed; the test fails when it is none.
nlohmann::json parse(const ProcResult &r);
// The findings of a report that have this code.
std::vector<nlohmann::json> with_code(const nlohmann::json &report, const std::string &code);

// The demo town list with LF alone for its line ends; its first n lines; the list with
// line `no` (from 1) replaced by text.
std::string demo_lf_only();
std::string demo_lines(size_t n);
std::string demo_with(size_t no, const std::string &text);

// A game file damaged in place: one byte set, text written over, or grown (with NULs) or
// cut by delta bytes.
void poke(const std::string &path, size_t at, char byte);
void poke_text(const std::string &path, size_t at, const std::string &text);
void resize(const std::string &path, long delta);

// A line of the reset's log: dated, to the second, in UTC.
inline const std::regex kDated("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z .*");
// The name the tool gives a snapshot.
inline const std::regex kSnapshotName("sagebrush-[0-9]{8}T[0-9]{6}Z-[0-9]{2}\\.tar\\.gz");

// The names in a folder (not below it), sorted; none when it is not there.
std::vector<std::string> names_in(const std::string &dir);
// The snapshots in a folder, oldest first.
std::vector<std::string> snapshots_in(const std::string &folder);
// The members of an archive on disk, read with libarchive, not the tool's code, by
// name; a "" member says why the archive is not whole.
std::map<std::string, std::string> members_of(const std::string &path);

// The programs side by side in bin, as installed: copies, since the reset finds
// sagebrush-init beside the file that runs, and sagebrush-reset a link to the tool.
void install_programs(const std::string &bin, const std::string &init);

// A game directory for the tool, and worlds made in it by the real init program.
// Public, so that the rows of a table may act on it.
class WorldDir : public GameDir
{
public:
    // The real init program over this town list, its clock pinned.
    void make_world(const std::string &list = demo_map_lst(), const std::string &clock = kNoPosts);
    // A world made at midnight, then played a little: the player file, under this name,
    // as the game leaves it.
    void played_world(const std::string &players_name = "PLAYERS.DAT");
    ProcResult world(const Args &args, const WorldRun &how = {}) const { return run_world(dir, args, how); }
    // A snapshot of the world as it is now: its path from dir.
    std::string snapshot() const;
    // The five game files as they are, by the names they have.
    std::map<std::string, std::string> game_files() const;
    // The errors of a check --json report.
    std::vector<nlohmann::json> errors_of_check() const;
};

// Bytes of a player file: the layout is the game's, so anything but empty will do.
std::string players(int n);
