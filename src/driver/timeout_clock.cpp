#include "driver/timeout_clock.h"

#include "runtime/dos.h"

namespace driver {
namespace {

constexpr double kSecondsPerDay = 86400;

}  // namespace

double SecondsNow() {
  const runtime::TimeOfDay t = runtime::GetTime();
  const double hour = t.hour;
  const double minute = t.minute;
  const double second = t.second;
  const double hundredths = t.hundredths;
  return hour * 3600 + minute * 60 + second + hundredths / 100;
}

bool TimedOut(double start, int16_t limit) {
  // A clock that went back since `start` counts as one midnight passed; a
  // wait of a day or more is not measured, which a time-out of seconds never
  // is.
  if (SecondsNow() < start) start -= kSecondsPerDay;
  const double elapsed = SecondsNow() - start;
  return static_cast<int32_t>(elapsed) >= static_cast<int32_t>(limit);
}

}  // namespace driver
