#pragma once
// The program's fixed waits, on the clock service.

#include <functional>

namespace runtime {

/// Waits `ms` milliseconds on the clock service, with what has been drawn
/// brought to the screen first.
void Delay(unsigned ms);
/// The same wait, with `meanwhile` done once the wait has begun: work whose
/// result is looked at only after the wait (a flush) costs the run nothing.
void Delay(unsigned ms, const std::function<void()>& meanwhile);

}  // namespace runtime
