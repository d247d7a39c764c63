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

// Code page 437 output: the bytes themselves, but never a control that a
// file's bytes could bring, and in a locale's 8-bit terminal no C1 control.
TEST(RenderPcText, Cp437BytesForCp437Terminals) {
  using O = PcTextOutput;
  const struct {
    std::string in;
    O output;
    bool file;
    std::string want;
  } cases[] = {
      {"Plain text 123 ~", O::kCp437, false, "Plain text 123 ~"},
      {"\x07\x08\x0a\x0d", O::kCp437, false, "\x07\x08\x0a\x0d"},
      {"\x07\x08\x0a\x0d", O::kCp437, true, "????"},
      {"\x1b[2J\x7f", O::kCp437Terminal, true, "?[2J?"},
      {"\x1b[2J\x01", O::kCp437, false, "?[2J?"},
      // Gr\x81n: the umlaut as its byte; 0x9B is a CSI to an 8-bit terminal
      // of a locale, SyncTERM's cent sign.
      {"Gr\x81n\x9b"
       "2J\xdb\xff",
       O::kCp437Terminal, true,
       "Gr\x81n\x9b"
       "2J\xdb\xff"},
      {"Gr\x81n\x9b"
       "2J\xdb\xff",
       O::kCp437, true, "Gr?n?2J\xdb\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(
        c.file ? RenderGlyphs(c.in, c.output) : RenderPcText(c.in, c.output),
        c.want);
  }
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    for (const O output : {O::kCp437, O::kCp437Terminal}) {
      const auto out = static_cast<unsigned char>(RenderGlyphs(in, output)[0]);
      EXPECT_TRUE(out >= 32 && out != 127) << b;
      if (output == O::kCp437) {
        EXPECT_FALSE(out >= 128 && out < 160) << b;
      }
    }
  }
}

TEST(IsCp437Locale, Table) {
  const struct {
    const char *all, *ctype, *lang;
    bool want;
  } rows[] = {
      {nullptr, nullptr, "en_US.CP437", true},
      {nullptr, nullptr, "de_DE.ibm437@euro", true},
      {nullptr, "en_US.IBM-437", "en_US.UTF-8", true},
      {"C.UTF-8", "en_US.CP437", nullptr, false},  // LC_ALL wins
      {"", "", "en_US.cp437", true},               // empty is unset
      {nullptr, nullptr, "en_US.UTF-8", false},
      {nullptr, nullptr, "en_US.CP4370", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang != nullptr ? row.lang : "(unset)");
    EXPECT_EQ(IsCp437Locale(row.all, row.ctype, row.lang), row.want);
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
