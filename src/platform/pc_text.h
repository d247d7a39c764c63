#pragma once
// PC screen text for hosts whose consoles speak Unicode: the code page 437
// glyph of each byte, and the SGR sequence of a PC colour.

#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

/// The Unicode code point that shows byte `b` on a PC screen: 7, 8, 10 and 13
/// are themselves (bell, backspace, line feed, carriage return), every other
/// byte below 32 and from 127 on is its code page 437 glyph. No byte maps to
/// ESC or to a C1 control.
char16_t PcGlyph(unsigned char b);

/// PC screen bytes as UTF-8, each byte as its PcGlyph.
std::string RenderPcText(std::string_view pc_bytes);

/// The code point that shows byte `b` of a file (a caller's name): as
/// PcGlyph, but 7, 8, 10 and 13 are their glyphs too, so that no byte of a
/// file can ring the bell, move the cursor or end a line.
char16_t FileGlyph(unsigned char b);

/// Bytes from a file as UTF-8, each byte as its FileGlyph.
std::string RenderGlyphs(std::string_view pc_bytes);

/// The ANSI colour number (0-7) of PC colour `pc` (its low three bits):
/// blue and red change places, and so do cyan and brown. Inline, so that the
/// Linux display plugin has it too.
inline int AnsiColour(int pc) {
  constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOf[pc & 7];
}

/// The SGR sequence that selects `colours` from any state.
std::string SgrFor(const TextColours& colours);

}  // namespace platform
