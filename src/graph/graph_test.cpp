#include "graph/graph.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "fakes.h"
#include "recording_graph.h"
#include "runtime/halt.h"

namespace graph {
namespace {

using fakes::HaltCode;
using fakes::HardwareScope;

void RegisterAll() {
  for (auto image : {CGADriverImage, EGAVGADriverImage, HERCDriverImage,
                     ATTDriverImage, PC3270DriverImage}) {
    ASSERT_GE(RegisterBGIdriver(image()), 0);
  }
}

class GraphTest : public testing::Test {
 protected:
  GraphTest() { Graph = {}; }
  ~GraphTest() override { Graph = {}; }
  fakes::TestHost host;
};

TEST_F(GraphTest, ErrorMessages) {
  const struct {
    int code;
    std::string want;
  } rows[] = {
      {0, "No error"},
      {-1, "(BGI) graphics not installed"},
      {-2, "Graphics hardware not detected"},
      {-3, "Device driver file not found ()"},
      {-4, "Invalid device driver file ()"},
      {-5, "Not enough memory to load driver"},
      {-6, "Out of memory in scan fill"},
      {-7, "Out of memory in flood fill"},
      {-8, "Font file not found ()"},
      {-9, "Not enough memory to load font"},
      {-10, "Invalid graphics mode for selected driver"},
      {-11, "Graphics error"},
      {-12, "Graphics I/O error"},
      {-13, "Invalid font file ()"},
      {-14, "Invalid font number"},
      {-15, "Graphics error (-15)"},
      {-16, "Graphics error (-16)"},
      {-17, "Graphics error (-17)"},
      {-18, "Invalid version"},
      {-19, "Graphics error (-19)"},
      {1, "Graphics error (1)"},
      {32767, "Graphics error (32767)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(GraphErrorMsg(row.code), row.want);
  }
}

TEST_F(GraphTest, ErrorMessagesNameTheDriverLastSetOutToLoad) {
  int16_t driver = 0;
  int16_t mode = 0;
  InitGraph(driver, mode, "");  // nothing registered
  EXPECT_EQ(GraphResult(), kGrFileNotFound);
  EXPECT_EQ(GraphErrorMsg(-3), "Device driver file not found (EGAVGA.BGI)");
  EXPECT_EQ(GraphErrorMsg(-4), "Invalid device driver file (EGAVGA.BGI)");
}

TEST_F(GraphTest, RegisterReturnsTheDriverNumber) {
  EXPECT_EQ(RegisterBGIdriver(CGADriverImage()), kCGA);
  EXPECT_EQ(RegisterBGIdriver(EGAVGADriverImage()), kEGA);
  EXPECT_EQ(RegisterBGIdriver(HERCDriverImage()), kHercMono);
  EXPECT_EQ(RegisterBGIdriver(ATTDriverImage()), kATT400);
  EXPECT_EQ(RegisterBGIdriver(PC3270DriverImage()), kPC3270);
  EXPECT_EQ(GraphResult(), kGrOk);
}

TEST_F(GraphTest, DamagedImageIsRefusedWithMinusFour) {
  std::vector<uint8_t> bad(HERCDriverImage().begin(), HERCDriverImage().end());
  bad[bad.size() / 2] ^= 0x20;
  EXPECT_EQ(RegisterBGIdriver(bad), kGrInvalidDriver);
  EXPECT_EQ(GraphResult(), kGrInvalidDriver);
  EXPECT_EQ(GraphResult(), kGrOk);  // reading it reset it
  EXPECT_EQ(RegisterBGIdriver({}), kGrInvalidDriver);
  EXPECT_TRUE(Graph.registered.empty());
}

TEST_F(GraphTest, RegisterWhileStartedIsRefusedWithMinusEleven) {
  RegisterAll();
  int16_t driver = 0, mode = 0;
  InitGraph(driver, mode, "");
  ASSERT_TRUE(Graph.started);
  EXPECT_EQ(RegisterBGIdriver(CGADriverImage()), kGrError);
  EXPECT_EQ(GraphResult(), kGrError);
}

TEST_F(GraphTest, DetectionPicksVgaAt640x480x16) {
  RegisterAll();
  int16_t driver = 0, mode = 0;
  InitGraph(driver, mode, "");
  EXPECT_EQ(GraphResult(), kGrOk);
  EXPECT_EQ(driver, kVGA);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(GetMaxColor(), 15);
  EXPECT_EQ(Graph.driver_file_name, "EGAVGA.BGI");
  EXPECT_EQ(host.display.entered, 1);
  ASSERT_EQ(host.display.width, 640);
  ASSERT_EQ(host.display.height, 480);
  for (uint8_t p : host.display.frame) ASSERT_EQ(p, 0);
}

TEST_F(GraphTest, DetectedHardwareGivesItsMode) {
  const struct {
    GraphHardware hw;
    int driver, mode, width, height, max_colour;
  } rows[] = {
      {{kVGA, 2}, kVGA, 2, 640, 480, 15},
      {{kVGA, 1}, kVGA, 1, 640, 350, 15},
      {{kVGA, 0}, kVGA, 0, 640, 200, 15},
      {{kEGA, -1}, kEGA, 1, 640, 350, 15},
      {{kCGA, -1}, kCGA, 1, 640, 200, 1},
      {{kHercMono, -1}, kHercMono, 0, 720, 348, 1},
      {{kATT400, -1}, kATT400, 2, 640, 400, 1},
      {{kPC3270, -1}, kPC3270, 0, 720, 350, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.hw.adapter << "/" << row.hw.mode);
    HardwareScope scope(row.hw);
    Graph = {};
    RegisterAll();
    int16_t driver = 0, mode = 0;
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), kGrOk);
    EXPECT_EQ(driver, row.driver);
    EXPECT_EQ(mode, row.mode);
    EXPECT_EQ(Graph.frame.width, row.width);
    EXPECT_EQ(Graph.frame.height, row.height);
    EXPECT_EQ(GetMaxColor(), row.max_colour);
    CloseGraph();
  }
}

TEST_F(GraphTest, InitGraphFailures) {
  const struct {
    GraphHardware hw;
    bool register_drivers;
    int want;
  } rows[] = {
      {{kDetect, 0}, true, kGrNotDetected},
      {{kVGA, 2}, false, kGrFileNotFound},
      {{kVGA, 7}, true, kGrInvalidMode},
      {{kIBM8514, 0}, true, kGrInvalidDriver},
      {{kVGA, 2, kGrNoLoadMem}, true, kGrNoLoadMem},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    HardwareScope scope(row.hw);
    Graph = {};
    if (row.register_drivers) RegisterAll();
    int16_t driver = 0, mode = 0;
    InitGraph(driver, mode, "");
    EXPECT_FALSE(Graph.started);
    EXPECT_EQ(driver, row.want);
    EXPECT_EQ(GraphResult(), row.want);
    EXPECT_EQ(host.display.entered, 0);
  }
}

TEST_F(GraphTest, DrawingWithoutGraphicsEndsTheRun) {
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"SetColor", [] { SetColor(9); }},
      {"GetMaxColor", [] { GetMaxColor(); }},
      {"SetFillStyle", [] { SetFillStyle(8, 4); }},
      {"FloodFill", [] { FloodFill(1, 1, 15); }},
      {"SetLineStyle", [] { SetLineStyle(1, 0, 3); }},
      {"Line", [] { Line(0, 0, 5, 5); }},
      {"Rectangle", [] { Rectangle(0, 0, 5, 5); }},
      {"Circle", [] { Circle(5, 5, 3); }},
      {"FillEllipse", [] { FillEllipse(5, 5, 3, 3); }},
      {"SetTextStyle", [] { SetTextStyle(0, 0, 1); }},
      {"OutTextXY", [] { OutTextXY(0, 0, "x"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host.console.pieces.clear();
    EXPECT_EQ(HaltCode(row.call), 1);
    EXPECT_EQ(host.console.Transcript(),
              "BGI Error: Graphics not initialized (use InitGraph)\n");
  }
}

TEST_F(GraphTest, StartSettings) {
  RegisterAll();
  int16_t driver = 0, mode = 0;
  InitGraph(driver, mode, "");
  Line(0, 10, 19, 10);  // solid, one pixel wide, colour GetMaxColor
  for (int x = 0; x < 20; ++x) EXPECT_EQ(host.display.At(x, 10), 15);
  EXPECT_EQ(host.display.At(0, 9), 0);
  EXPECT_EQ(host.display.At(0, 11), 0);
  FillEllipse(100, 100, 5, 5);  // solid fill in colour 15
  EXPECT_EQ(host.display.At(100, 100), 15);
  OutTextXY(200, 200, "I");  // 8×8 font at size 1
  int lit = 0;
  for (int y = 200; y < 216; ++y) {
    for (int x = 200; x < 216; ++x) lit += host.display.At(x, y) == 15;
  }
  int bits = 0;
  for (uint8_t row : GlyphOf('I')) bits += std::popcount(row);
  EXPECT_EQ(lit, bits);
}

TEST_F(GraphTest, BadStylesAreRefusedAndLeaveTheStyle) {
  RegisterAll();
  int16_t driver = 0, mode = 0;
  InitGraph(driver, mode, "");
  SetLineStyle(5, 0, 1);
  EXPECT_EQ(GraphResult(), kGrError);
  SetLineStyle(0, 0, 2);
  EXPECT_EQ(GraphResult(), kGrError);
  SetFillStyle(12, 3);
  EXPECT_EQ(GraphResult(), kGrError);
  SetTextStyle(3, 0, 1);
  EXPECT_EQ(GraphResult(), kGrInvalidFontNum);
  EXPECT_EQ(Graph.pen.pattern, 0xFFFF);
  EXPECT_EQ(Graph.pen.thickness, 1);
  EXPECT_EQ(Graph.fill_pattern, kSolidFill);
  SetLineStyle(kUserBitLn, 0xA5A5, 3);
  EXPECT_EQ(Graph.pen.pattern, 0xA5A5);
  SetLineStyle(kDottedLn, 0xA5A5, 1);  // the pattern counts for style 4 only
  EXPECT_EQ(Graph.pen.pattern, 0xCCCC);
}

TEST_F(GraphTest, CircleIsScaledByTheAspect) {
  const struct {
    int mode;
    int height;
    int want_y_radius;
  } rows[] = {{2, 480, 60}, {1, 350, 44}, {0, 200, 25}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.height);
    HardwareScope scope({kVGA, row.mode});
    Graph = {};
    RegisterAll();
    int16_t driver = 0, mode = 0;
    InitGraph(driver, mode, "");
    SetColor(5);
    Circle(300, 100, 60);
    int top = -1, bottom = -1;
    for (int y = 0; y < row.height; ++y) {
      if (host.display.At(300, y) != 5) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    EXPECT_EQ(100 - top, row.want_y_radius);
    EXPECT_EQ(bottom - 100, row.want_y_radius);
    EXPECT_EQ(host.display.At(360, 100), 5);  // the x radius stays
    CloseGraph();
  }
}

TEST_F(GraphTest, CloseGraphReturnsToText) {
  RegisterAll();
  int16_t driver = 0, mode = 0;
  InitGraph(driver, mode, "");
  CloseGraph();
  EXPECT_FALSE(Graph.started);
  EXPECT_EQ(host.display.left, 1);
  CloseGraph();
  EXPECT_EQ(host.display.left, 1);
  EXPECT_EQ(HaltCode([] { SetColor(1); }), 1);
}

TEST_F(GraphTest, CallsAreRecordedByATestWrapper) {
  fakes::RecordingGraph recording;
  Calls.RegisterBGIdriver(CGADriverImage());
  Calls.RegisterBGIdriver(EGAVGADriverImage());
  int16_t driver = 0, mode = 0;
  Calls.InitGraph(driver, mode, "");
  Calls.GraphResult();
  Calls.SetColor(3);
  Calls.OutTextXY(1, 2, "ab");
  Calls.CloseGraph();
  const std::vector<std::string> want = {"RegisterBGIdriver(CGA)",
                                         "RegisterBGIdriver(EGAVGA)",
                                         "InitGraph(0,\"\")",
                                         "GraphResult()",
                                         "SetColor(3)",
                                         "OutTextXY(1,2,\"ab\")",
                                         "CloseGraph()"};
  EXPECT_EQ(recording.calls, want);
}

}  // namespace
}  // namespace graph
