#include "graph/font8x8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace graph {
namespace {

bool Blank(const Glyph8x8& g) {
  for (uint8_t row : g) {
    if (row != 0) return false;
  }
  return true;
}

TEST(GlyphOf, EveryPrintableCharacterButSpaceHasPixels) {
  EXPECT_TRUE(Blank(GlyphOf(' ')));
  for (int c = 33; c <= 126; ++c) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c)));
    EXPECT_FALSE(Blank(GlyphOf(static_cast<char>(c))));
  }
}

TEST(GlyphOf, NonPrintableBytesAreBlank) {
  for (int c : {0, 7, 10, 31, 127, 128, 200, 255}) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(Blank(GlyphOf(static_cast<char>(c))));
  }
}

TEST(GlyphOf, GlyphsAreAllDifferent) {
  for (int a = 32; a <= 126; ++a) {
    for (int b = a + 1; b <= 126; ++b) {
      EXPECT_NE(GlyphOf(static_cast<char>(a)), GlyphOf(static_cast<char>(b)))
          << static_cast<char>(a) << " and " << static_cast<char>(b);
    }
  }
}

// Letters and digits keep the right column free, and only descenders reach
// the bottom row, so that text at any size reads as separate characters.
TEST(GlyphOf, LettersAndDigitsLeaveRoomBetweenCells) {
  const std::string descenders = "gjpqy";
  for (int c = 32; c <= 126; ++c) {
    const char ch = static_cast<char>(c);
    if (!std::isalnum(static_cast<unsigned char>(ch))) continue;
    SCOPED_TRACE(std::string(1, ch));
    const Glyph8x8& g = GlyphOf(ch);
    for (uint8_t row : g) EXPECT_EQ(row & 0x01, 0);
    if (descenders.find(ch) == std::string::npos) {
      EXPECT_EQ(g[7], 0);
    }
  }
}

}  // namespace
}  // namespace graph
