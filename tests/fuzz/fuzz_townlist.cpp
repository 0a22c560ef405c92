// sagebrush-world's town list over any bytes, read as a stream. The input's first byte
// sets the size of the pieces the list is fed in; the rest is MAP.LST.
// Invariants: no crash; the list reads the same in pieces of any size as whole; its
// values are those of the tests' own model of the line rules (tests/support/linerules.h).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/linerules.h"
#include "tests/support/wholelist.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = data[0] == 0 ? 1 : data[0];
    const std::string list(reinterpret_cast<const char *>(data) + 1, size - 1);

    // Locals, so that a run gives back all it takes: libFuzzer runs an input a second
    // time, looking for a leak, whenever a run frees less than it took.
    TownList whole, pieces;
    read_town_list(whole, list, "MAP.LST");
    list_start(pieces, "MAP.LST", "MAP.LST");
    for (size_t at = 0; at < list.size(); at += piece)
        list_feed(pieces, list.data() + at, list.size() - at < piece ? list.size() - at : piece);
    list_finish(pieces);
    if (whole.lines != pieces.lines || whole.after_600 != pieces.after_600 ||
        !same_findings(whole.findings, pieces.findings))
        abort();
    std::vector<std::string> model = town_lines(list);
    for (int no = 0; no < LIST_LINES; no++) {
        int16_t v = value_of(model[static_cast<size_t>(no)]);
        if (whole.values[no / LINES_PER_TOWN][no % LINES_PER_TOWN] != v ||
            pieces.values[no / LINES_PER_TOWN][no % LINES_PER_TOWN] != v)
            abort();
    }
    return 0;
}
