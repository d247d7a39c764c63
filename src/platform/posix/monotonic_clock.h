#pragma once

#include "platform/clock.h"

namespace platform::posix {

/// Waits on CLOCK_MONOTONIC to an absolute deadline, so a wait keeps its
/// length whatever the wall clock does; the time of day is the local time.
class MonotonicClock : public Clock {
 public:
  void Delay(unsigned ms) override;
  TimeOfDay Now() override;
};

}  // namespace platform::posix
