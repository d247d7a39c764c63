#include "runtime/waits.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "platform/host.h"
#include "runtime/halt.h"

namespace runtime {
namespace {

TEST(Waits, BreakEndsTheRunAtTheNextServiceWith255) {
  fakes::TestHost host;
  platform::BreakSignal = 1;
  try {
    Delay(100);
    FAIL();
  } catch (const HaltRequest& halt) {
    EXPECT_EQ(halt.exit_code, 255);
  }
  EXPECT_TRUE(host.clock.delays.empty());
  EXPECT_EQ(host.console.Transcript(), "");
}

}  // namespace
}  // namespace runtime
