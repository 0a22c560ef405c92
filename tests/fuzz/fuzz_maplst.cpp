// MAP.LST bytes through txt_read_line and line_value, as the generation run reads them.
// Invariants: no crash and no I/O error; a line is at most `max` (so 255) characters and
// holds no CR or Ctrl-Z; digits_value lies in 0..2^31-1 and agrees with an independent
// reading of the digits; line_value is its low 16 bits.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/txt.h"
#include "data/mapline.h"
#include "tests/support/ioresult.h"

static int32_t oracle(const PStr<255> &l)
{
    int64_t v = 0;
    for (int i = 0; i < l.len; i++) {
        unsigned char c = static_cast<unsigned char>(l.ch[i]);
        if (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            if (v > INT32_MAX)
                return 0; // once over, it stays over
        }
    }
    return static_cast<int32_t>(v);
}

// The directory the inputs are written in, removed when the fuzzer ends.
static char work_dir[4096];

static void remove_work_dir()
{
    unlink((std::string(work_dir) + "/MAP.LST").c_str());
    rmdir(work_dir);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Under TMPDIR when it is set, so that a run ended by a crash leaves nothing
    // outside the directory its caller cleans up.
    const char *tmp = getenv("TMPDIR");
    int n = snprintf(work_dir, sizeof work_dir, "%s/sb-fuzz-maplst-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (n <= 0 || static_cast<size_t>(n) >= sizeof work_dir || !mkdtemp(work_dir) || chdir(work_dir) != 0)
        abort();
    atexit(remove_work_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t max = size ? data[0] : 255;
    // A new file each time: one cut to nothing and written again is, on ext4, written
    // out to the disk when it is closed, which would make the disk the fuzzer's pace.
    unlink("MAP.LST");
    int fd = open("MAP.LST", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || (size > 1 && write(fd, data + 1, size - 1) != ssize_t(size - 1)))
        abort();
    close(fd);

    TextFile f;
    txt_open(f, "MAP.LST");
    for (int k = 0; k < 600; k++) {
        PStr<255> line = txt_read_line(f, max);
        if (io_result() != 0 || line.len > max)
            abort();
        if (memchr(line.ch, '\r', line.len) || memchr(line.ch, 0x1a, line.len))
            abort();
        int32_t d = digits_value(line);
        if (d < 0 || d != oracle(line))
            abort();
        if (line_value(line) != static_cast<int16_t>(static_cast<uint16_t>(d)))
            abort();
    }
    txt_close(f);
    if (io_result() != 0)
        abort();
    return 0;
}
