#pragma once
// The clock service: every wait of the program and the time of day.

#include <cstdint>
#include <functional>

namespace platform {

/// Local time of day as the DOS time query gives it.
struct TimeOfDay {
  uint8_t hour = 0;        // 0-23
  uint8_t minute = 0;      // 0-59
  uint8_t second = 0;      // 0-59
  uint8_t hundredths = 0;  // 0-99
};

class Clock {
 public:
  virtual ~Clock() = default;
  /// Waits `ms` milliseconds; may return early only when a break signal came.
  virtual void Delay(unsigned ms) = 0;
  /// Waits `ms` milliseconds counted from the call, doing `meanwhile` first:
  /// the work takes nothing from the wait's length unless it outlasts it. A
  /// clock whose time does not pass while the program works just does the
  /// work and waits.
  virtual void DelayDoing(unsigned ms, const std::function<void()>& meanwhile) {
    if (meanwhile) meanwhile();
    Delay(ms);
  }
  /// The local time of day, to the hundredth of a second.
  virtual TimeOfDay Now() = 0;
};

}  // namespace platform
