#include "runtime/screen.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "platform/host.h"

namespace runtime {
namespace {

TEST(Screen, EachCallReachesTheHostsDisplay) {
  fakes::TestHost host;
  const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  EnterGraphicsScreen();
  EXPECT_TRUE(FramesSeen());
  host.display.shows_pictures = false;
  EXPECT_FALSE(FramesSeen());
  ShowFrame(pixels, 3, 2);
  EXPECT_EQ(host.display.At(2, 1), 6);
  EXPECT_EQ(host.display.shown_at_refresh, 0);
  RefreshDisplay();
  EXPECT_EQ(host.display.shown_at_refresh, 1);
  LeaveGraphicsScreen();
  EXPECT_EQ(host.display.entered, 1);
  EXPECT_EQ(host.display.left, 1);
}

TEST(Screen, WithoutOneNothingHappensAndTheFrameIsKept) {
  fakes::TestHost host;
  platform::TheHost.display = nullptr;
  const uint8_t pixels[1] = {7};
  EnterGraphicsScreen();
  EXPECT_TRUE(FramesSeen());
  ShowFrame(pixels, 1, 1);
  RefreshDisplay();
  LeaveGraphicsScreen();
  EXPECT_EQ(host.display.entered, 0);
  EXPECT_EQ(host.display.shown, 0);
}

}  // namespace
}  // namespace runtime
