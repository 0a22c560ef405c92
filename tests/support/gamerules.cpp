// The game's file rules as the tests model them: line splitting and values, record
// layouts and a whole run's files, kept apart from the program's own code on purpose.
#include "tests/support/gamerules.h"

// Low byte first: 258 is appended as 02 01.
void put16(std::string &b, int v)
{
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>((v >> 8) & 0xff);
}

int16_t get16(const std::string &b, size_t at)
{
    // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended over the other
    // half. The caller must see that at + 1 is inside b.
    return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

int32_t get32(const std::string &b, size_t at)
{
    // Low word first, made unsigned so that a negative low half does not spill into the high one.
    return int32_t(uint32_t(uint16_t(get16(b, at))) | (uint32_t(uint16_t(get16(b, at + 2))) << 16));
}

std::string name_field(const std::string &s)
{
    // s may hold at most 32 characters, as the padding count is unsigned.
    return std::string(1, static_cast<char>(s.size())) + s + std::string(32 - s.size(), '\0');
}

std::string town_head(const std::vector<std::string> &lines, int t)
{
    std::string b;
    // Towns count from 1: town 2 takes lines[6] to lines[11]. Six words and two name fields make
    // 12 + 66 = 78 bytes.
    for (int k = 0; k < 6; k++)
        put16(b, value_of(lines[6 * (t - 1) + k]));
    return b + name_field("Unknown") + name_field("Dusty The Kid");
}

std::string town_record(const std::vector<std::string> &lines, int t, const Town &w)
{
    std::string b = town_head(lines, t);
    b += char(w.has_post);
    put16(b, w.post_no);
    b += '\0';
    b += char(w.toss);
    put16(b, w.post_kind);
    return b;
}

std::string post_record(int v0, int v1, int v2)
{
    std::string b = name_field("Unknown");
    // A zero word follows each value, so the record is 33 + 3 * 4 = 45 bytes.
    for (int v : {v0, v1, v2}) {
        put16(b, v);
        put16(b, 0);
    }
    return b;
}

std::string midnight_map(const std::string &maplst, int towns)
{
    auto lines = town_lines(maplst);
    std::string m(85, '\0');
    for (int t = 1; t <= towns; t++)
        m += town_record(lines, t, {1, t, 0, 1});
    return m;
}

std::string midnight_post(int posts)
{
    std::string p(45, '\0');
    for (int i = 0; i < posts; i++)
        p += post_record(1, 1, 1);
    return p;
}

ModelWorld model_world(const std::string &maplst, const std::vector<ClockReading> &readings)
{
    auto lines = town_lines(maplst);
    ModelWorld w;
    auto drawn = [&](int16_t lo, int16_t hi) {
        w.readings += 2;
        // The first draw brings the count to 2 and so uses readings[1]. The list must not be
        // empty, or size() - 1 wraps round.
        size_t i = w.readings - 1 < readings.size() ? w.readings - 1 : readings.size() - 1;
        return model_draw(readings[i], lo, hi);
    };
    w.map = std::string(85, '\0');
    Town t; // the run's records start zero-filled
    for (int n = 1; n <= 100; n++) {
        // Only the flag is cleared for each town; the number and kind carry over.
        t.has_post = 0;
        if (drawn(1, 15) <= 3) {
            t.post_kind = drawn(1, 2);
            t.has_post = 1;
            t.post_no = ++w.posts;
            // Separate statements fix the order of the three draws, which function arguments would
            // leave open.
            int v0 = drawn(1, 30000);
            int v1 = drawn(1, 30000);
            int v2 = drawn(1, 30000);
            // Record 0 comes with the first post, so a run that draws none leaves the file empty.
            if (w.post.empty())
                w.post = std::string(45, '\0');
            w.post += post_record(v0, v1, v2);
        }
        t.toss = drawn(0, 1) & 0xff;
        w.map += town_record(lines, n, t);
    }
    return w;
}

Drawable drawable(const std::vector<ClockReading> &readings)
{
    Drawable d;
    // Each reading is tried on every kind of draw; the ranges must stay the same as in
    // model_world.
    for (const ClockReading &r : readings) {
        (model_draw(r, 1, 15) <= 3 ? d.post : d.no_post) = true;
        d.kinds.insert(model_draw(r, 1, 2));
        d.values.insert(model_draw(r, 1, 30000));
        d.tosses.insert(model_draw(r, 0, 1));
    }
    return d;
}
