// Names through dos_setpath. Invariants: the stored name is the first 64 characters with
// trailing blanks and control characters dropped, or "Nul" when nothing is left; a NUL
// follows it; DS:DX of the register block reaches exactly those bytes.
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

    std::string want = name.substr(0, 64);
    while (!want.empty() && static_cast<unsigned char>(want.back()) <= 32)
        want.pop_back();
    if (want.empty())
        want = "Nul";

    if (pstr_view(dos_path) != want)
        abort();
    const char *p =
        static_cast<const char *>(plat_resolve(FarAddr{dos_regs.DS, dos_regs.DX}, want.size() + 1));
    if (!p || memcmp(p, want.data(), want.size()) != 0 || p[want.size()] != '\0')
        abort();
    return 0;
}
