// SHA-256 against the standard's own examples, the bytes given in runs of every size
// that crosses a block, and the FNV-1a sum against its published values.
#include <gtest/gtest.h>

#include <string>

#include "world/digest.h"

namespace
{

std::string hex(const std::string &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes)
        s += std::string(1, digits[c >> 4]) + digits[c & 15];
    return s;
}

std::string sha256(const std::string &bytes, size_t run)
{
    Digest d;
    // Not loaded: what went wrong stands where the digest would.
    if (std::string missing = digest_start(d); !missing.empty())
        return missing;
    for (size_t at = 0; at < bytes.size(); at += run)
        digest_add(d, bytes.data() + at, std::min(run, bytes.size() - at));
    return hex(digest_end(d));
}

TEST(Digest, TheStandardsExamplesInRunsOfAnySize)
{
    const struct {
        std::string bytes, sha;
    } rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &row : rows)
        for (size_t run :
             {size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}})
            EXPECT_EQ(sha256(row.bytes, run), row.sha) << row.bytes.size() << " bytes in runs of " << run;
}

TEST(Digest, TheSumIsFnv1aInRuns)
{
    EXPECT_EQ(fnv_add(FNV_START, "", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv_add(FNV_START, "a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv_add(fnv_add(FNV_START, "foo", 3), "bar", 3), fnv_add(FNV_START, "foobar", 6));
}

} // namespace
