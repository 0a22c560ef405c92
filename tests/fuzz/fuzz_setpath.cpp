// Names through dos_setpath. Invariants, each said of the stored name itself rather
// than rebuilt the way the code builds it: it is "Nul" when the first 64 characters
// are all blanks or control characters; else it is a start of the name, at most 64
// long, ending in a character above the blank, with only blanks and control characters
// after it among the first 64. A NUL follows it; DS:DX of the register block reaches
// exactly those bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dosfile/dos.h"
#include "platform/intr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string name(reinterpret_cast<const char *>(data), size);
    dos_setpath(name);

    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const std::string stored(pstr_view(dos_path));
    size_t first64 = size < 64 ? size : 64;
    bool all_blank = true;
    for (size_t i = 0; i < first64; i++)
        all_blank = all_blank && blank(name[i]);
    if (all_blank) {
        if (stored != "Nul")
            abort();
    } else {
        if (stored.empty() || stored.size() > 64 || name.compare(0, stored.size(), stored) != 0 ||
            blank(stored.back()))
            abort();
        for (size_t i = stored.size(); i < first64; i++)
            if (!blank(name[i]))
                abort();
    }
    const std::string &want = stored;
    const char *p =
        static_cast<const char *>(plat_resolve(FarAddr{dos_regs.DS, dos_regs.DX}, want.size() + 1));
    if (!p || memcmp(p, want.data(), want.size()) != 0 || p[want.size()] != '\0')
        abort();
    return 0;
}
