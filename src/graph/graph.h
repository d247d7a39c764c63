#pragma once
// The graphics kernel: driver registration, detection and start-up, the
// drawing state, and the drawing operations into the mode's frame buffer.
// What is drawn is shown on the host's graphics display, when there is one.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/drivers.h"
#include "graph/font8x8.h"
#include "graph/raster.h"

namespace graph {

/// Result codes of the kernel, as GraphResult gives them.
enum GraphCode : int {
  kGrOk = 0,
  kGrNoInitGraph = -1,
  kGrNotDetected = -2,
  kGrFileNotFound = -3,
  kGrInvalidDriver = -4,
  kGrNoLoadMem = -5,
  kGrNoScanMem = -6,
  kGrNoFloodMem = -7,
  kGrFontNotFound = -8,
  kGrNoFontMem = -9,
  kGrInvalidMode = -10,
  kGrError = -11,
  kGrIOerror = -12,
  kGrInvalidFont = -13,
  kGrInvalidFontNum = -14,
  kGrInvalidVersion = -18,
};

/// The line styles of SetLineStyle; kUserBitLn takes its pattern argument.
enum LineStyle : int {
  kSolidLn = 0,
  kDottedLn = 1,
  kCenterLn = 2,
  kDashedLn = 3,
  kUserBitLn = 4,
};

/// The fill patterns of SetFillStyle.
enum FillPattern : int {
  kEmptyFill = 0,
  kSolidFill = 1,
  kXHatchFill = 8,
  kLastFill = 11,
};

/// The graphics hardware as detection finds it. It belongs to the machine,
/// not to a run, so a run does not reset it; tests set it to stand for
/// other machines. On our hosts it is always a VGA in its 640×480 mode.
struct GraphHardware {
  int adapter = kVGA;   // kDetect: no supported adapter
  int mode = 2;         // the mode detection picks; -1: the adapter's best
  int start_error = 0;  // not 0: the driver refuses to start with this code
};
extern GraphHardware Hardware;

/// The kernel's state within a run.
struct GraphState {
  std::vector<DriverInfo> registered;
  bool started = false;
  int result = kGrOk;
  std::string driver_file_name;  // of the driver InitGraph last set out to load
  ModeInfo mode;
  Frame frame;
  Pen pen;
  Brush brush;
  int fill_pattern = kSolidFill;
  int char_size = 1;
};
extern GraphState Graph;

/// Registers the driver in `image`: its number (0 or more) on success; -4 for
/// an image that is not a valid driver of a known name, -11 while graphics
/// is started. A refusal is also left for GraphResult.
int RegisterBGIdriver(std::span<const uint8_t> image);

/// Starts graphics. `driver` 0 detects the adapter and its mode; both are
/// written back. On success the screen is cleared and shown; on failure the
/// code is left for GraphResult, written to `driver`, and graphics stays off.
/// `path` is where an unregistered driver's file would be looked for.
void InitGraph(int16_t& driver, int16_t& mode, std::string_view path);

/// The code of the last failure, 0 when none; reading it resets it to 0.
int GraphResult();

/// The text of a result code.
std::string GraphErrorMsg(int code);

// The drawing operations. Each one made while graphics is not started writes
// "BGI Error: Graphics not initialized (use InitGraph)" and ends the run with
// exit code 1.

/// Colour of lines, outlines and text drawn afterwards.
void SetColor(int colour);
/// The highest colour number of the mode.
int GetMaxColor();
/// The fill of FloodFill and FillEllipse; an unknown pattern leaves -11.
void SetFillStyle(int pattern, int colour);
/// Fills the area around (x, y) up to pixels of `border`.
void FloodFill(int x, int y, int border);
/// Line style, its pattern (used by kUserBitLn only) and thickness 1 or 3.
void SetLineStyle(int style, unsigned pattern, int thickness);
/// A line in the current colour and line style.
void Line(int x1, int y1, int x2, int y2);
/// The four sides as lines.
void Rectangle(int x1, int y1, int x2, int y2);
/// A circle; its vertical radius is scaled by the mode's aspect.
void Circle(int x, int y, int radius);
/// An ellipse filled in the current fill and outlined in the current colour.
void FillEllipse(int x, int y, int x_radius, int y_radius);
/// Font (0: the built-in 8×8), direction (0: horizontal) and size.
void SetTextStyle(int font, int direction, int size);
/// Text whose first cell has its top-left corner at (x, y).
void OutTextXY(int x, int y, std::string_view text);

/// Ends graphics and brings the text screen back. Nothing when not started.
void CloseGraph();

/// The kernel's entry points as one table, which the title screen draws
/// through, so that a test can put a wrapper in front of the kernel (the
/// order of the calls, say) without the kernel knowing of it.
struct GraphCalls {
  int (*RegisterBGIdriver)(std::span<const uint8_t> image);
  void (*InitGraph)(int16_t& driver, int16_t& mode, std::string_view path);
  int (*GraphResult)();
  std::string (*GraphErrorMsg)(int code);
  void (*SetColor)(int colour);
  int (*GetMaxColor)();
  void (*SetFillStyle)(int pattern, int colour);
  void (*FloodFill)(int x, int y, int border);
  void (*SetLineStyle)(int style, unsigned pattern, int thickness);
  void (*Line)(int x1, int y1, int x2, int y2);
  void (*Rectangle)(int x1, int y1, int x2, int y2);
  void (*Circle)(int x, int y, int radius);
  void (*FillEllipse)(int x, int y, int x_radius, int y_radius);
  void (*SetTextStyle)(int font, int direction, int size);
  void (*OutTextXY)(int x, int y, std::string_view text);
  void (*CloseGraph)();
};
/// The kernel's own functions.
extern const GraphCalls kKernelCalls;
/// The calls in force: kKernelCalls unless a test wraps them.
extern GraphCalls Calls;

}  // namespace graph
