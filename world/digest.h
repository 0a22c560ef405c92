// SHA-256 of a file's bytes, for telling whether two copies of a game file are the same
// when they are too large to hold both: a game file is compared by its digest wherever
// one side of the comparison streams past.
// The digest is nettle's, loaded by the first digest_start (world/archivelibs.h).
#pragma once
#include <nettle/sha2.h>

#include <cstddef>
#include <string>

struct Digest {
    sha256_ctx ctx;
};

// "" with d started, or why the library that makes it cannot be loaded, in words for
// the operator: then neither digest_add nor digest_end may be called.
std::string digest_start(Digest &d);
void digest_add(Digest &d, const void *bytes, size_t n);
// The 32 bytes of the digest; d is spent.
std::string digest_end(Digest &d);

// FNV-1a of 64 bits over bytes in runs, from FNV_START: a cheap sum that tells one
// archive from another made otherwise, not a digest that stands against a forger.
constexpr unsigned long long FNV_START = 14695981039346656037ull;
unsigned long long fnv_add(unsigned long long h, const void *bytes, size_t n);
