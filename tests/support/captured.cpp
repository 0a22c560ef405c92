/*
 * Swaps string buffers in under std::cout and std::cerr while f runs, and restores the old buffers
 * before the captured text is returned.
 */
#include "tests/support/captured.h"

#include <exception>
#include <iostream>
#include <sstream>

Captured captured(const std::function<int()> &f)
{
    std::ostringstream out, err;
    std::streambuf *o = std::cout.rdbuf(out.rdbuf()), *e = std::cerr.rdbuf(err.rdbuf());
    int rc;
    try {
        rc = f();
    } catch (const std::exception &x) {
        rc = -1;
        err << "threw " << x.what();
    }
    std::cout.rdbuf(o);
    std::cerr.rdbuf(e);
    return {rc, out.str(), err.str()};
}
