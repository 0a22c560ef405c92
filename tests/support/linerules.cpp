// The line rules of MAP.LST as the tests model them, apart from the program's own code:
// a fuzz target holds the readers to them too.
#include "tests/support/linerules.h"

std::vector<std::string> town_lines(const std::string &bytes)
{
    std::vector<std::string> lines;
    std::string cur;
    size_t i = 0;
    bool ended = false;
    while (lines.size() < 600) {
        if (ended) {
            lines.push_back("");
            continue;
        }
        if (i >= bytes.size() || bytes[i] == '\x1a') {
            ended = true;
            if (!cur.empty())
                lines.push_back(cur);
            cur.clear();
            continue;
        }
        char c = bytes[i++];
        if (c == '\r') {
            if (i < bytes.size() && bytes[i] == '\n')
                i++;
            lines.push_back(cur);
            cur.clear();
        } else if (cur.size() < 255) {
            cur += c;
        }
    }
    return lines;
}

int16_t value_of(const std::string &line)
{
    uint64_t v = 0;
    for (unsigned char c : line) {
        if (c < '0' || c > '9')
            continue;
        v = v * 10 + (c - '0');
        if (v > 2147483647u)
            return 0; // 255 digits at most: once too big, it stays too big
    }
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}
