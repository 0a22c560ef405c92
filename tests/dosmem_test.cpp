// Tests of the DOS memory blocks: the paragraph count each size asks for, the blocks
// being usable and given back, and the fatal lines with exit code 99 when the pool is
// used up, a size would wrap, or a release is refused.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/dosmem.h"
#include "platform/test/hooks.h"
#include "tests/support/calllog.h"
#include "tests/support/tempdir.h"

namespace
{

class Dosmem : public ::testing::Test
{
protected:
    void SetUp() override { hook_reset(); }
    void TearDown() override { hook_reset(); }
};

// Fills the pool until no free block holds `paras` paragraphs.
void use_up_pool_below(uint16_t paras)
{
    while (hook_mem_largest_free() >= paras) {
        uint16_t take = hook_mem_largest_free();
        if (take > 4095)
            take = 4095;
        DosAddr q{0, 0};
        dos_getmem(q, static_cast<uint16_t>(take * 16));
    }
}

} // namespace

TEST_F(Dosmem, ParagraphCountsAndBlocksAreUsableAndGivenBack)
{
    struct Case {
        uint16_t size, paras;
    } cases[] = {{4250, 266}, {2250, 141}, {16, 1}, {17, 2}, {1, 1}, {65024, 4064}, {65520, 4095}};
    DosRegs sentinel{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        dos_regs = sentinel;
        uint16_t free_before = hook_mem_largest_free();
        hook_log_clear();
        hook_screen_clear();
        DosAddr p{0, 0};
        dos_getmem(p, c.size);
        auto alloc = calls_with(0x48);
        ASSERT_EQ(alloc.size(), 1u);
        EXPECT_EQ(alloc[0].in.bx, c.paras);
        EXPECT_EQ(p.seg, alloc[0].out.ax);
        EXPECT_EQ(p.off, 0);
        EXPECT_EQ(hook_mem_largest_free(), free_before - c.paras);

        // Every byte asked for is there and writable.
        void *bytes = plat_resolve(FarAddr{p.seg, p.off}, c.size);
        ASSERT_NE(bytes, nullptr);
        memset(bytes, 0xA5, c.size);

        DosAddr held = p;
        dos_freemem(p);
        EXPECT_EQ(p.seg, 0);
        EXPECT_EQ(p.off, 0);
        auto release = calls_with(0x49);
        ASSERT_EQ(release.size(), 1u);
        EXPECT_EQ(release[0].in.es, held.seg);
        EXPECT_EQ(hook_mem_largest_free(), free_before);
        EXPECT_EQ(hook_screen_text(), "");
        // Each call uses a block of its own.
        EXPECT_EQ(memcmp(&dos_regs, &sentinel, sizeof sentinel), 0);
    }
}

TEST_F(Dosmem, FreeOfNullDoesNothingSoASecondFreeIsHarmless)
{
    DosAddr p{0, 0};
    dos_getmem(p, 100);
    dos_freemem(p);
    hook_log_clear();
    hook_screen_clear();
    dos_freemem(p);
    DosAddr none{0, 0};
    dos_freemem(none);
    EXPECT_EQ(hook_screen_text(), "");
    EXPECT_EQ(hook_log_size(), 0u);
}

// The lines that end the program go to standard output; the children send it to
// standard error, where EXPECT_EXIT looks.
TEST_F(Dosmem, RefusedAllocationEndsWith99)
{
    auto refused = [] {
        dup2(2, 1);
        use_up_pool_below(266);
        DosAddr p{0, 0};
        dos_getmem(p, 4250);
        _exit(0);
    };
    EXPECT_EXIT(refused(), testing::ExitedWithCode(99), "^dos_getmem: can't allocate 4250 bytes\\.\r\n$");

    // What is left is still handed out: the refusal is of the size, not of the pool.
    auto rest = [] {
        dup2(2, 1);
        use_up_pool_below(266);
        DosAddr p{0, 0};
        dos_getmem(p, static_cast<uint16_t>(hook_mem_largest_free() * 16));
        _exit(p.seg != 0 ? 7 : 8);
    };
    EXPECT_EXIT(rest(), testing::ExitedWithCode(7), "^$");
}

// Above 65,520 bytes the 16-bit paragraph sum would wrap to a block smaller than
// asked (every such size to no paragraphs at all): refused with the same line, and
// DOS never sees the wrapped count. The child reports the 48h calls it made on its
// way out, after the line.
void report_allocs()
{
    std::string n = "48h calls: " + std::to_string(calls_with(0x48).size()) + "\n";
    (void)!write(2, n.data(), n.size());
}

TEST_F(Dosmem, SizeAbove65520IsRefusedNotWrapped)
{
    for (uint16_t size : {65521, 65535}) {
        SCOPED_TRACE(size);
        auto ask = [size] {
            dup2(2, 1);
            hook_log_clear();
            atexit(report_allocs);
            DosAddr p{0, 0};
            dos_getmem(p, size);
            _exit(0);
        };
        EXPECT_EXIT(ask(), testing::ExitedWithCode(99),
                    "^dos_getmem: can't allocate " + std::to_string(size) + " bytes\\.\r\n48h calls: 0\n$");
    }
}

TEST_F(Dosmem, RefusedReleaseEndsWith99)
{
    auto foreign = [] {
        dup2(2, 1);
        DosAddr p{0x1234, 0}; // a segment no allocation handed out
        dos_freemem(p);
        _exit(0);
    };
    EXPECT_EXIT(foreign(), testing::ExitedWithCode(99), "^dos_freemem: dispose failure\r\n$");

    auto twice = [] {
        dup2(2, 1);
        DosAddr p{0, 0};
        dos_getmem(p, 4250);
        DosAddr copy = p;
        dos_freemem(p);
        dos_freemem(copy); // given back already
        _exit(0);
    };
    EXPECT_EXIT(twice(), testing::ExitedWithCode(99), "^dos_freemem: dispose failure\r\n$");
}
