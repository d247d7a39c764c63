#pragma once
// A time-of-day clock for time-outs of a few seconds, allowing for one
// midnight.

#include <cstdint>

namespace driver {

/// The local time of day in seconds since midnight, to the hundredth.
double SecondsNow();

/// True when at least `limit` whole seconds have passed since the reading
/// `start`. A reading earlier than `start` means midnight has passed.
bool TimedOut(double start, int16_t limit);

}  // namespace driver
