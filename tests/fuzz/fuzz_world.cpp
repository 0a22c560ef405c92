// sagebrush-world's check of a world over any bytes: MAP.LST, MAP.DAT, POST.DAT and
// DUSTY.DAT, parted by SEP. (The town list in pieces against the tests' model of it
// is fuzz_townlist's: here it is read once, for the values the check compares.)
// Invariants: no crash; every finding of the check names a file and lies within it;
// every text of a finding is printable ASCII, the files' bytes in it quoted; the JSON
// of the findings serialises: of one finding of each code, since texts that are
// printable ASCII serialise alike, and a world of random bytes has hundreds of
// findings, which in JSON would take most of the fuzzer's time.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "tests/support/wholelist.h"
#include "world/jsontext.h"
#include "world/world.h"

static const std::string_view SEP = "\n#####\n";

static bool printable(const std::string &s)
{
    for (char c : s)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

static HostFile as_read(const std::string &name, std::string_view bytes, size_t limit)
{
    HostFile f;
    f.state = FILE_READ;
    f.path = name;
    f.size = bytes.size();
    f.bytes = std::string(bytes.substr(0, limit));
    return f;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    std::string_view parts[4];
    for (int k = 0; k < 4; k++) {
        size_t at = k < 3 ? rest.find(SEP) : std::string_view::npos;
        parts[k] = rest.substr(0, at);
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + SEP.size());
    }

    // Locals, so that a run gives back all it takes: libFuzzer runs an input a second
    // time, looking for a leak, whenever a run frees less than it took.
    GameFiles g;
    read_town_list(g.town_list, std::string(parts[0]), "MAP.LST");
    g.file[GF_MAP_LST] = as_read("MAP.LST", parts[0], 0);
    g.file[GF_MAP_DAT] = as_read("MAP.DAT", parts[1], MAP_DAT_SIZE);
    g.file[GF_POST_DAT] = as_read("POST.DAT", parts[2], POST_DAT_MAX);
    g.file[GF_DUSTY_DAT] = as_read("DUSTY.DAT", parts[3], DUSTY_DAT_SIZE);
    g.file[GF_PLAYERS_DAT] = as_read("PLAYERS.DAT", "", 0);
    std::vector<Finding> fs = check_world(g);
    std::vector<Finding> one_of_each;
    for (const Finding &f : fs) {
        if (f.file.empty() || f.code >= std::size(FINDING_KINDS))
            abort();
        for (const std::string *text : {&f.file, &f.field, &f.found, &f.expected, &f.message})
            if (!printable(*text))
                abort();
        const HostFile *in = f.file == "MAP.DAT"    ? &g.file[GF_MAP_DAT]
                             : f.file == "POST.DAT" ? &g.file[GF_POST_DAT]
                                                    : nullptr;
        if (in && f.offset >= 0 && f.field != "size" && static_cast<uint64_t>(f.offset) >= in->size)
            abort();
        if (f.town > TOWN_COUNT || f.record > TOWN_COUNT)
            abort();
        bool seen = false;
        for (const Finding &e : one_of_each)
            seen |= e.code == f.code;
        if (!seen)
            one_of_each.push_back(f);
    }
    if (json_text(findings_json(one_of_each)).empty())
        abort();
    return 0;
}
