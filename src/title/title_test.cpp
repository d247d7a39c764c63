#include "title/title.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/run_program.h"
#include "fakes.h"
#include "graph/font8x8.h"
#include "graph/graph.h"
#include "platform/host.h"
#include "recording_graph.h"
#include "runtime/halt.h"

namespace title {
namespace {

constexpr const char* kNotInitialized =
    "BGI Error: Graphics not initialized (use InitGraph)\n";

using fakes::HaltCode;
using fakes::HardwareScope;

// Notes what the display shows when the program starts to wait.
class WatchingClock : public fakes::FakeClock {
 public:
  explicit WatchingClock(const fakes::FakeDisplay& display)
      : display_(display) {}
  bool in_graphics_at_wait = false;
  int shown_at_wait = 0;
  int on_screen_at_wait = 0;
  bool break_during_wait = false;
  void Delay(unsigned ms) override {
    in_graphics_at_wait = display_.in_graphics;
    shown_at_wait = display_.shown;
    on_screen_at_wait = display_.shown_at_refresh;
    fakes::FakeClock::Delay(ms);
    if (break_during_wait) platform::BreakSignal = 1;
  }

 private:
  const fakes::FakeDisplay& display_;
};

class TitleTest : public testing::Test {
 protected:
  TitleTest() {
    graph::Graph = {};
    Title = {};
  }
  ~TitleTest() override {
    graph::Graph = {};
    Title = {};
  }
  // Runs the title screen on `hardware`; the picture is left in the display.
  void ShowOn(graph::GraphHardware hardware) {
    HardwareScope scope(hardware);
    ASSERT_EQ(HaltCode(ShowTitleScreen), -1);
  }
  int Count(int colour, int x1, int y1, int x2, int y2) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) n += host.display.At(x, y) == colour;
    }
    return n;
  }
  fakes::TestHost host;
};

TEST_F(TitleTest, MakesTheCallsOfThePictureInOrder) {
  fakes::RecordingGraph recording;
  ShowOn({});
  const std::vector<std::string> want = {
      "RegisterBGIdriver(CGA)",
      "RegisterBGIdriver(EGAVGA)",
      "RegisterBGIdriver(HERC)",
      "RegisterBGIdriver(ATT)",
      "RegisterBGIdriver(PC3270)",
      "InitGraph(0,\"\")",
      "GraphResult()",
      "SetColor(9)",
      "SetFillStyle(8,4)",
      "GetMaxColor()",
      "FloodFill(1,1,15)",
      "SetLineStyle(1,0,3)",
      "Rectangle(4,30,635,55)",
      "SetTextStyle(0,0,2)",
      "OutTextXY(100,36,\" Quorvane Software Product \")",
      "SetTextStyle(0,0,12)",
      "SetColor(5)",
      "Circle(315,134,90)",
      "FillEllipse(315,134,75,75)",
      "FillEllipse(315,134,50,50)",
      "FillEllipse(315,134,25,25)",
      "FillEllipse(315,134,10,10)",
      "SetColor(4)",
      "OutTextXY(170,80,\" Q \")",
      "SetColor(10)",
      "OutTextXY(210,105,\" S \")",
      "SetColor(11)",
      "SetTextStyle(0,0,1)",
      "OutTextXY(1,330,\"" + std::string(kRightsNotice) + "\")",
      "OutTextXY(1,340,\"" + std::string(kReservationNotice) + "\")",
      "SetColor(10)",
      "OutTextXY(520,31,\"tm\")",
      "SetColor(6)",
      "SetLineStyle(2,1,3)",
      "Line(348,205,633,55)",
      "Line(282,205,3,55)",
      "Line(633,55,320,350)",
      "Line(3,55,320,350)",
      "CloseGraph()",
  };
  EXPECT_EQ(recording.calls, want);
  EXPECT_EQ(Title.GraphDriver, graph::kVGA);
  EXPECT_EQ(Title.GraphMode, 2);
  EXPECT_EQ(Title.GraphError, 0);
}

TEST_F(TitleTest, HoldsThePictureForThreeSecondsThenReturnsToText) {
  WatchingClock clock(host.display);
  platform::TheHost.clock = &clock;
  ShowOn({});
  EXPECT_EQ(clock.delays, std::vector<unsigned>{3000});
  EXPECT_TRUE(clock.in_graphics_at_wait);
  EXPECT_EQ(clock.shown_at_wait, host.display.shown);  // all drawn before
  // and brought to the screen as the wait begins
  EXPECT_EQ(clock.on_screen_at_wait, host.display.shown);
  EXPECT_EQ(host.display.entered, 1);
  EXPECT_EQ(host.display.left, 1);
  EXPECT_FALSE(host.display.in_graphics);
  EXPECT_FALSE(graph::Graph.started);
  EXPECT_EQ(host.console.Transcript(), "");
}

TEST_F(TitleTest, NothingIsDrawnForADisplayThatShowsNoPictures) {
  host.display.shows_pictures = false;
  fakes::RecordingGraph recording;
  WatchingClock clock(host.display);
  platform::TheHost.clock = &clock;
  ShowOn({});
  // Every call is made, checked and held for three seconds as ever; only
  // the frame is left out.
  EXPECT_EQ(recording.calls.size(), 39u);
  EXPECT_EQ(clock.delays, std::vector<unsigned>{3000});
  EXPECT_TRUE(clock.in_graphics_at_wait);
  EXPECT_EQ(Title.GraphError, 0);
  EXPECT_EQ(host.display.entered, 1);
  EXPECT_EQ(host.display.left, 1);
  EXPECT_GT(host.display.shown, 0);
  EXPECT_EQ(host.display.width, 0);
  EXPECT_EQ(host.display.height, 0);
  EXPECT_TRUE(graph::Graph.frame.pixels.empty());
  EXPECT_EQ(host.console.Transcript(), "");
}

TEST_F(TitleTest, NoticeLinesFitOnOneLine) {
  EXPECT_LE(1 + 8 * kRightsNotice.size(), 640u);
  EXPECT_LE(1 + 8 * kReservationNotice.size(), 640u);
  EXPECT_NE(kRightsNotice.find("Quorvane"), std::string_view::npos);
}

TEST_F(TitleTest, BannerLettersLieInTheirBox) {
  ShowOn({});
  // Inside the frame, every light-blue pixel is a banner letter pixel.
  const std::string_view banner = " Quorvane Software Product ";
  for (int y = 33; y <= 52; ++y) {
    for (int x = 7; x <= 631; ++x) {
      bool letter = false;
      if (x >= 100 && x <= 531 && y >= 36 && y <= 51) {
        const graph::Glyph8x8& g = graph::GlyphOf(banner[(x - 100) / 16]);
        letter = (g[(y - 36) / 2] & (0x80 >> ((x - 100) % 16 / 2))) != 0;
      }
      // The target's outer ring crosses the letters at its top.
      const int got = host.display.At(x, y);
      if (letter) {
        ASSERT_TRUE(got == 9 || got == 5) << x << "," << y;
      } else {
        ASSERT_NE(got, 9) << x << "," << y;
      }
    }
  }
  EXPECT_GT(Count(9, 100, 36, 531, 51), 500);
}

TEST_F(TitleTest, BackgroundIsTheRedCrossHatch) {
  ShowOn({});
  const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  for (int y = 400; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool set = (rows[y % 8] & (0x80 >> (x % 8))) != 0;
      ASSERT_EQ(host.display.At(x, y), set ? 4 : 0) << x << "," << y;
    }
  }
}

TEST_F(TitleTest, BannerFrameIsDottedThreeWide) {
  ShowOn({});
  for (int y : {29, 30, 31}) {
    for (int x = 8; x <= 500; ++x) {
      const bool dot = (0xCCCC & (0x8000 >> ((x - 4) % 16))) != 0;
      if (dot) {
        ASSERT_EQ(host.display.At(x, y), 9) << x << "," << y;
      } else {
        ASSERT_NE(host.display.At(x, y), 9) << x << "," << y;
      }
    }
  }
  EXPECT_NE(host.display.At(20, 28), 9);
  EXPECT_NE(host.display.At(20, 32), 9);
}

TEST_F(TitleTest, StrokesMeetBelowTheTarget) {
  ShowOn({});
  EXPECT_EQ(host.display.At(320, 350), 6);
  EXPECT_GT(Count(6, 305, 335, 318, 350), 10);  // the stroke from the left
  EXPECT_GT(Count(6, 322, 335, 335, 350), 10);  // the stroke from the right
  EXPECT_EQ(Count(6, 300, 353, 340, 360), 0);   // and nothing below
  EXPECT_GT(Count(6, 340, 200, 356, 210), 5);   // the inner ends
  EXPECT_GT(Count(6, 274, 200, 290, 210), 5);
}

TEST_F(TitleTest, TargetLettersAndMark) {
  ShowOn({});
  EXPECT_GT(Count(10, 306, 105, 401, 200), 500);  // the S
  EXPECT_GT(Count(10, 520, 31, 535, 38), 10);     // "tm"
  EXPECT_EQ(Count(10, 536, 0, 639, 479), 0);
  EXPECT_GT(Count(5, 220, 40, 410, 230), 500);  // the magenta rings
  EXPECT_GT(Count(11, 1, 330, 639, 347), 100);  // the notice lines
}

TEST_F(TitleTest, At640x350TheStrokesEndIsClipped) {
  ShowOn({graph::kVGA, 1});
  EXPECT_EQ(host.display.height, 350);
  EXPECT_EQ(host.display.At(320, 350), -1);
  EXPECT_EQ(host.display.At(320, 349), 6);
  EXPECT_GT(Count(11, 1, 340, 639, 347), 50);  // the second notice line
  EXPECT_GT(Count(10, 306, 105, 401, 200), 500);
}

TEST_F(TitleTest, At640x200TheSIsLeftOutAndTheQShowsWhole) {
  ShowOn({graph::kVGA, 0});
  EXPECT_EQ(host.display.height, 200);
  EXPECT_EQ(Count(10, 306, 105, 401, 199), 0);
  const graph::Glyph8x8& q = graph::GlyphOf('Q');
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) {
      if ((q[row] & (0x80 >> col)) == 0) continue;
      for (int d = 0; d < 144; ++d) {
        const int x = 266 + col * 12 + d % 12;
        const int y = 80 + row * 12 + d / 12;
        ASSERT_EQ(host.display.At(x, y), 4) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(Count(11, 0, 0, 639, 199), 0);  // the notice is below the screen
  EXPECT_GT(Count(9, 100, 36, 531, 51), 500);
}

TEST_F(TitleTest, RefusedRegistrationEndsTheRunWithItsLabel) {
  const struct {
    std::size_t index;
    std::string label;
  } rows[] = {{0, "CGA"}, {1, "EGA/VGA"}, {2, "HERC"}, {4, "PC3270"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    graph::Graph = {};
    Title = {};
    host.console.pieces.clear();
    fakes::RecordingGraph recording;
    const std::span<const uint8_t> good = Title.drivers[row.index].image;
    std::vector<uint8_t> damaged(good.begin(), good.end());
    damaged[damaged.size() - 1] ^= 0xFF;
    Title.drivers[row.index].image = damaged;
    EXPECT_EQ(HaltCode(ShowTitleScreen), 1);
    EXPECT_EQ(host.console.Transcript(),
              row.label + ": Invalid device driver file ()\n");
    // The later drivers are not tried.
    ASSERT_EQ(recording.calls.size(), row.index + 2);
    EXPECT_EQ(recording.calls.back(), "GraphResult()");
    EXPECT_EQ(graph::Graph.registered.size(), row.index);
    EXPECT_EQ(host.display.entered, 0);
    EXPECT_TRUE(host.clock.delays.empty());
  }
}

TEST_F(TitleTest, FailedInitGraphWritesBothLines) {
  const struct {
    graph::GraphHardware hw;
    std::string text;
  } rows[] = {
      {{graph::kDetect, 0}, "Graphics hardware not detected"},
      {{graph::kVGA, 2, graph::kGrNoLoadMem},
       "Not enough memory to load driver"},
      {{graph::kVGA, 9}, "Invalid graphics mode for selected driver"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    graph::Graph = {};
    Title = {};
    host.console.pieces.clear();
    HardwareScope scope(row.hw);
    EXPECT_EQ(HaltCode(ShowTitleScreen), 1);
    EXPECT_EQ(host.console.Transcript(),
              "Graphics error:" + row.text + "\n" + kNotInitialized);
    EXPECT_LT(Title.GraphError, 0);
    EXPECT_EQ(host.display.entered, 0);
    EXPECT_TRUE(host.clock.delays.empty());
  }
}

TEST_F(TitleTest, GraphDriverFailureCutsTheLabel) {
  graph::Graph.result = graph::kGrInvalidDriver;
  EXPECT_EQ(HaltCode([] { GraphDriverFailure(std::string(300, 'x')); }), 1);
  EXPECT_EQ(host.console.Transcript(),
            std::string(255, 'x') + ": Invalid device driver file ()\n");
}

TEST_F(TitleTest, BreakDuringTheWaitStillReturnsToText) {
  WatchingClock clock(host.display);
  clock.break_during_wait = true;
  platform::TheHost.clock = &clock;
  HardwareScope scope({});
  EXPECT_EQ(HaltCode(ShowTitleScreen), 255);
  EXPECT_EQ(host.display.left, 1);
  EXPECT_FALSE(host.display.in_graphics);
  EXPECT_FALSE(graph::Graph.started);
}

}  // namespace
}  // namespace title
