#include "platform/posix/clock_posix.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host.h"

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

TEST(MonotonicClock, WorkDoneInAWaitTakesNothingFromItsLength) {
  MonotonicClock clock;
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  clock.DelayDoing(300, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    done = true;
  });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(done);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  // Work done before the wait began would make it 450 ms at least.
  EXPECT_LT(waited, std::chrono::milliseconds(440));
}

std::atomic<int> Wakes{0};

void CountWake() { ++Wakes; }

void Ignore(int) {}

TEST(MonotonicClock, ASignalThatDoesNotEndTheRunGetsItsWorkDone) {
  struct sigaction handler = {}, old = {};
  handler.sa_handler = Ignore;
  sigemptyset(&handler.sa_mask);
  sigaction(SIGWINCH, &handler, &old);
  Wakes = 0;
  BreakSignal = 0;
  MonotonicClock clock;
  clock.WakeWith(CountWake);
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  // Signals the waiting thread until the wait has woken up for one (the
  // first call comes before it sleeps).
  std::thread resizer([&] {
    while (Wakes < 2 && !done) {
      pthread_kill(waiter, SIGWINCH);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  clock.Delay(300);
  done = true;
  resizer.join();
  sigaction(SIGWINCH, &old, nullptr);
  EXPECT_GE(Wakes, 2);
  EXPECT_EQ(BreakSignal, 0);
}

}  // namespace
}  // namespace platform::posix
