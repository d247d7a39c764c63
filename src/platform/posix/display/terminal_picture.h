#pragma once
// The title picture as terminal output: sixels of our own, a PNG for kitty
// and iTerm2, or block characters in the terminal's own sixteen colours.
// The picture has sixteen colours, so each output keeps exactly those.

#include <cstdint>
#include <string>

namespace platform::posix {

/// How the picture reaches the terminal.
enum class PictureMode {
  kNone,  // not a terminal, or TERM unset or "dumb": drawn off-screen only
  kSixels,
  kKitty,
  kIterm2,
  kBlocksTruecolor,  // the picture's own colours as 24-bit colours
  kBlocks256,        // the terminal's sixteen colours, as 256-colour numbers
  kBlocks16,         // the terminal's sixteen colours
};

/// The largest sixel picture to send when the terminal does not say: xterm's
/// default, beyond which it drops a picture.
inline constexpr int kDefaultGraphicsLimit = 1000;

/// Where a picture goes: the terminal's size in cells, where known the size
/// of a cell in pixels (0 when unknown), and the largest sixel picture the
/// terminal shows.
struct PicturePlan {
  PictureMode mode = PictureMode::kBlocksTruecolor;
  int columns = 80;
  int rows = 24;
  int cell_width = 0;
  int cell_height = 0;
  int graphics_width = kDefaultGraphicsLimit;
  int graphics_height = kDefaultGraphicsLimit;
  bool cp437 = false;  // block characters as code page 437 bytes
};

/// The whole-factor nearest-neighbour scale for pixel modes (0 when the
/// picture does not fit even once), keeping the last row free (the last two
/// for sixels); sixel pictures also stay within the graphics limit.
int PixelScale(const PicturePlan& plan, int width, int height);

/// The terminal output that draws `pixels` (colour numbers, `width` ×
/// `height`) by `plan`, centred, the cursor placed by absolute moves.
std::string RenderPicture(const PicturePlan& plan, const uint8_t* pixels,
                          int width, int height);

/// `pixels` as a PNG file: 4-bit indexed, in the standard 16-colour palette.
std::string PngImage(const uint8_t* pixels, int width, int height);

}  // namespace platform::posix
