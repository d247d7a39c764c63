#include "platform/pc_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(RenderPcText, ControlAndHighBytesBecomeGlyphs) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"Plain text 123 ~", "Plain text 123 ~"},
      {"\x01", "☺"},
      {"\x1b[2J", "←[2J"},  // an escape byte cannot reach the terminal
      {"\x9b"
       "31m",
       "¢31m"},
      {"\x07\x08\x0a\x0d", "\x07\x08\x0a\x0d"},
      {"\x7f", "⌂"},
      {"\x80\xff", "Ç\u00a0"},
      {"\xb0\xdb", "░█"},
      {std::string(1, '\0'), " "},
      {"\x09", "○"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(RenderPcText(c.in), c.want);
  }
  // No byte at all renders to ESC or to a C1 control.
  for (int b = 0; b < 256; ++b) {
    const std::string out = RenderPcText(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << b;
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << b;
  }
}

// Bytes from a file: bell, backspace, line feed and carriage return are
// glyphs too, so a name cannot forge a line of the console.
TEST(RenderGlyphs, EveryByteButPrintableAsciiIsAGlyph) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"NEWCOMER", "NEWCOMER"},
      {"A\aB", "A•B"},
      {"\bX", "◘X"},
      {"x\r\nSysop: ok", "x♪◙Sysop: ok"},
      {"\x1b[31m", "←[31m"},
      {std::string(1, '\0'), " "},
      {"\xff", "\u00a0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RenderGlyphs(c.in), c.want);
  }
  for (int b = 0; b < 256; ++b) {
    const std::string out = RenderGlyphs(std::string(1, static_cast<char>(b)));
    // Byte 0 shows as a blank, as on the PC screen; no other byte is ASCII.
    if ((b >= 32 && b <= 126) || b == 0) continue;
    for (const char ch : out) {
      EXPECT_GE(static_cast<unsigned char>(ch), 0x80) << b;
    }
  }
}

TEST(SgrFor, MapsPcColoursToAnsi) {
  EXPECT_EQ(SgrFor({-1, -1, false}), "\x1b[0m");
  EXPECT_EQ(SgrFor({14, -1, true}), "\x1b[0;93;5m");  // yellow = bright brown
  EXPECT_EQ(SgrFor({2, 0, false}), "\x1b[0;32;40m");
  EXPECT_EQ(SgrFor({1, 4, false}), "\x1b[0;34;41m");  // PC blue, PC red
  EXPECT_EQ(SgrFor({15, -1, false}), "\x1b[0;97m");
}

}  // namespace
}  // namespace platform
