// sagebrush-world's readers over any bytes: the town list read as a stream and the
// check of a world. The input's first byte sets the size of the pieces the list is fed
// in; the rest is MAP.LST, MAP.DAT, POST.DAT and DUSTY.DAT, parted by SEP.
// Invariants: no crash; the list reads the same in pieces of any size as whole; its
// values are those of the tests' own model of the line rules (tests/support/linerules.h);
// every finding of the check names a file and lies within it; the JSON of the
// findings serialises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/linerules.h"
#include "world/world.h"

static const std::string_view SEP = "\n#####\n";

static bool same_findings(const std::vector<Finding> &a, const std::vector<Finding> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].code != b[i].code || a[i].line != b[i].line || a[i].message != b[i].message ||
            a[i].offset != b[i].offset)
            return false;
    return true;
}

static HostFile as_read(const std::string &name, const std::string &bytes, size_t limit)
{
    HostFile f;
    f.state = FILE_READ;
    f.path = name;
    f.size = bytes.size();
    f.bytes = bytes.substr(0, limit);
    return f;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = data[0] == 0 ? 1 : data[0];
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string parts[4];
    for (int k = 0; k < 4; k++) {
        size_t at = k < 3 ? rest.find(SEP) : std::string_view::npos;
        parts[k] = std::string(rest.substr(0, at));
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + SEP.size());
    }
    const std::string &list = parts[0];

    static TownList whole, pieces;
    read_town_list(whole, list, "MAP.LST");
    list_start(pieces, "MAP.LST", "MAP.LST");
    for (size_t at = 0; at < list.size(); at += piece)
        list_feed(pieces, list.data() + at, list.size() - at < piece ? list.size() - at : piece);
    list_finish(pieces);
    if (whole.lines != pieces.lines || !same_findings(whole.findings, pieces.findings))
        abort();
    std::vector<std::string> model = town_lines(list);
    for (int no = 0; no < LIST_LINES; no++) {
        int16_t v = value_of(model[static_cast<size_t>(no)]);
        if (whole.values[no / LINES_PER_TOWN][no % LINES_PER_TOWN] != v ||
            pieces.values[no / LINES_PER_TOWN][no % LINES_PER_TOWN] != v)
            abort();
    }

    static GameFiles g;
    g = GameFiles{};
    g.file[GF_MAP_LST] = as_read("MAP.LST", list, 0);
    g.town_list = whole;
    g.file[GF_MAP_DAT] = as_read("MAP.DAT", parts[1], MAP_DAT_SIZE);
    g.file[GF_POST_DAT] = as_read("POST.DAT", parts[2], POST_DAT_MAX);
    g.file[GF_DUSTY_DAT] = as_read("DUSTY.DAT", parts[3], DUSTY_DAT_SIZE);
    g.file[GF_PLAYERS_DAT] = as_read("PLAYERS.DAT", "", 0);
    std::vector<Finding> fs = check_world(g);
    for (const Finding &f : fs) {
        if (f.file.empty() || f.code.empty())
            abort();
        const HostFile *in = f.file == "MAP.DAT"    ? &g.file[GF_MAP_DAT]
                             : f.file == "POST.DAT" ? &g.file[GF_POST_DAT]
                                                    : nullptr;
        if (in && f.offset >= 0 && f.field != "size" && static_cast<uint64_t>(f.offset) >= in->size)
            abort();
        if (f.town > TOWN_COUNT || f.record > TOWN_COUNT)
            abort();
    }
    if (json_text(findings_json(fs)).empty())
        abort();
    return 0;
}
