#pragma once
// The rasteriser: pixels of lines, ellipses, fills and text in an indexed
// frame buffer. Everything is clipped to the frame.

#include <cstdint>
#include <string_view>
#include <vector>

#include "graph/font8x8.h"

namespace graph {

/// An indexed frame buffer of colour numbers, row by row.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  /// A frame of `width` × `height` pixels, all colour 0.
  static Frame Blank(int width, int height);
  bool Contains(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height;
  }
  /// The colour at (x, y); -1 off the frame.
  int At(int x, int y) const {
    return Contains(x, y) ? pixels[static_cast<std::size_t>(y) * width + x]
                          : -1;
  }
  /// Sets (x, y) to `colour`; nothing off the frame.
  void Put(int x, int y, int colour) {
    if (Contains(x, y)) {
      pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<uint8_t>(colour);
    }
  }
};

/// How lines and outlines are drawn: 16-pixel pattern (bit 15 first) and
/// thickness 1 or 3.
struct Pen {
  int colour = 15;
  uint16_t pattern = 0xFFFF;
  int thickness = 1;
};

/// How areas are filled: an 8×8 pattern aligned to the screen, set bits in
/// `colour`, clear bits in colour 0.
struct Brush {
  Glyph8x8 pattern{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  int colour = 15;
  int ColourAt(int x, int y) const {
    return (pattern[y & 7] & (0x80 >> (x & 7))) != 0 ? colour : 0;
  }
};

// Each drawing function clips to the frame; on an empty frame (one that no
// display shows) it returns at once.

/// A line from (x1, y1) to (x2, y2), both ends included. The pattern runs
/// along the longer axis; a thick line is three such lines side by side.
void DrawLine(Frame& frame, int x1, int y1, int x2, int y2, const Pen& pen);

/// The outline of the ellipse centred on (xc, yc) with radii rx and ry, solid,
/// one or three pixels wide.
void DrawEllipse(Frame& frame, int xc, int yc, int rx, int ry, int colour,
                 int thickness);

/// The inside of that ellipse, outline pixels included, in `brush`.
void FillEllipseArea(Frame& frame, int xc, int yc, int rx, int ry,
                     const Brush& brush);

/// Fills the area connected to (x, y) that holds no pixel of `border`.
/// Nothing when the seed is off the frame or on the border colour.
void FloodFillArea(Frame& frame, int x, int y, int border, const Brush& brush);

/// `text` in the built-in font, each font pixel an n×n block, the first cell's
/// top-left corner at (x, y). A character whose cell is not wholly on the
/// frame is left out; only the glyphs' own pixels are drawn.
void DrawText(Frame& frame, int x, int y, std::string_view text, int n,
              int colour);

}  // namespace graph
