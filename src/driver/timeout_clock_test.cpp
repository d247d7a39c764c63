#include "driver/timeout_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes.h"

namespace driver {
namespace {

TEST(SecondsNow, TimeOfDayInSecondsAndHundredths) {
  const struct {
    platform::TimeOfDay t;
    double want;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{0, 0, 1, 50}, 1.5},
      {{1, 2, 3, 4}, 3723.04},
      {{12, 0, 0, 0}, 43200},
      {{23, 59, 59, 99}, 86399.99},
  };
  fakes::TestHost host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    host.clock.now_ms =
        ((c.t.hour * 60ull + c.t.minute) * 60 + c.t.second) * 1000 +
        c.t.hundredths * 10;
    EXPECT_DOUBLE_EQ(SecondsNow(), c.want);
  }
}

TEST(TimedOut, WholeSecondsSinceTheStartAcrossOneMidnight) {
  const struct {
    double start;
    int16_t limit;
    double now;
    bool want;
  } cases[] = {
      {100.00, 10, 109.99, false},
      {100.00, 10, 110.00, true},
      {100.00, 10, 100.00, false},
      {86395.50, 10, 3.00, false},  // start moves to -4.50: 7.50 seconds
      {86395.50, 10, 5.50, true},   // 10.00 seconds
      {86395.50, 10, 86399.99, false},
      {500.00, 0, 500.00, true},
      {500.00, -1, 500.00, true},
      {500.00, 10, 440.00, true},  // clock set back a minute: nearly a day
      {500.00, 32767, 440.00, true},
  };
  fakes::TestHost host;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.start << " " << c.limit << " " << c.now);
    host.clock.SetSeconds(c.now);
    EXPECT_EQ(TimedOut(c.start, c.limit), c.want);
  }
}

// A clock that answers a given list of times of day, one per reading.
class ScriptedClock : public platform::Clock {
 public:
  explicit ScriptedClock(std::vector<double> seconds) : seconds_(seconds) {}
  void Delay(unsigned) override {}
  platform::TimeOfDay Now() override {
    const double s = seconds_.at(next_++);
    const auto hundredths = static_cast<uint32_t>(s * 100 + 0.5);
    return {static_cast<uint8_t>(hundredths / 360000),
            static_cast<uint8_t>(hundredths / 6000 % 60),
            static_cast<uint8_t>(hundredths / 100 % 60),
            static_cast<uint8_t>(hundredths % 100)};
  }
  std::size_t readings() const { return next_; }

 private:
  std::vector<double> seconds_;
  std::size_t next_ = 0;
};

TEST(TimedOut, MidnightBetweenTheTwoReadingsOfOneCall) {
  fakes::TestHost host;
  // First call: 86399.90 sees no crossing, then 0.10 gives a negative time.
  // Second call: the crossing is seen and measured.
  ScriptedClock clock({86399.90, 0.10, 8.00, 8.00});
  platform::TheHost.clock = &clock;
  EXPECT_FALSE(TimedOut(86395.00, 10));
  EXPECT_TRUE(TimedOut(86395.00, 10));
  EXPECT_EQ(clock.readings(), 4u);
  platform::TheHost.clock = &host.clock;
}

TEST(TimedOut, StartIsNotChanged) {
  fakes::TestHost host;
  host.clock.SetSeconds(2.0);
  const double start = 86399.0;
  EXPECT_FALSE(TimedOut(start, 10));
  EXPECT_EQ(start, 86399.0);
}

}  // namespace
}  // namespace driver
