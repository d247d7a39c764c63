#include "platform/win32/clock_win32.h"

#include <windows.h>

#include "platform/host.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform::win32 {
namespace {

// The last part of each wait, passed without the timer.
constexpr LONGLONG kSpinMicroseconds = 2000;

// Manual-reset: once a break came, every later wait ends at once too.
const HANDLE TheBreakEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

}  // namespace

void* BreakEvent() { return TheBreakEvent; }

WinClock::WinClock(unsigned wait_divisor)
    : wait_divisor_(wait_divisor == 0 ? 1 : wait_divisor) {
  timer_ = CreateWaitableTimerExW(nullptr, nullptr,
                                  CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
  high_resolution_ = timer_ != nullptr;
  if (timer_ == nullptr) {
    // Older Windows: an ordinary timer, with the system timer at 1 ms so that
    // it fires within a millisecond of its deadline.
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    period_set_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  }
}

WinClock::~WinClock() {
  if (timer_ != nullptr) CloseHandle(timer_);
  if (period_set_) timeEndPeriod(1);
}

void WinClock::Delay(unsigned ms) { DelayDoing(ms, nullptr); }

void WinClock::DelayDoing(unsigned ms, const std::function<void()>& meanwhile) {
  ms /= wait_divisor_;
  LARGE_INTEGER frequency, start;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const LONGLONG deadline = start.QuadPart + frequency.QuadPart * ms / 1000;
  if (first_wait_work_) {
    const std::function<void()> work = std::move(first_wait_work_);
    first_wait_work_ = nullptr;
    work();
  }
  if (meanwhile) meanwhile();
  for (;;) {
    if (BreakSignal != 0) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const LONGLONG left = deadline - now.QuadPart;
    if (left <= 0) return;
    // A timer can fire a few milliseconds late on a busy machine: it is set
    // for the wait less the last stretch, which passes yielding the processor
    // until the deadline.
    const LONGLONG spin = frequency.QuadPart * kSpinMicroseconds / 1000000;
    if (left <= spin) {
      SwitchToThread();
      continue;
    }
    // Relative due times are negative, in units of 100 ns.
    LARGE_INTEGER due;
    due.QuadPart = -((left - spin) * 10000000 / frequency.QuadPart);
    if (due.QuadPart == 0) due.QuadPart = -1;
    if (timer_ == nullptr ||
        !SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      Sleep(static_cast<DWORD>((left - spin) * 1000 / frequency.QuadPart));
      continue;
    }
    const HANDLE waits[2] = {timer_, BreakEvent()};
    const DWORD woke =
        MsgWaitForMultipleObjects(2, waits, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0 + 2) {
      // A message for a window of this thread: answered, then back to waiting.
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      CancelWaitableTimer(timer_);
    }
  }
}

TimeOfDay WinClock::Now() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  TimeOfDay t;
  t.hour = static_cast<uint8_t>(local.wHour);
  t.minute = static_cast<uint8_t>(local.wMinute);
  t.second = static_cast<uint8_t>(local.wSecond > 59 ? 59 : local.wSecond);
  t.hundredths = static_cast<uint8_t>(local.wMilliseconds / 10);
  return t;
}

}  // namespace platform::win32
