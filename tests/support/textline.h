// The line rule of data/ over a text held whole in memory, for the tests: the product
// reads its texts as streams, a run of bytes at a time.
#pragma once
#include <cstddef>
#include <string>

#include "data/mapline.h"

// One line of a text held whole in memory, read from pos as a text file reads it.
struct TextLine {
    size_t start; // first byte of the line
    size_t len;   // the line's bytes before its end, all of them
    size_t next;  // where the next line starts
    LineStop stop;
};
// Past the text's end (a Ctrl-Z or the last byte) every line is empty and next stays.
inline TextLine text_line(PStr<255> &line, uint8_t max, const char *bytes, size_t n, size_t pos)
{
    line.len = 0;
    if (pos > n)
        pos = n;
    LineRun run = line_run(line, max, bytes + pos, n - pos);
    TextLine t{pos, run.used, pos + run.used, run.stop};
    if (run.stop == LINE_AT_CR) {
        t.next++;
        if (t.next < n && line_end_takes(static_cast<uint8_t>(bytes[t.next])))
            t.next++;
    }
    return t;
}
