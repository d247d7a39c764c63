#pragma once
// The graphics kernel's built-in 8×8 bitmap font.

#include <array>
#include <cstdint>

namespace graph {

/// Eight rows of eight pixels, top row first; bit 7 is the leftmost pixel.
using Glyph8x8 = std::array<uint8_t, 8>;

/// The glyph of `c` for the printable ASCII characters (32-126); a blank
/// glyph for every other byte.
const Glyph8x8& GlyphOf(char c);

}  // namespace graph
