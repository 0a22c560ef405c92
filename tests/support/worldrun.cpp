/*
 * Runs the tool as a child process, and prepares and reads back the files it works on. A run goes
 * from WorldDir::world through run_world to a pipe or a pseudo-terminal, and parse turns its
 * output into the document whose findings are then filtered. Worlds are made by writing a town
 * list first and then answering the init program with "y". The damage helpers each read a whole
 * file, change it in memory and write it back.
 */
#include "tests/support/worldrun.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cctype>

#include "tests/support/files.h"
#include "tests/support/gamerules.h"
#include "tests/support/schema.h"

std::string joined(const Args &args)
{
    std::string s;
    for (const std::string &a : args)
        s += a + " ";
    return s;
}

ProcResult run_world(const std::string &dir, const Args &args, const WorldRun &how)
{
    ProcOptions o;
    o.dir = dir;
    o.env = how.env;
    o.preload = how.preload;
    o.fsize = how.fsize;
    o.uid = how.uid;
    o.timeout_ms = how.timeout_ms;
    const std::string program = how.program.empty() ? std::string(SB_WORLD) : how.program;
    if (how.shell.empty()) {
        o.program = program;
        o.args = args;
    } else {
        o.program = "/bin/sh";
        // With sh -c the word after the script becomes $0 and the rest "$@", so the program gets
        // its arguments unsplit, spaces included. The && keeps it from starting when the setup
        // command fails.
        o.args = {"-c", how.shell + " && exec \"$0\" \"$@\"", program};
        o.args.insert(o.args.end(), args.begin(), args.end());
    }
    // Returns before the schema check: a terminal run has standard error mixed into out, so out
    // need not be a bare document.
    if (how.tty)
        return run_pty(o, {});
    o.stderr_apart = true;
    ProcResult r = run_pipe(o, "");
    check_json_output(args, r.out);
    return r;
}

nlohmann::json parse(const ProcResult &r)
{
    // The false turns exceptions off: bad input comes back as a discarded value, which fails the
    // test with both streams shown but does not stop it.
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
    return j;
}

// The report must be an object with a "findings" key, since looking up a missing key in a const
// document is undefined.
std::vector<nlohmann::json> with_code(const nlohmann::json &report, const std::string &code)
{
    std::vector<nlohmann::json> v;
    for (const auto &f : report["findings"])
        if (f["code"] == code)
            v.push_back(f);
    return v;
}

std::string demo_lf_only()
{
    std::string s;
    for (char c : demo_map_lst())
        if (c != '\r')
            s += c;
    return s;
}

std::string demo_lines(size_t n)
{
    std::string all = demo_map_lst(), s;
    size_t at = 0;
    // The end + 2 takes the CR LF along, so each line stays whole; an n beyond the list gives all
    // of it.
    for (size_t i = 0; i < n && at < all.size(); i++) {
        size_t end = all.find("\r\n", at);
        s += all.substr(at, end + 2 - at);
        at = end + 2;
    }
    return s;
}

std::string demo_with(size_t no, const std::string &text)
{
    std::string all = demo_map_lst();
    size_t at = 0;
    for (size_t i = 1; i < no; i++)
        at = all.find("\r\n", at) + 2;
    size_t end = all.find("\r\n", at);
    return all.substr(0, at) + text + all.substr(end);
}

void poke(const std::string &path, size_t at, char byte)
{
    std::string b = read_file(path);
    b[at] = byte;
    write_file(path, b);
}

// Keeps the file's size as long as the text ends within it; text running over the end makes the
// file longer, and an offset past the end throws.
void poke_text(const std::string &path, size_t at, const std::string &text)
{
    std::string b = read_file(path);
    b.replace(at, text.size(), text);
    write_file(path, b);
}

// A cut must not exceed the file's size, or the unsigned subtraction wraps round. A delta of 0
// writes the same bytes back.
void resize(const std::string &path, long delta)
{
    std::string b = read_file(path);
    if (delta < 0)
        b.resize(b.size() - size_t(-delta));
    else
        b += std::string(size_t(delta), '\0');
    write_file(path, b);
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> v;
    for (const auto &[name, entry] : dir_state(dir))
        if (name.find('/') == std::string::npos)
            v.push_back(name);
    return v;
}

std::vector<std::string> snapshots_in(const std::string &folder)
{
    std::vector<std::string> v;
    // The whole name has to match, so other files in the folder are left out. The date and time
    // have fixed widths, so name order is also time order.
    for (const std::string &n : names_in(folder))
        if (std::regex_match(n, kSnapshotName))
            v.push_back(n);
    return v;
}

std::map<std::string, std::string> members_of(const std::string &path)
{
    std::map<std::string, std::string> m;
    struct archive *a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (archive_read_open_filename(a, path.c_str(), 10240) != ARCHIVE_OK) {
        archive_read_free(a);
        return {{"", "cannot be opened"}};
    }
    struct archive_entry *e;
    int r;
    // The loop ends on anything but ARCHIVE_OK, so even a libarchive warning on a header counts as
    // damage below. A member cut short keeps its full declared size, with NULs where no data came,
    // and the "" entry tells of it.
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        std::string bytes(static_cast<size_t>(archive_entry_size(e)), '\0');
        if (!bytes.empty() &&
            archive_read_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
            m[""] = "cut short";
        m[archive_entry_pathname(e)] = bytes;
    }
    if (r != ARCHIVE_EOF)
        m[""] = "damaged";
    archive_read_free(a);
    return m;
}

void install_programs(const std::string &bin, const std::string &init)
{
    write_file(bin + "/sagebrush-world", read_file(SB_WORLD, kMissing), 0755);
    write_file(bin + "/sagebrush-init", read_file(init, kMissing), 0755);
    // The link's target is relative, so it resolves inside bin wherever that folder is.
    ASSERT_EQ(symlink("sagebrush-world", (bin + "/sagebrush-reset").c_str()), 0);
}

std::string players(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "player " + std::to_string(i) + " of the Sagebrush trail\r\n";
    return s;
}

void WorldDir::make_world(const std::string &list, const std::string &clock)
{
    write_map_lst(list);
    ProcResult r = run_pipe(run_options(clock), "y");
    // ASSERT_EQ leaves only this function; the calling test runs on unless it checks for a fatal
    // failure.
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ASSERT_EQ(file("MAP.DAT").size(), 8585u);
}

void WorldDir::played_world(const std::string &players_name)
{
    write_map_lst();
    ASSERT_EQ(run_pipe(run_options(kMidnight), "y").exit_code, 0);
    if (players_name != "PLAYERS.DAT") {
        // Renamed rather than written anew, so that no second player file is left under the usual
        // name.
        ASSERT_EQ(rename(path("PLAYERS.DAT").c_str(), path(players_name).c_str()), 0);
    }
    put(players_name, players(40));
}

std::string WorldDir::snapshot() const
{
    ProcResult r = world({"snapshot", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return parse(r)["archive"].get<std::string>();
}

std::map<std::string, std::string> WorldDir::game_files() const
{
    std::map<std::string, std::string> m;
    for (const std::string &n : names_in(dir)) {
        // Names are compared in upper case but stored as found: "players.dat" counts as a game
        // file and keeps its lower-case key. The unsigned char cast is needed because toupper is
        // undefined for negative values.
        std::string upper = n;
        for (char &c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        for (const char *game : {"MAP.LST", "MAP.DAT", "POST.DAT", "DUSTY.DAT", "PLAYERS.DAT"})
            if (upper == game)
                m[n] = file(n);
    }
    return m;
}

std::vector<nlohmann::json> WorldDir::errors_of_check() const
{
    std::vector<nlohmann::json> v;
    // The exit code is not looked at; only findings of severity "error" are kept, in the report's
    // order.
    nlohmann::json report = parse(world({"check", "--json"}));
    for (const auto &f : report["findings"])
        if (f["severity"] == "error")
            v.push_back(f);
    return v;
}
