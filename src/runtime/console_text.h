#pragma once
// Console output in the current colours, and the colour rule.

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace runtime {

struct CrtState {
  platform::TextColours colours;  // the start colours: the terminal's own
};
extern CrtState Crt;

/// Sets the text colour: with any of bits 4-7 set, the low four bits with
/// blinking on; otherwise `c` with blinking off. The background stays.
void TextColor(uint8_t c);
/// Sets the background to the low three bits of `b`; foreground and blinking
/// stay.
void TextBackground(uint8_t b);
/// Fills the screen with blanks in the current colours and homes the cursor.
void ClrScr();

/// Writes PC text at the cursor in the current colours; nothing while an I/O
/// result is pending.
void Write(std::string_view text);
void Write(long number);
/// Writes `text` and the line end.
void WriteLn(std::string_view text = {});
/// Writes bytes that came from a file (a caller's name): each is shown as its
/// screen glyph, so none can ring the bell, move the cursor or end a line.
void WriteGlyphs(std::string_view bytes);

/// Called once as the run ends, on every way out: resets the terminal's
/// current attributes.
void FinishConsole();

}  // namespace runtime
