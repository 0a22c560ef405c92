// INT 21h: one dispatcher on AH over the DOS stand-ins. It takes each function's
// inputs out of the register block, resolves segment:offset addresses to owned
// memory, and puts results back with the carry as DOS does.
#include <cstring>

#include "platform/dosint.h"
#include "platform/intr.h"

namespace
{

constexpr uint8_t DEFAULT_MAJOR = 5;

void succeed(IntRegs *r)
{
    r->flags &= static_cast<uint16_t>(~FLAG_CARRY);
}

void fail(IntRegs *r, uint16_t code)
{
    r->flags |= FLAG_CARRY;
    r->ax = code;
}

void finish(IntRegs *r, int64_t v)
{
    if (v < 0) {
        fail(r, static_cast<uint16_t>(-v));
    } else {
        r->ax = static_cast<uint16_t>(v);
        succeed(r);
    }
}

// The NUL-terminated name at DS:DX, looked for only inside memory the program owns.
const char *name_at(const IntRegs *r, size_t *len)
{
    size_t avail;
    const char *p = static_cast<const char *>(mem_span(FarAddr{r->ds, r->dx}, &avail));
    if (!p)
        return nullptr;
    const void *nul = memchr(p, '\0', avail);
    if (!nul)
        return nullptr;
    *len = static_cast<size_t>(static_cast<const char *>(nul) - p);
    return p;
}

} // namespace

void int21_serve(IntRegs *r)
{
    uint8_t ah = static_cast<uint8_t>(r->ax >> 8);
    uint8_t al = static_cast<uint8_t>(r->ax);
    switch (ah) {
    case DOS_GET_TIME: {
        ClockReading t = clock_now();
        r->cx = static_cast<uint16_t>(t.hour << 8 | t.minute);
        r->dx = static_cast<uint16_t>(t.second << 8 | t.hundredths);
        succeed(r);
        return;
    }
    case DOS_GET_VERSION:
        r->ax = DEFAULT_MAJOR; // minor 0 in AH
        succeed(r);
        return;
    case DOS_CREATE:
    case DOS_OPEN: {
        size_t len;
        const char *name = name_at(r, &len);
        if (!name)
            return fail(r, DOS_ERR_INVALID_BLOCK);
        finish(r, ah == DOS_CREATE ? fs_create(name, len, r->cx) : fs_open(name, len, al));
        return;
    }
    case DOS_CLOSE: {
        int64_t v = fs_close(r->bx);
        if (v < 0)
            return fail(r, static_cast<uint16_t>(-v));
        succeed(r);
        return;
    }
    case DOS_READ:
    case DOS_WRITE: {
        uint16_t count = r->cx;
        void *buf = nullptr;
        if (count) {
            buf = plat_resolve(FarAddr{r->ds, r->dx}, count);
            if (!buf)
                return fail(r, DOS_ERR_INVALID_BLOCK);
        }
        if (ah == DOS_READ)
            return finish(r, fs_read(r->bx, buf, count));
        // CX 0 sets the length, as DOS does.
        if (count == 0)
            return finish(r, fs_truncate_here(r->bx));
        return finish(r, plat_ops.write(r->bx, buf, count));
    }
    case DOS_SEEK: {
        int64_t v = fs_seek(r->bx, al, static_cast<uint32_t>(r->cx) << 16 | r->dx);
        if (v < 0)
            return fail(r, static_cast<uint16_t>(-v));
        r->dx = static_cast<uint16_t>(v >> 16);
        r->ax = static_cast<uint16_t>(v);
        succeed(r);
        return;
    }
    case DOS_ALLOC: {
        uint16_t largest = 0;
        int64_t v = mem_alloc(r->bx, &largest);
        if (v < 0)
            r->bx = largest;
        finish(r, v);
        return;
    }
    case DOS_FREE:
        finish(r, mem_free(r->es));
        return;
    default:
        fail(r, DOS_ERR_INVALID_FUNCTION);
        return;
    }
}
