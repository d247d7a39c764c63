#include "graph/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace graph {
namespace {

// The pixels of row y from x0 on, '#' for `colour`, '.' for anything else.
std::string Row(const Frame& f, int y, int x0, int n, int colour) {
  std::string s;
  for (int x = x0; x < x0 + n; ++x) s += f.At(x, y) == colour ? '#' : '.';
  return s;
}

std::string Column(const Frame& f, int x, int y0, int n, int colour) {
  std::string s;
  for (int y = y0; y < y0 + n; ++y) s += f.At(x, y) == colour ? '#' : '.';
  return s;
}

TEST(DrawLine, PatternsAlongAHorizontalLine) {
  const struct {
    uint16_t pattern;
    std::string want;  // x 0-19 of row 5
  } rows[] = {
      {0xFFFF, "################...."}, {0xCCCC, "##..##..##..##..##.."},
      {0xFC78, "######...####...####"}, {0xF8F8, "#####...#####...####"},
      {0x8001, "#..............##..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    Frame f = Frame::Blank(40, 20);
    const int last = row.pattern == 0xFFFF ? 15 : 19;
    DrawLine(f, 0, 5, last, 5, Pen{9, row.pattern, 1});
    EXPECT_EQ(Row(f, 5, 0, 20, 9), row.want);
    EXPECT_EQ(Row(f, 4, 0, 20, 9), std::string(20, '.'));
    EXPECT_EQ(Row(f, 6, 0, 20, 9), std::string(20, '.'));
  }
}

TEST(DrawLine, ThickLinesAreThreePixelsAcross) {
  Frame f = Frame::Blank(40, 40);
  DrawLine(f, 5, 10, 30, 12, Pen{6, 0xFFFF, 3});  // mostly horizontal
  EXPECT_EQ(Column(f, 5, 7, 7, 6), "..###..");
  EXPECT_EQ(Column(f, 30, 9, 7, 6), "..###..");
  Frame g = Frame::Blank(40, 40);
  DrawLine(g, 10, 5, 12, 30, Pen{6, 0xFFFF, 3});  // mostly vertical
  EXPECT_EQ(Row(g, 5, 7, 7, 6), "..###..");
  EXPECT_EQ(Row(g, 30, 9, 7, 6), "..###..");
}

TEST(DrawLine, BothEndsAreDrawnInEitherDirection) {
  const struct {
    int x1, y1, x2, y2;
  } rows[] = {{2, 3, 17, 11}, {17, 11, 2, 3}, {4, 1, 6, 18},
              {6, 18, 4, 1},  {9, 9, 9, 9},   {0, 19, 19, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2);
    Frame f = Frame::Blank(20, 20);
    DrawLine(f, r.x1, r.y1, r.x2, r.y2, Pen{1, 0xFFFF, 1});
    EXPECT_EQ(f.At(r.x1, r.y1), 1);
    EXPECT_EQ(f.At(r.x2, r.y2), 1);
    int count = 0;
    for (uint8_t p : f.pixels) count += p == 1;
    EXPECT_EQ(count,
              std::max(std::abs(r.x2 - r.x1), std::abs(r.y2 - r.y1)) + 1);
  }
}

// The pattern counts from the line's own start, also where that lies off the
// screen.
TEST(DrawLine, ClippedLinesKeepTheirPatternPhase) {
  Frame f = Frame::Blank(10, 3);
  DrawLine(f, -3, 1, 12, 1, Pen{2, 0xCCCC, 1});
  EXPECT_EQ(Row(f, 1, 0, 10, 2), ".##..##..#");
}

TEST(Brush, PatternIsAlignedToTheScreen) {
  const Brush b{{0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, 4};
  EXPECT_EQ(b.ColourAt(0, 0), 4);
  EXPECT_EQ(b.ColourAt(1, 0), 0);
  EXPECT_EQ(b.ColourAt(7, 0), 4);
  EXPECT_EQ(b.ColourAt(8, 8), 4);
  EXPECT_EQ(b.ColourAt(3, 3), 4);
  EXPECT_EQ(b.ColourAt(11, 19), 4);  // row 3 of the cell, bit 3
}

TEST(FloodFillArea, StopsAtTheBorderColour) {
  Frame f = Frame::Blank(30, 20);
  const Pen border{15, 0xFFFF, 1};
  DrawLine(f, 5, 5, 20, 5, border);
  DrawLine(f, 20, 5, 20, 15, border);
  DrawLine(f, 20, 15, 5, 15, border);
  DrawLine(f, 5, 15, 5, 5, border);
  f.Put(10, 10, 3);  // another colour inside is filled over
  const Brush solid{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2};
  FloodFillArea(f, 12, 8, 15, solid);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      const bool inside = x > 5 && x < 20 && y > 5 && y < 15;
      const bool edge = (x >= 5 && x <= 20 && (y == 5 || y == 15)) ||
                        (y >= 5 && y <= 15 && (x == 5 || x == 20));
      const int want = inside ? 2 : edge ? 15 : 0;
      ASSERT_EQ(f.At(x, y), want) << x << "," << y;
    }
  }
}

TEST(FloodFillArea, DiagonalBorderHolds) {
  Frame f = Frame::Blank(20, 20);
  DrawLine(f, 0, 19, 19, 0, Pen{15, 0xFFFF, 1});
  const Brush solid{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2};
  FloodFillArea(f, 0, 0, 15, solid);
  EXPECT_EQ(f.At(0, 0), 2);
  EXPECT_EQ(f.At(18, 0), 2);
  EXPECT_EQ(f.At(19, 1), 0);
  EXPECT_EQ(f.At(19, 19), 0);
}

TEST(FloodFillArea, PatternFillsTheWholeOpenScreen) {
  Frame f = Frame::Blank(64, 48);
  f.pixels.assign(f.pixels.size(), 7);  // any colour but the border
  const Brush hatch{{0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, 4};
  FloodFillArea(f, 1, 1, 15, hatch);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(f.At(x, y), hatch.ColourAt(x, y));
  }
}

TEST(FloodFillArea, SeedOnTheBorderOrOffTheFrameFillsNothing) {
  for (auto [x, y] : {std::pair{3, 3}, std::pair{-1, 0}, std::pair{0, 20}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    Frame f = Frame::Blank(20, 20);
    f.Put(3, 3, 15);
    FloodFillArea(f, x, y, 15, Brush{});
    int filled = 0;
    for (uint8_t p : f.pixels) filled += p != 0;
    EXPECT_EQ(filled, 1);
  }
}

TEST(DrawEllipse, CircleOutlineLiesOnItsRadius) {
  for (int r : {1, 5, 10, 37, 90}) {
    SCOPED_TRACE(r);
    const int c = 100;
    Frame f = Frame::Blank(201, 201);
    DrawEllipse(f, c, c, r, r, 5, 1);
    EXPECT_EQ(f.At(c + r, c), 5);
    EXPECT_EQ(f.At(c - r, c), 5);
    EXPECT_EQ(f.At(c, c + r), 5);
    EXPECT_EQ(f.At(c, c - r), 5);
    for (int y = 0; y < 201; ++y) {
      for (int x = 0; x < 201; ++x) {
        if (f.At(x, y) != 5) continue;
        const double d = std::hypot(x - c, y - c);
        ASSERT_NEAR(d, r, 0.75) << x << "," << y;
        // Symmetric about both axes.
        ASSERT_EQ(f.At(2 * c - x, y), 5);
        ASSERT_EQ(f.At(x, 2 * c - y), 5);
      }
    }
  }
}

TEST(DrawEllipse, ThickOutlineCoversThreeRadii) {
  Frame f = Frame::Blank(101, 101);
  DrawEllipse(f, 50, 50, 30, 30, 5, 3);
  EXPECT_EQ(Column(f, 50, 18, 5, 5), ".###.");
  EXPECT_EQ(Row(f, 50, 78, 5, 5), ".###.");
}

TEST(FillEllipseArea, FillsTheInsideOnly) {
  Frame f = Frame::Blank(101, 101);
  FillEllipseArea(f, 50, 50, 40, 20,
                  Brush{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3});
  int count = 0;
  for (int y = 0; y < 101; ++y) {
    for (int x = 0; x < 101; ++x) {
      if (f.At(x, y) != 3) continue;
      ++count;
      const double dx = (x - 50) / 40.0;
      const double dy = (y - 50) / 20.0;
      ASSERT_LE(dx * dx + dy * dy, 1.1) << x << "," << y;
    }
  }
  EXPECT_NEAR(count, 3.14159 * 40 * 20, 0.05 * 3.14159 * 40 * 20);
  EXPECT_EQ(f.At(50, 50), 3);
  EXPECT_EQ(f.At(90, 50), 3);
  EXPECT_EQ(f.At(50, 30), 3);
}

TEST(DrawText, CharactersNotWhollyOnTheFrameAreLeftOut) {
  const struct {
    int x, y, n;
    bool drawn;
  } rows[] = {
      {0, 0, 1, true},   {-1, 0, 1, false},  {0, -1, 1, false},
      {56, 0, 1, true},  {57, 0, 1, false},  {0, 32, 1, true},
      {0, 33, 1, false}, {0, 24, 2, true},   {0, 25, 2, false},
      {48, 24, 2, true}, {49, 24, 2, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " size " << r.n);
    Frame f = Frame::Blank(64, 40);
    DrawText(f, r.x, r.y, "H", r.n, 11);
    int lit = 0;
    for (uint8_t p : f.pixels) lit += p == 11;
    const Glyph8x8& h = GlyphOf('H');
    int glyph_bits = 0;
    for (uint8_t row : h) glyph_bits += std::popcount(row);
    EXPECT_EQ(lit, r.drawn ? glyph_bits * r.n * r.n : 0);
  }
}

TEST(DrawText, OnlyTheGlyphPixelsAreDrawn) {
  Frame f = Frame::Blank(40, 20);
  f.pixels.assign(f.pixels.size(), 7);
  DrawText(f, 4, 2, "A ", 2, 4);
  const Glyph8x8& a = GlyphOf('A');
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int gx = (x - 4) / 2;
      const int gy = (y - 2) / 2;
      const bool in_cell = x >= 4 && x < 20 && y >= 2 && y < 18;
      const bool set = in_cell && (a[gy] & (0x80 >> gx)) != 0;
      ASSERT_EQ(f.At(x, y), set ? 4 : 7) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace graph
