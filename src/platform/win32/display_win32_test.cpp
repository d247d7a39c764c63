#include "platform/win32/display_win32.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::win32 {
namespace {

TEST(WholeScale, LargestWholeFactorThatFits) {
  const struct {
    int screen_width, screen_height, want;
  } cases[] = {
      {640, 480, 1},   {1280, 1024, 2}, {1920, 1080, 2}, {1920, 1440, 3},
      {2560, 1440, 3}, {3840, 2160, 4}, {800, 600, 1},   {320, 200, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen_width) + "x" +
                 std::to_string(c.screen_height));
    EXPECT_EQ(WholeScale(c.screen_width, c.screen_height, 640, 480), c.want);
  }
}

TEST(TitleWindowSize, WholeFactorsOrScaledDownToFit) {
  const struct {
    int screen_width, screen_height;
    WindowSize want;
  } cases[] = {
      {640, 480, {640, 480}},
      {1280, 1024, {1280, 960}},
      {1920, 1080, {1280, 960}},
      {800, 600, {640, 480}},
      // Smaller than the picture: the whole picture, in its shape.
      {320, 240, {320, 240}},
      {320, 200, {266, 200}},
      {600, 800, {600, 450}},
      {640, 400, {533, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen_width) + "x" +
                 std::to_string(c.screen_height));
    const WindowSize got =
        TitleWindowSize(c.screen_width, c.screen_height, 640, 480);
    EXPECT_EQ(got, c.want) << got.width << "x" << got.height;
  }
}

TEST(WinDisplay, EnterShowRefreshLeaveAndLeaveAgain) {
  WinDisplay display;
  std::vector<uint8_t> frame(640 * 480, 1);
  display.Leave();  // before Enter: nothing to do
  display.Enter();
  display.SetFrame(frame.data(), 640, 480);
  display.Refresh();
  display.Refresh();
  display.Leave();
  EXPECT_FALSE(display.on_screen());
  display.Leave();
}

}  // namespace
}  // namespace platform::win32
