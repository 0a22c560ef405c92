// The pending I/O error as a test takes it: read, then cleared, so that the test
// program goes on where the product would have ended in io_check.
#pragma once
#include <cstdint>

#include "console/txt.h"

inline uint16_t io_result()
{
    uint16_t e = io_error;
    io_error = 0;
    return e;
}
