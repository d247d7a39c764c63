#pragma once
// Waits and the time of day on Windows.

#include <functional>
#include <utility>

#include "platform/clock.h"

namespace platform::win32 {

/// Set by the console control handler along with BreakSignal, so that a
/// wait wakes up at once.
void* BreakEvent();

/// Each wait on a high-resolution waitable timer (a 1 ms timer period where
/// Windows has none), to an absolute deadline. While it waits it keeps the
/// program's windows answering (the title window); a break ends it early.
class WinClock : public Clock {
 public:
  /// `wait_divisor` shortens every wait; only test builds pass more than 1.
  explicit WinClock(unsigned wait_divisor = 1);
  ~WinClock() override;
  WinClock(const WinClock&) = delete;
  WinClock& operator=(const WinClock&) = delete;

  void Delay(unsigned ms) override;
  void DelayDoing(unsigned ms, const std::function<void()>& meanwhile) override;
  /// GetLocalTime, the milliseconds cut to hundredths.
  TimeOfDay Now() override;

  /// `work` is done once, in the first wait, once its deadline is set: what
  /// would otherwise cost a later moment of the run its time (the sound
  /// device's opening, which would fall inside the record lock).
  void StartFirstWaitWith(std::function<void()> work) {
    first_wait_work_ = std::move(work);
  }
  /// Shortens every later wait by `divisor` (test builds only).
  void set_wait_divisor(unsigned divisor) {
    wait_divisor_ = divisor == 0 ? 1 : divisor;
  }
  /// Whether the timer is a high-resolution one.
  bool high_resolution() const { return high_resolution_; }

 private:
  unsigned wait_divisor_;
  std::function<void()> first_wait_work_;
  void* timer_ = nullptr;
  bool high_resolution_ = false;
  bool period_set_ = false;
};

}  // namespace platform::win32
