// The conventional-memory stand-in of the platform layer (INT 21h 48h/49h) and the
// segment:offset checks that every DOS call's DS:DX goes through.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/intr.h"
#include "platform/test/hooks.h"

namespace
{

// The pool spans segments 0x2000 up to but not including 0xA000 (0x2000 + 0x8000);
// FarTableReplacesItsOldestEntry relies on that upper bound.
constexpr uint16_t POOL = 0x2000;
constexpr uint16_t POOL_PARAS = 0x8000;

// Gives back the registers after the call so a test can read both outcomes: AX holds the segment
// when granted, or error 8 when refused, with BX then telling the largest free block.
IntRegs alloc(uint16_t paras)
{
    IntRegs r{};
    r.ax = 0x4800;
    r.bx = paras;
    plat_int21(&r);
    return r;
}

IntRegs release(uint16_t seg)
{
    IntRegs r{};
    r.ax = 0x4900;
    r.es = seg;
    plat_int21(&r);
    return r;
}

uint16_t take(uint16_t paras)
{
    IntRegs r = alloc(paras);
    EXPECT_FALSE(plat_refused(r)) << "allocating " << paras;
    return r.ax;
}

// The pool outlives a single test, so each one must start and end with it wholly free. Blocks
// taken through hold() are listed in held and given back in TearDown, which also runs when an
// ASSERT has ended the test body early.
class PlatformMem : public ::testing::Test
{
protected:
    std::vector<uint16_t> held;
    void SetUp() override { ASSERT_EQ(hook_mem_largest_free(), POOL_PARAS) << "pool not empty"; }
    void TearDown() override
    {
        for (uint16_t s : held)
            release(s);
        EXPECT_EQ(hook_mem_largest_free(), POOL_PARAS);
    }
    uint16_t hold(uint16_t paras)
    {
        uint16_t s = take(paras);
        held.push_back(s);
        return s;
    }
    // Takes the segment off the list as well, otherwise TearDown would release it a second time.
    // seg must come from hold(), since erase needs an element that was found.
    void drop(uint16_t seg)
    {
        EXPECT_FALSE(plat_refused(release(seg)));
        held.erase(std::find(held.begin(), held.end(), seg));
    }
};

TEST_F(PlatformMem, FirstFitAndReuseAfterFree)
{
    uint16_t a = hold(0x100), b = hold(0x200), c = hold(0x100);
    EXPECT_EQ(a, POOL);
    EXPECT_EQ(b, POOL + 0x100);
    EXPECT_EQ(c, POOL + 0x300);
    drop(b);
    EXPECT_EQ(hold(0x80), POOL + 0x100);  // into the hole b left
    EXPECT_EQ(hold(0x100), POOL + 0x180); // what is left of it
    EXPECT_EQ(hold(0x100), POOL + 0x400); // the hole's last 80h are too few
    // The blocks now end at 0x500, so the tail of 0x7B00 paragraphs is the largest free block, not
    // the 80h left in the hole.
    EXPECT_EQ(hook_mem_largest_free(), POOL_PARAS - 0x500);
    drop(a);
    EXPECT_EQ(hold(0x100), POOL);
}

TEST_F(PlatformMem, RefusalGivesLargestFreeBlock)
{
    struct Case {
        uint16_t paras;
        uint16_t bx;
    };
    hold(0x7000);
    uint16_t mid = hold(0x10);
    hold(0x0F00);
    drop(mid); // free: 10h in the middle, F0h at the end
    // The two free pieces add up to 100h, yet F1h is refused: a block must be contiguous. A
    // request for zero paragraphs is refused the same way.
    const Case cases[] = {{0xF1, 0xF0}, {0xFFFF, 0xF0}, {0, 0xF0}};
    for (const Case &c : cases) {
        IntRegs r = alloc(c.paras);
        EXPECT_TRUE(plat_refused(r)) << c.paras;
        EXPECT_EQ(r.ax, 8) << c.paras;
        EXPECT_EQ(r.bx, c.bx) << c.paras;
    }
    EXPECT_EQ(hook_mem_largest_free(), 0xF0);
    EXPECT_EQ(hold(0xF0), POOL + 0x7F10);
    // With the tail taken, only the 10h hole is left, one paragraph short of this request.
    IntRegs r = alloc(0x11);
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, 0x10);
}

TEST_F(PlatformMem, WholePoolThenNothing)
{
    EXPECT_EQ(hold(POOL_PARAS), POOL);
    IntRegs r = alloc(1);
    EXPECT_TRUE(plat_refused(r));
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, 0);
}

TEST_F(PlatformMem, BlockTableFull)
{
    // Sixty-four blocks use up the table, so the next request fails although 0x7FC0 paragraphs are
    // free. BX still reports them, so a refusal with error 8 can come with a BX larger than the
    // request.
    for (int i = 0; i < 64; i++)
        hold(1);
    IntRegs r = alloc(1);
    EXPECT_TRUE(plat_refused(r));
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, POOL_PARAS - 64);
}

TEST_F(PlatformMem, FreeOfASegmentNotHandedOutRefused)
{
    uint16_t s = hold(4);
    // Only the first segment of a block can be freed: s + 1 lies inside the block and s + 4 is the
    // paragraph just behind it.
    for (uint16_t bad : {uint16_t(0), uint16_t(s + 1), uint16_t(s + 4), uint16_t(0x9FFF), uint16_t(0xFFFF)}) {
        IntRegs r = release(bad);
        EXPECT_TRUE(plat_refused(r)) << bad;
        EXPECT_EQ(r.ax, 9) << bad;
    }
    drop(s);
    IntRegs again = release(s);
    EXPECT_TRUE(plat_refused(again));
    EXPECT_EQ(again.ax, 9);
}

char region_a[100];
char region_b[70][4];

TEST_F(PlatformMem, ResolveInsideOneRegionOnly)
{
    FarAddr a = plat_far(region_a, sizeof region_a);
    EXPECT_EQ(a.off, 0);
    EXPECT_EQ(plat_far(region_a, sizeof region_a).seg, a.seg);
    // The same address with another size gets a segment of its own, so each far address keeps the
    // limit it was registered with.
    FarAddr half = plat_far(region_a, 50);
    EXPECT_NE(half.seg, a.seg);

    EXPECT_EQ(plat_resolve(a, 100), region_a);
    EXPECT_EQ(plat_resolve({a.seg, 99}, 1), region_a + 99);
    EXPECT_EQ(plat_resolve({a.seg, 99}, 2), nullptr);
    EXPECT_EQ(plat_resolve({a.seg, 0xFFFF}, 1), nullptr);
    EXPECT_EQ(plat_resolve(half, 51), nullptr);
    EXPECT_EQ(plat_resolve({0, 0}, 1), nullptr);

    uint16_t s = hold(2), t = hold(1);
    uint8_t *p = static_cast<uint8_t *>(plat_resolve({s, 0}, 32));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plat_resolve({s, 31}, 1), p + 31);
    EXPECT_EQ(plat_resolve({uint16_t(s + 1), 0}, 16), p + 16);
    // With s at 0x2000 this is 1FFF:0010, linear 0x20000, so the check goes by linear address and
    // not by segment value.
    EXPECT_EQ(plat_resolve({uint16_t(s - 1), 0x10}, 32), p); // the same linear bytes
    // Bytes 16 to 47 are all allocated, but the last 16 belong to t; a range must lie within one
    // block.
    EXPECT_EQ(plat_resolve({s, 16}, 32), nullptr);           // runs into the next block
    EXPECT_NE(plat_resolve({t, 0}, 16), nullptr);
    drop(s);
    EXPECT_EQ(plat_resolve({s, 0}, 1), nullptr);
}

TEST_F(PlatformMem, FarTableReplacesItsOldestEntry)
{
    std::vector<FarAddr> got;
    for (auto &r : region_b)
        got.push_back(plat_far(r, sizeof r));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NE(got[i].seg, 0);
        EXPECT_TRUE(got[i].seg < POOL || got[i].seg >= 0xA000) << std::hex << got[i].seg;
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(got[i].seg, got[j].seg);
    }
    // Seventy regions were registered and the latest 64 still resolve, so the first six (70 - 64)
    // have been replaced.
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(plat_resolve(got[i], 4), i < 6 ? nullptr : region_b[i]) << i;
}

char name_nul[8] = "NUL";
char name_unended[8] = {'N', 'U', 'L', 'N', 'U', 'L', 'N', 'U'};
char after_unended = 0; // a NUL right behind it, outside the region
uint8_t buffer[16];

TEST_F(PlatformMem, DosCallsRefuseAddressesOutsideOwnedMemory)
{
    (void)after_unended;
    // Splits ax into AH and AL. Note that cx comes before bx here, while plat_call21 takes bx
    // first.
    auto with = [](uint16_t ax, FarAddr a, uint16_t cx = 0, uint16_t bx = 0) {
        return plat_call21(static_cast<uint8_t>(ax >> 8), static_cast<uint8_t>(ax), bx, cx, a);
    };
    FarAddr good = plat_far(name_nul, sizeof name_nul);
    IntRegs opened = with(0x3D02, good);
    ASSERT_FALSE(plat_refused(opened));
    uint16_t h = opened.ax;

    FarAddr buf = plat_far(buffer, sizeof buffer);
    struct Case {
        const char *what;
        IntRegs r;
    };
    // The calls run while this array is being built, so h must already be open and no pool block
    // held; the loop below only checks the results.
    const Case cases[] = {
        {"open, name nowhere", with(0x3D00, {0x0050, 0})},
        {"create, name nowhere", with(0x3C00, {0x0050, 0})},
        {"open, no NUL inside the region", with(0x3D00, plat_far(name_unended, sizeof name_unended))},
        {"open, offset past the region", with(0x3D00, {good.seg, 8})},
        {"write, buffer one byte too long", with(0x4000, buf, 17, h)},
        {"read, buffer one byte too long", with(0x3F00, {buf.seg, 1}, 16, h)},
        {"write, pool memory not allocated", with(0x4000, {0x9000, 0}, 1, h)},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(plat_refused(c.r)) << c.what;
        EXPECT_EQ(c.r.ax, 9) << c.what;
    }
    EXPECT_EQ(with(0x4000, buf, 16, h).ax, 16);

    // A name or a buffer in an allocated block is owned memory too.
    uint16_t s = hold(1);
    // Eight bytes copy the terminator too, which the open needs to find inside the block.
    memcpy(plat_resolve({s, 0}, 16), "nul.dat", 8);
    IntRegs again = with(0x3D00, {s, 0});
    EXPECT_FALSE(plat_refused(again));
    EXPECT_EQ(with(0x4000, {s, 0}, 16, h).ax, 16);
    // Sixteen bytes from offset 1 end one past the single paragraph, so AX is the error code and
    // not a byte count.
    EXPECT_EQ(with(0x4000, {s, 1}, 16, h).ax, 9);
    for (uint16_t x : {h, again.ax}) {
        IntRegs c{};
        c.ax = 0x3E00;
        c.bx = x;
        plat_int21(&c);
    }
}

} // namespace
