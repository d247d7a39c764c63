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

/// How PC screen bytes reach a console.
enum class PcTextOutput {
  kUtf8,  // each byte as its glyph in UTF-8
  // The bytes themselves, for a code page 437 locale; 128-159 as '?', since
  // a terminal of an 8-bit locale may take them for C1 controls (0x9B is a
  // CSI in xterm and the Linux console).
  kCp437,
  // The bytes themselves from 128 on, for a code page 437 terminal
  // (SyncTERM and its kin), which shows every one as its glyph.
  kCp437Terminal,
};

/// PC screen bytes as `output` wants them, each byte as its PcGlyph. In
/// code page 437, a byte below 32 other than 7, 8, 10 and 13, and 127, have
/// no glyph the terminal would show: they become '?'.
std::string RenderPcText(std::string_view pc_bytes,
                         PcTextOutput output = PcTextOutput::kUtf8);

/// The code point that shows byte `b` of a file (a caller's name): as
/// PcGlyph, but 7, 8, 10 and 13 are their glyphs too, so that no byte of a
/// file can ring the bell, move the cursor or end a line.
char16_t FileGlyph(unsigned char b);

/// Bytes from a file as `output` wants them, each byte as its FileGlyph; in
/// code page 437 every byte below 32 and 127 become '?'.
std::string RenderGlyphs(std::string_view pc_bytes,
                         PcTextOutput output = PcTextOutput::kUtf8);

/// Whether the locale's character set is code page 437 ("CP437", "IBM437",
/// "437" after the dot, in any case): the first set of LC_ALL, LC_CTYPE and
/// LANG, as given (null or empty: unset). Inline, so that the Linux display
/// plugin has it too.
inline bool IsCp437Locale(const char* lc_all, const char* lc_ctype,
                          const char* lang) {
  const char* locale = nullptr;
  for (const char* name : {lc_all, lc_ctype, lang}) {
    if (name != nullptr && *name != '\0') {
      locale = name;
      break;
    }
  }
  if (locale == nullptr) return false;
  std::string_view text(locale);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  text.remove_prefix(dot + 1);
  text = text.substr(0, text.find('@'));
  // The character set's letters and digits, in capitals: "ibm-437" is
  // "IBM437".
  std::string charset;
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') charset += static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) charset += c;
  }
  return charset == "CP437" || charset == "IBM437" || charset == "437";
}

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
