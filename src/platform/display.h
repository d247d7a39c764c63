#pragma once
// The graphics display: where the frame buffer of a graphics mode is seen.

#include <cstdint>

namespace platform {

/// The standard 16-colour palette, 0xRRGGBB by colour number.
inline constexpr uint32_t kPcPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

/// Shows an indexed frame buffer of PC colour numbers 0-15 (the standard
/// 16-colour palette), 640×480 in the graphics mode the program uses.
class Display {
 public:
  virtual ~Display() = default;
  /// Leaves the text screen for a graphics screen; the text screen is kept
  /// so that Leave can bring it back.
  virtual void Enter() = 0;
  /// Takes `pixels` as the frame to show: `width` × `height` colour numbers,
  /// row by row, valid until the next SetFrame or Leave. Only Refresh puts
  /// the frame on the screen.
  virtual void SetFrame(const uint8_t* pixels, int width, int height) = 0;
  /// Brings the screen up to date with the last SetFrame. The program calls it
  /// before each wait, so a picture drawn in many steps goes out once.
  virtual void Refresh() {}
  /// Whether the frames given to SetFrame are seen anywhere, once Enter has
  /// run. Where they are not (the output redirected), nothing needs drawing.
  virtual bool ShowsPictures() const { return true; }
  /// Back to the text screen as it was before Enter. Does nothing when the
  /// graphics screen is not in use, so it is safe on every way out.
  virtual void Leave() = 0;
};

}  // namespace platform
