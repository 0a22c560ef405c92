// SHA-256 through nettle, loaded when a digest is first needed; FNV-1a here, a marker
// too small to load a library for.
#include "world/digest.h"

#include "world/archivelibs.h"

std::string digest_start(Digest &d)
{
    if (std::string missing = digest_lib_load(); !missing.empty())
        return missing;
    alib.nettle_sha256_init(&d.ctx);
    return "";
}

void digest_add(Digest &d, const void *bytes, size_t n)
{
    alib.nettle_sha256_update(&d.ctx, n, static_cast<const uint8_t *>(bytes));
}

std::string digest_end(Digest &d)
{
    std::string out(SHA256_DIGEST_SIZE, '\0');
    alib.nettle_sha256_digest(&d.ctx, out.size(), reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

unsigned long long fnv_add(unsigned long long h, const void *bytes, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
