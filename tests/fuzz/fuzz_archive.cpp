// Archive bytes through the snapshot reader that restore and diff use. Invariants: it
// never crashes or reads out of bounds; an archive it takes holds only game files,
// each once (ignoring case), under a bare name, no larger than that file's bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "world/archive.h"
#include "world/gamecopy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ArchiveRead r = read_archive(std::string(reinterpret_cast<const char *>(data), size));
    if (!r.ok && (r.error.empty() || !r.members.empty()))
        abort();
    bool seen[GAME_FILE_COUNT] = {};
    for (const Member &m : r.members) {
        int i = game_file_index(m.name);
        if (i < 0 || i != m.index || seen[i] || m.name.find('/') != std::string::npos ||
            m.bytes.size() > game_file_max(i))
            abort();
        seen[i] = true;
    }
    return 0;
}
