#include "graph/graph.h"

#include <array>

#include "runtime/console_text.h"
#include "runtime/halt.h"
#include "runtime/screen.h"

namespace graph {

GraphHardware Hardware;
GraphState Graph;

namespace {

// The fill patterns, 8 rows each, set bits in the fill colour.
constexpr std::array<Glyph8x8, kLastFill + 1> kFillPatterns = {{
    {0, 0, 0, 0, 0, 0, 0, 0},                          // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0xFF, 0, 0, 0, 0, 0, 0},                    // lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // light slashes
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},  // slashes
    {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81},  // backslashes
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // light backslashes
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross-hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // close dots
}};

// The 16-pixel patterns of the line styles below kUserBitLn.
constexpr uint16_t kLinePatterns[] = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};

// Every drawing operation starts here: without graphics the run ends.
void RequireGraphics() {
  if (Graph.started) return;
  runtime::WriteLn("BGI Error: Graphics not initialized (use InitGraph)");
  runtime::Halt(1);
}

// Puts what has been drawn on the display, as video memory would show it.
void Present() {
  runtime::ShowFrame(Graph.frame.pixels.data(), Graph.frame.width,
                     Graph.frame.height);
}

const DriverInfo* RegisteredDriver(std::string_view name) {
  for (const DriverInfo& info : Graph.registered) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

void Fail(int code, int16_t& driver) {
  Graph.result = code;
  driver = static_cast<int16_t>(code);
}

// The settings in force right after InitGraph.
void StartSettings(const ModeInfo& mode) {
  Graph.mode = mode;
  Graph.pen = Pen{mode.max_colour, kLinePatterns[kSolidLn], 1};
  Graph.brush = Brush{kFillPatterns[kSolidFill], mode.max_colour};
  Graph.fill_pattern = kSolidFill;
  Graph.char_size = 1;
}

}  // namespace

int RegisterBGIdriver(std::span<const uint8_t> image) {
  const std::optional<DriverInfo> info = ReadDriverImage(image);
  if (Graph.started) {
    Graph.result = kGrError;
    return kGrError;
  }
  if (!info || !IsKnownDriverName(info->name)) {
    Graph.result = kGrInvalidDriver;
    return kGrInvalidDriver;
  }
  if (RegisteredDriver(info->name) == nullptr)
    Graph.registered.push_back(*info);
  return info->number;
}

void InitGraph(int16_t& driver, int16_t& mode,
               [[maybe_unused]] std::string_view path) {
  int adapter = driver;
  int mode_number = mode;
  if (driver == kDetect) {
    adapter = Hardware.adapter;
    mode_number = Hardware.mode;
    if (adapter == kDetect) return Fail(kGrNotDetected, driver);
  }
  const std::string_view name = DriverNameFor(adapter);
  if (name.empty()) return Fail(kGrInvalidDriver, driver);
  Graph.driver_file_name = std::string(name) + ".BGI";
  // No driver files come with the program: a driver that was not registered
  // is never found, wherever `path` points.
  const DriverInfo* info = RegisteredDriver(name);
  if (info == nullptr) return Fail(kGrFileNotFound, driver);
  const AdapterEntry* served = nullptr;
  for (const AdapterEntry& entry : info->adapters) {
    if (entry.adapter == adapter) served = &entry;
  }
  if (served == nullptr) return Fail(kGrInvalidDriver, driver);
  if (mode_number < 0) mode_number = served->best_mode;
  if (mode_number >= static_cast<int>(info->modes.size())) {
    return Fail(kGrInvalidMode, driver);
  }
  if (Hardware.start_error != 0) return Fail(Hardware.start_error, driver);

  driver = static_cast<int16_t>(adapter);
  mode = static_cast<int16_t>(mode_number);
  StartSettings(info->modes[mode_number]);
  Graph.started = true;
  Graph.result = kGrOk;
  runtime::EnterGraphicsScreen();
  // A frame that no display shows is not drawn at all: the drawing calls
  // keep their checks and settings, and cost neither time nor memory.
  Graph.frame = runtime::FramesSeen()
                    ? Frame::Blank(Graph.mode.width, Graph.mode.height)
                    : Frame{};
  Present();
}

int GraphResult() {
  const int result = Graph.result;
  Graph.result = kGrOk;
  return result;
}

std::string GraphErrorMsg(int code) {
  const std::string driver_file = Graph.driver_file_name;
  // No font of ours needs a file, so no font file name is ever set.
  const std::string font_file;
  switch (code) {
    case kGrOk:
      return "No error";
    case kGrNoInitGraph:
      return "(BGI) graphics not installed";
    case kGrNotDetected:
      return "Graphics hardware not detected";
    case kGrFileNotFound:
      return "Device driver file not found (" + driver_file + ")";
    case kGrInvalidDriver:
      return "Invalid device driver file (" + driver_file + ")";
    case kGrNoLoadMem:
      return "Not enough memory to load driver";
    case kGrNoScanMem:
      return "Out of memory in scan fill";
    case kGrNoFloodMem:
      return "Out of memory in flood fill";
    case kGrFontNotFound:
      return "Font file not found (" + font_file + ")";
    case kGrNoFontMem:
      return "Not enough memory to load font";
    case kGrInvalidMode:
      return "Invalid graphics mode for selected driver";
    case kGrError:
      return "Graphics error";
    case kGrIOerror:
      return "Graphics I/O error";
    case kGrInvalidFont:
      return "Invalid font file (" + font_file + ")";
    case kGrInvalidFontNum:
      return "Invalid font number";
    case kGrInvalidVersion:
      return "Invalid version";
    default:
      return "Graphics error (" + std::to_string(code) + ")";
  }
}

void SetColor(int colour) {
  RequireGraphics();
  // The frame buffer holds PC colour numbers 0-15 in every mode.
  Graph.pen.colour = colour & 0x0F;
}

int GetMaxColor() {
  RequireGraphics();
  return Graph.mode.max_colour;
}

void SetFillStyle(int pattern, int colour) {
  RequireGraphics();
  if (pattern < kEmptyFill || pattern > kLastFill) {
    Graph.result = kGrError;
    return;
  }
  Graph.fill_pattern = pattern;
  Graph.brush = Brush{kFillPatterns[pattern], colour & 0x0F};
}

void FloodFill(int x, int y, int border) {
  RequireGraphics();
  FloodFillArea(Graph.frame, x, y, border & 0x0F, Graph.brush);
  Present();
}

void SetLineStyle(int style, unsigned pattern, int thickness) {
  RequireGraphics();
  if (style < kSolidLn || style > kUserBitLn ||
      (thickness != 1 && thickness != 3)) {
    Graph.result = kGrError;
    return;
  }
  Graph.pen.pattern = style == kUserBitLn ? static_cast<uint16_t>(pattern)
                                          : kLinePatterns[style];
  Graph.pen.thickness = thickness;
}

void Line(int x1, int y1, int x2, int y2) {
  RequireGraphics();
  DrawLine(Graph.frame, x1, y1, x2, y2, Graph.pen);
  Present();
}

void Rectangle(int x1, int y1, int x2, int y2) {
  RequireGraphics();
  DrawLine(Graph.frame, x1, y1, x2, y1, Graph.pen);
  DrawLine(Graph.frame, x2, y1, x2, y2, Graph.pen);
  DrawLine(Graph.frame, x2, y2, x1, y2, Graph.pen);
  DrawLine(Graph.frame, x1, y2, x1, y1, Graph.pen);
  Present();
}

void Circle(int x, int y, int radius) {
  RequireGraphics();
  // Round to the nearest pixel so that a circle looks round on the screen.
  const int y_radius = (radius * Graph.mode.aspect + 5000) / 10000;
  DrawEllipse(Graph.frame, x, y, radius, y_radius, Graph.pen.colour,
              Graph.pen.thickness);
  Present();
}

void FillEllipse(int x, int y, int x_radius, int y_radius) {
  RequireGraphics();
  FillEllipseArea(Graph.frame, x, y, x_radius, y_radius, Graph.brush);
  DrawEllipse(Graph.frame, x, y, x_radius, y_radius, Graph.pen.colour,
              Graph.pen.thickness);
  Present();
}

void SetTextStyle(int font, int direction, int size) {
  RequireGraphics();
  // Only the built-in font is held in the program, drawn horizontally.
  if (font != 0 || direction != 0) {
    Graph.result = kGrInvalidFontNum;
    return;
  }
  Graph.char_size = size < 1 ? 1 : size;
}

void OutTextXY(int x, int y, std::string_view text) {
  RequireGraphics();
  DrawText(Graph.frame, x, y, text, Graph.char_size, Graph.pen.colour);
  Present();
}

void CloseGraph() {
  if (!Graph.started) return;
  Graph.started = false;
  runtime::LeaveGraphicsScreen();
}

constexpr GraphCalls kKernelCalls = {
    RegisterBGIdriver, InitGraph,    GraphResult,  GraphErrorMsg,
    SetColor,          GetMaxColor,  SetFillStyle, FloodFill,
    SetLineStyle,      Line,         Rectangle,    Circle,
    FillEllipse,       SetTextStyle, OutTextXY,    CloseGraph,
};
GraphCalls Calls = kKernelCalls;

}  // namespace graph
