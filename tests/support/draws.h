// Clock readings as the tests script them, and the suite's own model of the draw that
// a reading gives, kept apart from random/ on purpose: plain wide integers with the
// reductions written out, so that the values a test expects are not computed by the
// code under test.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/ops.h"

// The value in lo..hi that a draw reseeded from this reading gives.
int16_t model_draw(const ClockReading &c, int lo, int hi);

// The reading hs hundredths after midnight, taken round the clock.
ClockReading reading_at(long hs);
// The readings from from_hs to to_hs hundredths after midnight, one a hundredth.
std::vector<ClockReading> readings_between(long from_hs, long to_hs);
