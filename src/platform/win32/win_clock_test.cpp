#include "platform/win32/win_clock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/host.h"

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

TEST(WinClock, ABreakEndsAWaitAtOnce) {
  WinClock clock;
  BreakSignal = 1;
  SetEvent(BreakEvent());
  clock.Delay(3600 * 1000);  // would wait an hour
  BreakSignal = 0;
  ResetEvent(BreakEvent());
  SUCCEED();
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

}  // namespace
}  // namespace platform::win32
