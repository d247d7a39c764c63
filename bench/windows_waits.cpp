// parvex12_wait_accuracy.exe: how long each fixed wait of a complete run
// lasts on the Windows clock service (WinClock), timed with the performance
// counter. Run it with bench/wait_accuracy_windows.sh.

#include <windows.h>

#include <cstdio>

#include "platform/win32/clock_win32.h"

int main() {
  platform::win32::WinClock clock;
  std::printf("high-resolution timer: %s\n",
              clock.high_resolution() ? "yes" : "no (1 ms timer period)");
  // The waits of a complete run, in their order.
  const unsigned waits[] = {750, 3000, 100, 100, 100, 100, 100, 1000, 500};
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double worst = 0;
  int n = 0;
  for (const unsigned ms : waits) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    clock.Delay(ms);
    QueryPerformanceCounter(&end);
    const double measured = static_cast<double>(end.QuadPart - start.QuadPart) *
                            1000.0 / static_cast<double>(frequency.QuadPart);
    const double off = measured > ms ? measured - ms : ms - measured;
    if (off > worst) worst = off;
    std::printf("wait %d: nominal %5u ms, measured %9.3f ms, off by %.3f ms\n",
                ++n, ms, measured, off);
  }
  std::printf("largest deviation: %.3f ms\n", worst);
  return 0;
}
