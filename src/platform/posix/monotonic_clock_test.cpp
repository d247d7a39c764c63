#include "platform/posix/monotonic_clock.h"

#include <gtest/gtest.h>

namespace platform::posix {
namespace {

int work_done = 0;
void CountWork() { ++work_done; }

TEST(MonotonicClock, FirstWaitStartsItsWorkOnce) {
  work_done = 0;
  MonotonicClock clock(1000);  // every wait a thousandth: 1 ms at most here
  clock.StartFirstWaitWith(CountWork);
  EXPECT_EQ(work_done, 0);
  clock.Delay(1000);
  EXPECT_EQ(work_done, 1);
  clock.Delay(1000);
  clock.Delay(0);
  EXPECT_EQ(work_done, 1);
}

}  // namespace
}  // namespace platform::posix
