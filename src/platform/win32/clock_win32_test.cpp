#include "platform/win32/clock_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/host.h"
#include "platform/win32/speaker_win32.h"

namespace platform::win32 {
namespace {

TEST(WinClock, NowIsTheLocalTimeInHundredths) {
  WinClock clock;
  SYSTEMTIME before;
  GetLocalTime(&before);
  const TimeOfDay t = clock.Now();
  EXPECT_LT(t.hour, 24);
  EXPECT_LT(t.minute, 60);
  EXPECT_LT(t.second, 60);
  EXPECT_LT(t.hundredths, 100);
  // Within the same minute unless the minute turned meanwhile.
  if (before.wMinute == t.minute) {
    EXPECT_EQ(before.wHour, t.hour);
  }
}

// A wait of 20 s that a break must end at once: a clock that ignores the
// break fails here after those 20 s instead of hanging.
TEST(WinClock, ABreakEndsAWaitAtOnce) {
  WinClock clock;
  BreakSignal = 1;
  SetEvent(BreakEvent());
  const auto start = std::chrono::steady_clock::now();
  clock.Delay(20 * 1000);
  const auto waited = std::chrono::steady_clock::now() - start;
  BreakSignal = 0;
  ResetEvent(BreakEvent());
  EXPECT_LT(waited, std::chrono::seconds(1));
}

TEST(WinClock, AWaitAnswersTheThreadsWindowsAndEnds) {
  WinClock clock;
  // A message posted to the thread is taken while the wait goes on (before
  // its last 2 ms, which pass without the timer).
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  clock.Delay(20);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
}

TEST(WinClock, TheFirstWaitsWorkIsDoneOnceBeforeItsOwnWork) {
  WinClock clock;
  std::string order;
  clock.StartFirstWaitWith([&order] { order += "first "; });
  clock.DelayDoing(1, [&order] { order += "own "; });
  clock.DelayDoing(1, [&order] { order += "own "; });
  clock.Delay(1);
  EXPECT_EQ(order, "first own own ");
}

TEST(WinSpeaker, PrepareLooksForTheWaveOutputOnce) {
  WinSpeaker speaker;
  EXPECT_FALSE(speaker.prepared());
  speaker.Prepare();
  EXPECT_TRUE(speaker.prepared());
  speaker.Sound(700);  // silent where Wine has no sound driver
  speaker.NoSound();
}

}  // namespace
}  // namespace platform::win32
