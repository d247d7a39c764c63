// The title picture: drawing it into the frame buffer, and turning the frame
// buffer into terminal output.

#include <benchmark/benchmark.h>

#include <vector>

#include "graph/drivers.h"
#include "graph/graph.h"
#include "platform/host.h"
#include "platform/posix/display/terminal_picture.h"
#include "title/title.h"

namespace {

// Starts graphics off-screen (no display) on the 640×480 mode.
void StartGraphics() {
  platform::TheHost.display = nullptr;
  graph::Graph = {};
  for (const title::DriverToRegister& d : title::BuiltInDrivers()) {
    graph::RegisterBGIdriver(d.image);
  }
  int16_t driver = 0;
  int16_t mode = 0;
  graph::InitGraph(driver, mode, "");
}

std::vector<uint8_t> TitleFrame() {
  StartGraphics();
  title::DrawTitlePicture();
  return graph::Graph.frame.pixels;
}

// The 30 drawing calls, the whole-screen flood fill included, on a screen
// freshly cleared by InitGraph.
void BM_TitleDrawingCalls(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    StartGraphics();
    state.ResumeTiming();
    title::DrawTitlePicture();
    benchmark::DoNotOptimize(graph::Graph.frame.pixels.data());
  }
}
BENCHMARK(BM_TitleDrawingCalls)->Unit(benchmark::kMillisecond);

// The conversion of the whole picture into what the terminal gets, and its
// size in bytes.
void BM_Render(benchmark::State& state, platform::posix::PicturePlan plan) {
  const std::vector<uint8_t> frame = TitleFrame();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out =
        platform::posix::RenderPicture(plan, frame.data(), 640, 480);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

using platform::posix::PictureMode;
using platform::posix::PicturePlan;

void RenderArgs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// 80×24 cells of 10×20 pixels: too small for the picture at its own size.
BENCHMARK_CAPTURE(BM_Render, Sixels80x24,
                  PicturePlan{PictureMode::kSixels, 80, 24, 10, 20})
    ->Apply(RenderArgs);
// xterm at 100×40 cells of 10×20 pixels: the picture at its own size.
BENCHMARK_CAPTURE(BM_Render, Sixels640x480,
                  PicturePlan{PictureMode::kSixels, 100, 40, 10, 20})
    ->Apply(RenderArgs);
// A large window of a terminal without xterm's 1000×1000 limit: scaled by 2.
BENCHMARK_CAPTURE(BM_Render, Sixels1280x960,
                  PicturePlan{PictureMode::kSixels, 200, 60, 10, 20, 4096,
                              4096})
    ->Apply(RenderArgs);
// kitty and iTerm2 get one PNG of the picture, whatever the size.
BENCHMARK_CAPTURE(BM_Render, Kitty80x24,
                  PicturePlan{PictureMode::kKitty, 80, 24, 10, 20})
    ->Apply(RenderArgs);
BENCHMARK_CAPTURE(BM_Render, Kitty1280x960,
                  PicturePlan{PictureMode::kKitty, 200, 60, 10, 20})
    ->Apply(RenderArgs);
BENCHMARK_CAPTURE(BM_Render, Iterm2_80x24,
                  PicturePlan{PictureMode::kIterm2, 80, 24, 10, 20})
    ->Apply(RenderArgs);
BENCHMARK_CAPTURE(BM_Render, BlocksTruecolor80x24,
                  PicturePlan{PictureMode::kBlocksTruecolor, 80, 24})
    ->Apply(RenderArgs);
BENCHMARK_CAPTURE(BM_Render, Blocks256_80x24,
                  PicturePlan{PictureMode::kBlocks256, 80, 24})
    ->Apply(RenderArgs);
BENCHMARK_CAPTURE(BM_Render, Blocks16_80x24,
                  PicturePlan{PictureMode::kBlocks16, 80, 24})
    ->Apply(RenderArgs);
// The largest window tried, 250×80 cells.
BENCHMARK_CAPTURE(BM_Render, BlocksTruecolor250x80,
                  PicturePlan{PictureMode::kBlocksTruecolor, 250, 80})
    ->Apply(RenderArgs);
BENCHMARK_CAPTURE(BM_Render, Blocks16_250x80,
                  PicturePlan{PictureMode::kBlocks16, 250, 80})
    ->Apply(RenderArgs);

}  // namespace
