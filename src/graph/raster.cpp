#include "graph/raster.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace graph {
namespace {

// Walks the points of one quadrant of an ellipse outline, from the top
// (0, ry) to the side (rx, 0), by the midpoint method. `flat` is true while
// the outline is closer to horizontal than to vertical.
template <typename Visit>
void EllipseQuadrant(int rx, int ry, Visit visit) {
  if (rx == 0 || ry == 0) {
    for (int y = ry; y >= 0; --y) visit(0, y, false);
    for (int x = 1; x <= rx; ++x) visit(x, 0, true);
    return;
  }
  const double a2 = static_cast<double>(rx) * rx;
  const double b2 = static_cast<double>(ry) * ry;
  int x = 0;
  int y = ry;
  double p = b2 - a2 * ry + a2 / 4;
  while (b2 * x < a2 * y) {
    visit(x, y, true);
    ++x;
    if (p < 0) {
      p += b2 * (2 * x + 1);
    } else {
      --y;
      p += b2 * (2 * x + 1) - 2 * a2 * y;
    }
  }
  p = b2 * (x + 0.5) * (x + 0.5) + a2 * (y - 1.0) * (y - 1.0) - a2 * b2;
  while (y >= 0) {
    visit(x, y, false);
    --y;
    if (p > 0) {
      p += a2 * (1 - 2 * y);
    } else {
      ++x;
      p += b2 * 2 * x + a2 * (1 - 2 * y);
    }
  }
}

}  // namespace

Frame Frame::Blank(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  return frame;
}

void DrawLine(Frame& frame, int x1, int y1, int x2, int y2, const Pen& pen) {
  if (frame.pixels.empty()) return;
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  const int sx = x1 <= x2 ? 1 : -1;
  const int sy = y1 <= y2 ? 1 : -1;
  const bool x_major = dx >= dy;
  const int steps = x_major ? dx : dy;
  const int half = pen.thickness >= 3 ? 1 : 0;
  int err = (x_major ? dx : dy) / 2;
  int x = x1;
  int y = y1;
  for (int i = 0; i <= steps; ++i) {
    if ((pen.pattern & (0x8000 >> (i & 15))) != 0) {
      for (int k = -half; k <= half; ++k) {
        if (x_major) {
          frame.Put(x, y + k, pen.colour);
        } else {
          frame.Put(x + k, y, pen.colour);
        }
      }
    }
    if (x_major) {
      x += sx;
      err -= dy;
      if (err < 0) {
        y += sy;
        err += dx;
      }
    } else {
      y += sy;
      err -= dx;
      if (err < 0) {
        x += sx;
        err += dy;
      }
    }
  }
}

void DrawEllipse(Frame& frame, int xc, int yc, int rx, int ry, int colour,
                 int thickness) {
  if (frame.pixels.empty()) return;
  const int half = thickness >= 3 ? 1 : 0;
  EllipseQuadrant(rx, ry, [&](int x, int y, bool flat) {
    for (int k = -half; k <= half; ++k) {
      // Widen across the outline: up and down where it runs flat, sideways
      // where it runs steep.
      const int ox = flat ? 0 : k;
      const int oy = flat ? k : 0;
      frame.Put(xc + x + ox, yc + y + oy, colour);
      frame.Put(xc - x - ox, yc + y + oy, colour);
      frame.Put(xc + x + ox, yc - y - oy, colour);
      frame.Put(xc - x - ox, yc - y - oy, colour);
    }
  });
}

void FillEllipseArea(Frame& frame, int xc, int yc, int rx, int ry,
                     const Brush& brush) {
  if (frame.pixels.empty()) return;
  // The widest outline point of each row bounds the row's span.
  std::vector<int> reach(static_cast<std::size_t>(ry) + 1, -1);
  EllipseQuadrant(rx, ry, [&](int x, int y, bool) {
    if (x > reach[y]) reach[y] = x;
  });
  for (int y = 0; y <= ry; ++y) {
    for (int x = -reach[y]; x <= reach[y]; ++x) {
      for (int row : {yc - y, yc + y}) {
        if (frame.Contains(xc + x, row)) {
          frame.Put(xc + x, row, brush.ColourAt(xc + x, row));
        }
        if (y == 0) break;
      }
    }
  }
}

void FloodFillArea(Frame& frame, int x, int y, int border, const Brush& brush) {
  if (!frame.Contains(x, y) || frame.At(x, y) == border) return;
  const int width = frame.width;
  // Filled pixels can hold any colour, the border's excepted, so a separate
  // mark tells which pixels are done.
  std::vector<uint8_t> done(frame.pixels.size(), 0);
  uint8_t* const pixels = frame.pixels.data();
  auto open = [&](std::size_t i) {
    return done[i] == 0 && pixels[i] != border;
  };
  std::vector<std::pair<int, int>> seeds = {{x, y}};
  while (!seeds.empty()) {
    const auto [sx, sy] = seeds.back();
    seeds.pop_back();
    const std::size_t row = static_cast<std::size_t>(sy) * width;
    if (!open(row + sx)) continue;
    int left = sx;
    while (left > 0 && open(row + left - 1)) --left;
    int right = sx;
    while (right + 1 < width && open(row + right + 1)) ++right;
    uint8_t colours[8];
    for (int k = 0; k < 8; ++k)
      colours[k] = static_cast<uint8_t>(brush.ColourAt(k, sy));
    std::memset(&done[row + left], 1,
                static_cast<std::size_t>(right - left + 1));
    for (int px = left; px <= right; ++px) pixels[row + px] = colours[px & 7];
    // One seed per run of open pixels in the rows above and below; the row
    // the fill came from is mostly done and is passed over quickly.
    for (const int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= frame.height) continue;
      const std::size_t next = static_cast<std::size_t>(ny) * width;
      int px = left;
      while (px <= right) {
        const void* undone = std::memchr(
            &done[next + px], 0, static_cast<std::size_t>(right - px + 1));
        if (undone == nullptr) break;
        px =
            static_cast<int>(static_cast<const uint8_t*>(undone) - &done[next]);
        if (pixels[next + px] == border) {
          ++px;
          continue;
        }
        seeds.emplace_back(px, ny);
        while (px <= right && open(next + px)) ++px;
      }
    }
  }
}

void DrawText(Frame& frame, int x, int y, std::string_view text, int n,
              int colour) {
  const int cell = 8 * n;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int cx = x + static_cast<int>(i) * cell;
    if (!frame.Contains(cx, y) ||
        !frame.Contains(cx + cell - 1, y + cell - 1)) {
      continue;
    }
    const Glyph8x8& glyph = GlyphOf(text[i]);
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        if ((glyph[row] & (0x80 >> col)) == 0) continue;
        for (int dy = 0; dy < n; ++dy) {
          for (int dx = 0; dx < n; ++dx) {
            frame.Put(cx + col * n + dx, y + row * n + dy, colour);
          }
        }
      }
    }
  }
}

}  // namespace graph
