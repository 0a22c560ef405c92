// Tar headers laid out by hand: ustar fields, and the old GNU fields after them for 'S'.
#include "tests/support/tarbuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr size_t BLOCK = 512;

// An octal field of width n: n-1 digits and a NUL.
void octal(std::string &h, size_t at, size_t n, unsigned long long v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(n - 1), v);
    memcpy(h.data() + at, buf, n - 1);
    h[at + n - 1] = '\0';
}

std::string padded(const std::string &data)
{
    return data + std::string((BLOCK - data.size() % BLOCK) % BLOCK, '\0');
}

} // namespace

std::string tar_header(const std::string &name, char type, size_t size,
                       const std::vector<std::pair<size_t, size_t>> &sparse, size_t realsize)
{
    std::string h(BLOCK, '\0');
    memcpy(h.data(), name.data(), std::min(name.size(), size_t{100}));
    octal(h, 100, 8, 0644);
    octal(h, 108, 8, 0);
    octal(h, 116, 8, 0);
    octal(h, 124, 12, size);
    octal(h, 136, 12, 0);
    h[156] = type;
    if (type == 'S') {
        memcpy(h.data() + 257, "ustar  ", 8); // the old GNU magic and version
        for (size_t i = 0; i < sparse.size() && i < 4; i++) {
            octal(h, 386 + 24 * i, 12, sparse[i].first);
            octal(h, 386 + 24 * i + 12, 12, sparse[i].second);
        }
        octal(h, 483, 12, realsize);
    } else {
        memcpy(h.data() + 257, "ustar", 6);
        memcpy(h.data() + 263, "00", 2);
    }
    // The checksum is the sum of the header's bytes with its own field as spaces.
    memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : h)
        sum += static_cast<unsigned char>(c);
    char buf[8];
    snprintf(buf, sizeof buf, "%06o", sum);
    memcpy(h.data() + 148, buf, 7); // six digits, a NUL, and the space already there
    return h;
}

std::string tar_member(const std::string &name, const std::string &data, char type)
{
    return tar_header(name, type, data.size()) + padded(data);
}

std::string pax_record(const std::string &key, const std::string &value)
{
    std::string body = " " + key + "=" + value + "\n";
    size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len)
        len++;
    return std::to_string(len) + body;
}

std::string tar_end()
{
    return std::string(2 * BLOCK, '\0');
}
