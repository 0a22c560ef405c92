// Positionings of a plain file: the file services know where the host's descriptor
// stands and skip a move to that place, so after every read and write, straight or
// through the block read ahead, a positioning must still land where it says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/intr.h"
#include "platform/test/hooks.h"
#include "tests/support/files.h"

namespace
{

char name_buf[256];
char data_buf[256];

// One step on a handle: write bytes, read n (and get want), or move to origin+offset
// (and get want as the position).
struct Op {
    char kind; // 'w', 'r', 's'
    uint8_t origin;
    int32_t n;
    std::string want;
};

uint16_t open_file(const std::string &path, uint8_t ah, uint8_t al)
{
    std::snprintf(name_buf, sizeof name_buf, "%s", path.c_str());
    IntRegs r = plat_call21(ah, al, 0, 0, plat_far(name_buf, sizeof name_buf));
    EXPECT_FALSE(plat_refused(r)) << path;
    return r.ax;
}

void play(uint16_t h, const std::vector<Op> &ops)
{
    for (size_t i = 0; i < ops.size(); i++) {
        const Op &o = ops[i];
        SCOPED_TRACE(i);
        FarAddr buf = plat_far(data_buf, sizeof data_buf);
        if (o.kind == 'w') {
            memcpy(data_buf, o.want.data(), o.want.size());
            IntRegs r = plat_call21(DOS_WRITE, 0, h, static_cast<uint16_t>(o.want.size()), buf);
            EXPECT_EQ(r.ax, o.want.size());
        } else if (o.kind == 'r') {
            IntRegs r = plat_call21(DOS_READ, 0, h, static_cast<uint16_t>(o.n), buf);
            ASSERT_FALSE(plat_refused(r));
            EXPECT_EQ(std::string(data_buf, r.ax), o.want);
        } else {
            uint32_t off = static_cast<uint32_t>(o.n);
            IntRegs r{};
            r.ax = reg_ax(DOS_SEEK, o.origin);
            r.bx = h;
            r.cx = static_cast<uint16_t>(off >> 16);
            r.dx = static_cast<uint16_t>(off);
            plat_int21(&r);
            ASSERT_FALSE(plat_refused(r));
            EXPECT_EQ(std::to_string(uint32_t(r.dx) << 16 | r.ax), o.want);
        }
    }
}

void close_file(uint16_t h)
{
    plat_call21(DOS_CLOSE, 0, h, 0, FarAddr{0, 0});
}

class PlatformSeek : public ::testing::Test
{
protected:
    std::string dir;
    void SetUp() override
    {
        hook_reset();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { rm_tree(dir); }
};

TEST_F(PlatformSeek, EveryMoveLandsAfterReadsAndWrites)
{
    // Writes, then moves back to the start, to where the writes left off, and reads.
    uint16_t h = open_file(dir + "/W.DAT", DOS_CREATE, 0);
    play(h, {{'w', 0, 0, "abcdef"},
             {'s', DOS_SEEK_START, 6, "6"},
             {'w', 0, 0, "gh"},
             {'s', DOS_SEEK_START, 2, "2"},
             {'r', 0, 3, "cde"},
             {'s', DOS_SEEK_START, 5, "5"},
             {'r', 0, 9, "fgh"},
             {'s', DOS_SEEK_CURRENT, 0, "8"},
             {'s', DOS_SEEK_START, 0, "0"},
             {'w', 0, 0, "AB"},
             {'s', DOS_SEEK_CURRENT, -2, "0"},
             {'r', 0, 4, "ABcd"}});
    close_file(h);
    EXPECT_EQ(read_file(dir + "/W.DAT"), "ABcdefgh");

    // Read straight, as a handle that may write is: a move back to where it opened.
    write_file(dir + "/S.DAT", "0123456789");
    h = open_file(dir + "/S.DAT", DOS_OPEN, DOS_ACCESS_RW);
    play(h, {{'r', 0, 3, "012"},
             {'s', DOS_SEEK_START, 0, "0"},
             {'r', 0, 2, "01"},
             {'s', DOS_SEEK_START, 2, "2"}});
    close_file(h);

    // Read through the block ahead, which runs past the handle's place.
    h = open_file(dir + "/S.DAT", DOS_OPEN, DOS_ACCESS_READ);
    play(h, {{'r', 0, 4, "0123"},
             {'s', DOS_SEEK_START, 10, "10"},
             {'r', 0, 4, ""},
             {'s', DOS_SEEK_START, 4, "4"},
             {'r', 0, 2, "45"},
             {'s', DOS_SEEK_END, 0, "10"},
             {'r', 0, 2, ""}});
    close_file(h);
}

} // namespace
