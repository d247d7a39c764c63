#include "platform/posix/clock_posix.h"

#include <cerrno>
#include <ctime>

#include "platform/host.h"

namespace platform::posix {

void MonotonicClock::Delay(unsigned ms) { DelayDoing(ms, nullptr); }

void MonotonicClock::DelayDoing(unsigned ms,
                                const std::function<void()>& meanwhile) {
  ms /= wait_divisor_;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  if (first_wait_work_ != nullptr) {
    void (*work)() = first_wait_work_;
    first_wait_work_ = nullptr;
    work();
    if (BreakSignal != 0) return;
  }
  if (meanwhile) meanwhile();
  // A signal wakes the wait early only when it asks the run to end; any
  // other gets its work done and the wait goes on to the same deadline. The
  // work is looked at before each sleep too, so a signal that came just
  // before it is not left until the wait is over.
  for (;;) {
    if (on_wake_ != nullptr) on_wake_();
    if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) !=
        EINTR) {
      return;
    }
    if (BreakSignal != 0) return;
  }
}

TimeOfDay MonotonicClock::Now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  TimeOfDay t;
  t.hour = static_cast<uint8_t>(local.tm_hour);
  t.minute = static_cast<uint8_t>(local.tm_min);
  t.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  t.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000L);
  return t;
}

}  // namespace platform::posix
