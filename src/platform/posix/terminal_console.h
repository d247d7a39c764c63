#pragma once
// The console on standard output: SGR colours on a terminal, plain text elsewhere.

#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform::posix {

/// PC screen bytes as UTF-8: 32-126 as ASCII, 7, 8, 10 and 13 as themselves,
/// every other byte as its code page 437 glyph. No byte of the input can
/// become an escape sequence.
std::string RenderPcText(std::string_view pc_bytes);

/// The SGR sequence that selects `colours` from any state.
std::string SgrFor(const TextColours& colours);

class TerminalConsole : public Console {
 public:
  /// `fd` is the output; colours are sent only when `colours` is true.
  TerminalConsole(int fd, bool colours);
  void Write(std::string_view pc_bytes, const TextColours& colours) override;
  void Clear(const TextColours& colours) override;
  void WriteRaw(std::string_view ascii) override;
  void Finish() override;

 private:
  void Send(std::string_view bytes);
  void Select(const TextColours& colours);

  int fd_;
  bool colours_on_;
  bool selected_valid_ = false;
  TextColours selected_;
};

}  // namespace platform::posix
