// SHA-256 of a file's bytes, for telling whether two copies of a game file are the same
// when they are too large to hold both: a game file is compared by its digest wherever
// one side of the comparison streams past.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Digest {
    uint32_t h[8];
    unsigned char block[64];
    size_t used = 0;          // bytes in block
    unsigned long long n = 0; // bytes taken in all
};

void digest_start(Digest &d);
void digest_add(Digest &d, const void *bytes, size_t n);
// The 32 bytes of the digest; d is spent.
std::string digest_end(Digest &d);

// FNV-1a of 64 bits over bytes in runs, from FNV_START: a cheap sum that tells one
// archive from another made otherwise, not a digest that stands against a forger.
constexpr unsigned long long FNV_START = 14695981039346656037ull;
unsigned long long fnv_add(unsigned long long h, const void *bytes, size_t n);
