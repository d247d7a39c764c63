#include "runtime/waits.h"

#include "platform/clock.h"
#include "platform/host.h"
#include "runtime/halt.h"
#include "runtime/screen.h"

namespace runtime {

void Delay(unsigned ms) { Delay(ms, nullptr); }

void Delay(unsigned ms, const std::function<void()>& meanwhile) {
  PollBreak();
  // What has been drawn is on the screen while the program waits.
  RefreshDisplay();
  platform::TheHost.clock->DelayDoing(ms, meanwhile);
  PollBreak();
}

}  // namespace runtime
