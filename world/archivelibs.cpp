// The archive libraries opened by their sonames, as the loader would have found them
// at start-up, through the host table like every other host call.
#include "world/archivelibs.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "world/host.h"
#include "world/termtext.h"

ArchiveLibs alib;

namespace
{

// The sonames the package depends on (libarchive13, zlib1g, libnettle8).
const char *const LIBARCHIVE = "libarchive.so.13";
const char *const ZLIB = "libz.so.1";
const char *const NETTLE = "libnettle.so.8";

bool loaded = false;
bool nettle_loaded = false;

// The loader's reason, or the system's when it gave none.
std::string load_fault()
{
    const char *why = world_ops.dlerror();
    return why != nullptr ? why : std::strerror(errno);
}

std::string missing(const char *lib, const std::string &why)
{
    const char *need = lib == NETTLE ? ", which the commands that compare large game files need"
                                     : ", which the commands that read or write archives need";
    return "cannot load " + std::string(lib) + need + " (is its package installed?): " + term_safe(why);
}

// One entry looked up; a data pointer from dlsym made a function pointer, as POSIX
// allows. The handles stay open for the rest of the run: the entries point into them.
template <typename F>
bool look_up(void *handle, const char *lib, const char *name, F &entry, std::string &error)
{
    void *p = world_ops.dlsym(handle, name);
    if (p == nullptr) {
        error = missing(lib, "it has no " + std::string(name) + ": " + load_fault());
        return false;
    }
    entry = reinterpret_cast<F>(p);
    return true;
}

} // namespace

std::string archive_libs_load()
{
    if (loaded)
        return "";
    // Each try makes the same calls: a second open of a library is the first one's.
    ArchiveLibs found = alib;
    std::string error;
    void *archive = world_ops.dlopen(LIBARCHIVE, RTLD_NOW | RTLD_LOCAL);
    if (archive == nullptr)
        return missing(LIBARCHIVE, load_fault());
    void *z = world_ops.dlopen(ZLIB, RTLD_NOW | RTLD_LOCAL);
    if (z == nullptr)
        return missing(ZLIB, load_fault());
#define SB_FROM_ZLIB(name)                                                                                   \
    if (!look_up(z, ZLIB, #name, found.name, error))                                                         \
        return error;
#define SB_FROM_ARCHIVE(name)                                                                                \
    if (!look_up(archive, LIBARCHIVE, #name, found.name, error))                                             \
        return error;
    SB_ZLIB_CALLS(SB_FROM_ZLIB)
    SB_LIBARCHIVE_CALLS(SB_FROM_ARCHIVE)
#undef SB_FROM_ARCHIVE
#undef SB_FROM_ZLIB
    alib = found;
    loaded = true;
    return "";
}

std::string digest_lib_load()
{
    if (nettle_loaded)
        return "";
    ArchiveLibs found = alib;
    std::string error;
    void *nettle = world_ops.dlopen(NETTLE, RTLD_NOW | RTLD_LOCAL);
    if (nettle == nullptr)
        return missing(NETTLE, load_fault());
#define SB_FROM_NETTLE(name)                                                                                 \
    if (!look_up(nettle, NETTLE, #name, found.name, error))                                                  \
        return error;
    SB_NETTLE_CALLS(SB_FROM_NETTLE)
#undef SB_FROM_NETTLE
    alib = found;
    nettle_loaded = true;
    return "";
}
