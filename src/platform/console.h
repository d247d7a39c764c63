#pragma once
// The console service: the PC text screen as the program sees it.

#include <string_view>

namespace platform {

/// Colours of console text; -1 means the terminal's own default colour.
struct TextColours {
  int foreground = -1;  // 0-15, PC colour numbers
  int background = -1;  // 0-7
  bool blink = false;
  bool operator==(const TextColours&) const = default;
};

/// Writes PC text at the cursor. Bytes are PC screen bytes, not UTF-8.
class Console {
 public:
  virtual ~Console() = default;
  /// Writes `pc_bytes` in `colours`; byte 10 ends a line, 7 sounds the bell.
  virtual void Write(std::string_view pc_bytes, const TextColours& colours) = 0;
  /// Writes bytes that came from a file in `colours`, every one as its screen
  /// glyph: none sounds the bell, moves the cursor or ends a line.
  virtual void WriteGlyphs(std::string_view pc_bytes,
                           const TextColours& colours) = 0;
  /// Fills the screen with blanks in `colours` and homes the cursor.
  virtual void Clear(const TextColours& colours) = 0;
  /// Writes plain ASCII to standard output outside the colours (runtime
  /// errors).
  virtual void WriteRaw(std::string_view ascii) = 0;
  /// Called once as the run ends: resets the terminal's current attributes.
  virtual void Finish() = 0;
};

}  // namespace platform
