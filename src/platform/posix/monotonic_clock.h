#pragma once

#include "platform/clock.h"

namespace platform::posix {

/// Waits on CLOCK_MONOTONIC to an absolute deadline, so a wait keeps its
/// length whatever the wall clock does; the time of day is the local time.
class MonotonicClock : public Clock {
 public:
  /// Every wait lasts its length divided by `wait_divisor` (1 in the program).
  explicit MonotonicClock(unsigned wait_divisor = 1)
      : wait_divisor_(wait_divisor) {}
  void Delay(unsigned ms) override;
  TimeOfDay Now() override;

 private:
  unsigned wait_divisor_;
};

}  // namespace platform::posix
