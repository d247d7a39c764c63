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
  /// `work` starts the first wait, once its deadline is set, so that what it
  /// does before returning does not lengthen the wait.
  void StartFirstWaitWith(void (*work)()) { first_wait_work_ = work; }
  /// `work` runs before each wait sleeps and each time a signal that does
  /// not end the run wakes it (a resized window), before the wait goes on.
  void WakeWith(void (*work)()) { on_wake_ = work; }
  void Delay(unsigned ms) override;
  void DelayDoing(unsigned ms, const std::function<void()>& meanwhile) override;
  TimeOfDay Now() override;

 private:
  unsigned wait_divisor_;
  void (*first_wait_work_)() = nullptr;
  void (*on_wake_)() = nullptr;
};

}  // namespace platform::posix
