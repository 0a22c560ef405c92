// The stand-in for conventional memory behind INT 21h 48h/49h, and the segment:offset
// address space that DOS calls see: pool blocks plus regions of the program's own
// data given a segment by plat_far. Every address a DOS call takes is checked here.
#include <cstring>

#include "platform/dosint.h"
#include "platform/intr.h"

namespace
{

// Segments 2000h-9FFFh: what a 640 KiB PC leaves free above DOS and this program
// once loaded, 512 KiB. Static so that nothing is allocated; untouched pages of it
// never become resident.
constexpr uint32_t POOL_FIRST = 0x2000;
constexpr uint32_t POOL_PARAS = 0x8000;
alignas(16) uint8_t pool[POOL_PARAS * 16];

struct Block {
    uint16_t seg, paras;
};
constexpr int MAX_BLOCKS = 64;
Block blocks[MAX_BLOCKS]; // sorted by segment, so the gaps between them are the free space
int nblocks;

// Regions of the program's static data. Segments are names only, handed out from
// 0100h up, below the pool; a replaced entry's segment is not reused while a
// newer entry could still be confused with it.
struct Region {
    const void *p;
    uint32_t len;
    uint16_t seg;
};
constexpr int MAX_REGIONS = 64;
constexpr uint16_t REGION_FIRST = 0x0100;
Region regions[MAX_REGIONS];
int nregions;
int oldest; // next entry to replace once the table is full
uint16_t next_seg = REGION_FIRST;

uint32_t largest_gap(int *at, uint16_t *seg, uint16_t want)
{
    uint32_t best = 0, start = POOL_FIRST;
    bool found = false;
    for (int i = 0; i <= nblocks; i++) {
        uint32_t end = i < nblocks ? blocks[i].seg : POOL_FIRST + POOL_PARAS;
        uint32_t gap = end - start;
        if (gap > best)
            best = gap;
        if (!found && want && gap >= want) {
            found = true;
            *at = i;
            *seg = static_cast<uint16_t>(start);
        }
        if (i < nblocks)
            start = blocks[i].seg + blocks[i].paras;
    }
    if (want && !found)
        *at = -1;
    return best;
}

uint16_t next_region_seg(uint16_t seg)
{
    return seg + 1u >= POOL_FIRST ? REGION_FIRST : static_cast<uint16_t>(seg + 1);
}

bool seg_in_use(uint16_t seg)
{
    for (int i = 0; i < nregions; i++)
        if (regions[i].seg == seg)
            return true;
    return false;
}

} // namespace

int64_t mem_alloc(uint16_t paras, uint16_t *largest)
{
    int at = -1;
    uint16_t seg = 0;
    uint32_t best = largest_gap(&at, &seg, paras);
    if (paras == 0 || at < 0 || nblocks == MAX_BLOCKS) {
        *largest = static_cast<uint16_t>(best);
        return -DOS_ERR_NO_MEMORY;
    }
    memmove(&blocks[at + 1], &blocks[at], (nblocks - at) * sizeof(Block));
    blocks[at] = Block{seg, paras};
    nblocks++;
    return seg;
}

int64_t mem_free(uint16_t seg)
{
    for (int i = 0; i < nblocks; i++) {
        if (blocks[i].seg == seg) {
            memmove(&blocks[i], &blocks[i + 1], (nblocks - i - 1) * sizeof(Block));
            nblocks--;
            return 0;
        }
    }
    return -DOS_ERR_INVALID_BLOCK;
}

FarAddr plat_far(const void *p, size_t len)
{
    uint32_t n = len > 0x10000 ? 0x10000 : static_cast<uint32_t>(len);
    for (int i = 0; i < nregions; i++)
        if (regions[i].p == p && regions[i].len == n)
            return FarAddr{regions[i].seg, 0};
    int slot;
    if (nregions < MAX_REGIONS) {
        slot = nregions++;
    } else {
        slot = oldest;
        oldest = (oldest + 1) % MAX_REGIONS;
        regions[slot].seg = 0;
    }
    // The counter goes round all of 0100h-1FFFh before a segment comes back, so an
    // address into a replaced region is unlikely to reach the region that follows it.
    while (seg_in_use(next_seg))
        next_seg = next_region_seg(next_seg);
    regions[slot] = Region{p, n, next_seg};
    next_seg = next_region_seg(next_seg);
    return FarAddr{regions[slot].seg, 0};
}

void *mem_span(FarAddr a, size_t *avail)
{
    *avail = 0;
    for (int i = 0; i < nregions; i++) {
        if (regions[i].seg == a.seg) {
            if (a.off >= regions[i].len)
                return nullptr;
            *avail = regions[i].len - a.off;
            return const_cast<uint8_t *>(static_cast<const uint8_t *>(regions[i].p)) + a.off;
        }
    }
    uint32_t lin = static_cast<uint32_t>(a.seg) * 16 + a.off;
    for (int i = 0; i < nblocks; i++) {
        uint32_t start = static_cast<uint32_t>(blocks[i].seg) * 16;
        uint32_t end = start + static_cast<uint32_t>(blocks[i].paras) * 16;
        if (lin >= start && lin < end) {
            *avail = end - lin;
            return pool + (lin - POOL_FIRST * 16);
        }
    }
    return nullptr;
}

void *plat_resolve(FarAddr a, size_t len)
{
    size_t avail;
    void *p = mem_span(a, &avail);
    if (!p)
        return nullptr;
    return len <= avail ? p : nullptr;
}
