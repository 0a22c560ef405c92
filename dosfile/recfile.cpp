// Files of fixed-size records written by record number. Stored records collect in a
// window of consecutive records, held in a DOS memory block, and reach the file in
// one DOS write when the window fills, when a positioning leaves it, or at close.
#include "dosfile/recfile.h"

#include <cstring>

#include "dosfile/dosmem.h"
#include "platform/intr.h"

uint8_t rec_error;

namespace
{

constexpr uint32_t LAST_RECORD = 65535;

// Not open: the open failed, or the file was closed. Nothing may then be stored
// through the missing buffer, nor a DOS call made with the handle.
bool not_open(const RecFile &f)
{
    return f.buffer.seg == 0 && f.buffer.off == 0;
}

} // namespace

void rec_truncate(std::string_view name)
{
    // dos_creat keeps the first 64 characters itself.
    int16_t handle = dos_creat(name);
    // A refused create gives -1, whose close prints nothing.
    dos_close(handle);
}

void rec_open(RecFile &f, std::string_view name, uint16_t records, uint16_t recsize)
{
    f.base = 0;
    f.slot = 0;
    f.count = 0;
    f.dirty = 0;
    pstr_set(f.name, name); // a name of at most 64 characters keeps the first 64
    f.recsize = recsize;

    // A record size of 0 or above the limit, or no records, would give a window of
    // no slots: such an open fails the way a refused open does, without asking DOS
    // to open a file that could never be written.
    if (recsize == 0 || recsize > REC_BUFFER_LIMIT || records == 0) {
        f.capacity = 0;
        f.bufsize = 0;
        f.handle = -1;
        f.buffer = DosAddr{0, 0};
        rec_error = 1;
        return;
    }

    uint16_t limit = static_cast<uint16_t>(REC_BUFFER_LIMIT / recsize);
    if (records > limit)
        records = limit;
    f.capacity = records;
    f.bufsize = static_cast<uint16_t>(records * recsize);

    f.handle = dos_open(pstr_view(f.name), DOS_ACCESS_RW);
    rec_error = f.handle == -1 ? 1 : 0;
    if (rec_error)
        f.buffer = DosAddr{0, 0};
    else
        dos_getmem(f.buffer, f.bufsize);
}

void rec_flush(RecFile &f)
{
    // On a file that is not open a flush does nothing at all, and leaves rec_error
    // as it was, as rec_close does.
    if (not_open(f))
        return;

    if (f.dirty) {
        dos_rseek(f.handle, f.base, f.recsize, DOS_SEEK_START);
        dos_write(f.handle, f.buffer, static_cast<uint16_t>(f.recsize * f.count));
        f.dirty = 0;
        rec_error = dos_shortwrite;
    } else {
        rec_error = 0;
    }

    // The new window begins at the current record, base + slot. Once record 65,535
    // has been stored that number is 65,536, which base cannot hold: the window then
    // parks at base 65,535, slot 1, the only state with a clean window and slot 1.
    // Wrapping to record 0 instead would let the next write overwrite record 0.
    uint32_t current = static_cast<uint32_t>(f.base) + f.slot;
    if (current > LAST_RECORD) {
        f.base = static_cast<uint16_t>(LAST_RECORD);
        f.slot = static_cast<uint16_t>(current - LAST_RECORD);
    } else {
        f.base = static_cast<uint16_t>(current);
        f.slot = 0;
    }
    f.count = 0;
    dos_rseek(f.handle, f.base, f.recsize, DOS_SEEK_START);
}

void rec_seek(RecFile &f, uint16_t n)
{
    // Not open: nothing to position, and handle -1 would only draw an RSEEK line.
    if (not_open(f))
        return;

    // The bound is taken in 32 bits: a window that ends at record 65,535 has
    // base + count = 65,536, which must not wrap to 0 and so exclude every n.
    if (f.base <= n && n <= static_cast<uint32_t>(f.base) + f.count) {
        f.slot = static_cast<uint16_t>(n - f.base);
        return;
    }
    if (f.dirty)
        rec_flush(f);
    f.base = n;
    f.slot = 0;
    f.count = 0;
    dos_rseek(f.handle, n, f.recsize, DOS_SEEK_START);
}

void rec_write(RecFile &f, const void *record)
{
    // Nothing can be stored on a file that is not open: the write is refused.
    if (not_open(f)) {
        rec_error = 1;
        return;
    }
    // The current record has passed 65,535 (record 65,535 was the last stored):
    // refused, storing nothing and leaving the window as it is, rather than
    // wrapping onto record 0. A rec_seek makes the file writable again.
    if (static_cast<uint32_t>(f.base) + f.slot > LAST_RECORD) {
        rec_error = 1;
        return;
    }

    dos_shortwrite = 0;
    if (!f.dirty || f.slot >= f.capacity)
        rec_flush(f);
    else
        rec_error = 0;

    uint32_t at = static_cast<uint32_t>(f.slot) * f.recsize;
    void *dst = plat_resolve(FarAddr{f.buffer.seg, static_cast<uint16_t>(f.buffer.off + at)}, f.recsize);
    if (dst == nullptr) {
        // The block was taken for bufsize bytes, so this cannot happen while the
        // RecFile is sound; storing nothing beats storing out of bounds.
        rec_error = 1;
        return;
    }
    std::memcpy(dst, record, f.recsize);
    f.slot++;
    if (f.count < f.slot)
        f.count++;
    f.dirty = 1;
}

void rec_close(RecFile &f)
{
    if (not_open(f))
        return;
    rec_flush(f);
    dos_close(f.handle);
    dos_freemem(f.buffer);
}
