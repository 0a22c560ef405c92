// Internal to platform/: the plain procedures behind the INT 21h dispatcher, one per
// DOS function, the shared pieces of the memory and clock stand-ins, and the
// product's own entries of the host table (ops.h).
// Results: a value >= 0 on success, or minus the DOS error code.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/ops.h"

// Host calls that may wait, such as the open or read of a FIFO (terminal.cpp): from
// host_wait_begin to host_wait_end a Ctrl-Break ends the program at once, through the
// break vector; one that came before ends it at host_wait_begin. may_wait false: the
// call cannot wait (a plain file's read or write, an exclusive create), so the screen
// need not be sent before it.
void host_wait_begin(bool may_wait = true);
void host_wait_end();

// Runs a host call again for as long as a signal cuts it short: SIGINT is caught
// without SA_RESTART, so that a wait for a key wakes up, and any call may see EINTR.
// Each try looks at the break first, so a Ctrl-Break is never retried away.
template <typename Call> auto host_again(Call call, bool may_wait = true)
{
    decltype(call()) r;
    do {
        host_wait_begin(may_wait);
        r = call();
        host_wait_end();
    } while (r < 0 && errno == EINTR);
    return r;
}

// Files and handles (dosfs.cpp).
int64_t fs_create(const char *name, size_t len, uint16_t attr);
int64_t fs_open(const char *name, size_t len, uint8_t al);
int64_t fs_close(uint16_t h);
int64_t fs_read(uint16_t h, void *buf, uint16_t count);
int64_t fs_write(uint16_t h, const void *buf, uint16_t count);
int64_t fs_truncate_here(uint16_t h);
int64_t fs_seek(uint16_t h, uint8_t origin, uint32_t offset);

// The current directory is this run's until it ends (its lock is held on dir_fd, a
// descriptor of it that stays open): the file services may keep a copy of its names,
// read through dir_fd.
void fs_dir_held(int dir_fd);

// The DOS code for a host errno; parent_exists tells a missing file (2) from a
// missing directory (3).
uint16_t fs_dos_code(int err, bool parent_exists);

// Conventional memory (mem.cpp).
int64_t mem_alloc(uint16_t paras, uint16_t *largest);
int64_t mem_free(uint16_t seg);
// Like plat_resolve, but for as many bytes as the owned region holds from a on:
// *avail gets that count (0 and null when a is not owned).
void *mem_span(FarAddr a, size_t *avail);

// The time of day every clock service reads, through the host table (clock.cpp).
ClockReading clock_now();

// The product's entries of the host table: the INT 21h dispatcher (int21.cpp), the
// tick count and the idle call (clock.cpp), the host's clock and its sleep, the
// terminal's screen (screen.cpp) and keyboard (keyboard.cpp).
void int21_serve(IntRegs *r);
void int1a_serve(IntRegs *r);
void int2f_serve(IntRegs *r);
ClockReading clock_host();
void idle_host();
void scr_write_host(const char *text, size_t len);
void scr_attr_host(uint8_t attr);
void scr_clear_host();
int key_read_host();
