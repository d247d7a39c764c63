#include "recording_graph.h"

#include <initializer_list>
#include <optional>
#include <string_view>

namespace fakes {
namespace {

RecordingGraph* Active = nullptr;
graph::GraphCalls Kernel;  // what the wrapper passes the calls on to

std::string Num(int value) { return std::to_string(value); }

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text).push_back('"');
  return quoted;
}

void Note(std::string_view name, std::initializer_list<std::string> args) {
  std::string line(name);
  line += '(';
  bool first = true;
  for (const std::string& arg : args) {
    if (!first) line += ',';
    line += arg;
    first = false;
  }
  line += ')';
  Active->calls.push_back(line);
}

constexpr graph::GraphCalls kNoting = {
    [](std::span<const uint8_t> image) {
      const std::optional<graph::DriverInfo> info =
          graph::ReadDriverImage(image);
      Note("RegisterBGIdriver", {info ? info->name : std::string("?")});
      return Kernel.RegisterBGIdriver(image);
    },
    [](int16_t& driver, int16_t& mode, std::string_view path) {
      Note("InitGraph", {Num(driver), Quoted(path)});
      Kernel.InitGraph(driver, mode, path);
    },
    [] {
      Note("GraphResult", {});
      return Kernel.GraphResult();
    },
    [](int code) { return Kernel.GraphErrorMsg(code); },
    [](int colour) {
      Note("SetColor", {Num(colour)});
      Kernel.SetColor(colour);
    },
    [] {
      Note("GetMaxColor", {});
      return Kernel.GetMaxColor();
    },
    [](int pattern, int colour) {
      Note("SetFillStyle", {Num(pattern), Num(colour)});
      Kernel.SetFillStyle(pattern, colour);
    },
    [](int x, int y, int border) {
      Note("FloodFill", {Num(x), Num(y), Num(border)});
      Kernel.FloodFill(x, y, border);
    },
    [](int style, unsigned pattern, int thickness) {
      Note("SetLineStyle",
           {Num(style), Num(static_cast<int>(pattern)), Num(thickness)});
      Kernel.SetLineStyle(style, pattern, thickness);
    },
    [](int x1, int y1, int x2, int y2) {
      Note("Line", {Num(x1), Num(y1), Num(x2), Num(y2)});
      Kernel.Line(x1, y1, x2, y2);
    },
    [](int x1, int y1, int x2, int y2) {
      Note("Rectangle", {Num(x1), Num(y1), Num(x2), Num(y2)});
      Kernel.Rectangle(x1, y1, x2, y2);
    },
    [](int x, int y, int radius) {
      Note("Circle", {Num(x), Num(y), Num(radius)});
      Kernel.Circle(x, y, radius);
    },
    [](int x, int y, int x_radius, int y_radius) {
      Note("FillEllipse", {Num(x), Num(y), Num(x_radius), Num(y_radius)});
      Kernel.FillEllipse(x, y, x_radius, y_radius);
    },
    [](int font, int direction, int size) {
      Note("SetTextStyle", {Num(font), Num(direction), Num(size)});
      Kernel.SetTextStyle(font, direction, size);
    },
    [](int x, int y, std::string_view text) {
      Note("OutTextXY", {Num(x), Num(y), Quoted(text)});
      Kernel.OutTextXY(x, y, text);
    },
    [] {
      Note("CloseGraph", {});
      Kernel.CloseGraph();
    },
};

}  // namespace

RecordingGraph::RecordingGraph() : saved_(graph::Calls) {
  Active = this;
  Kernel = saved_;
  graph::Calls = kNoting;
}

RecordingGraph::~RecordingGraph() {
  graph::Calls = saved_;
  Active = nullptr;
}

}  // namespace fakes
