#pragma once
// The console on Windows: a real console gets code page 437 glyphs through
// WriteConsoleW and colours through virtual-terminal sequences where the
// console is seen to act on them, SetConsoleTextAttribute elsewhere
// (including a console that takes the flag but shows the sequences as text);
// redirected output
// gets the Linux build's text with CR LF line ends.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform::win32 {

/// `text` with each line feed that no carriage return precedes made CR LF:
/// Windows' line end and the DOS program's, never doubled.
std::string WithCrLf(std::string_view text);

/// The console attribute (foreground in bits 0-3, background in bits 4-6)
/// for `colours`, taking what is -1 from `start`, the console's attribute
/// when the program started. A legacy console cannot blink: blinking text
/// keeps its colours.
uint16_t ConsoleAttribute(const TextColours& colours, uint16_t start);

/// How the console output is reached.
enum class ConsoleKind {
  kRedirected,       // a file or a pipe: plain UTF-8 text, CR LF line ends
  kVirtualTerminal,  // a console that takes escape sequences
  kLegacy,           // a console of attributes only
};

class WinConsole : public Console {
 public:
  /// `output` is the standard output HANDLE; the kind is found from it.
  explicit WinConsole(void* output);
  ~WinConsole() override;
  WinConsole(const WinConsole&) = delete;
  WinConsole& operator=(const WinConsole&) = delete;

  void Write(std::string_view pc_bytes, const TextColours& colours) override;
  void WriteGlyphs(std::string_view pc_bytes,
                   const TextColours& colours) override;
  void Clear(const TextColours& colours) override;
  void WriteRaw(std::string_view ascii) override;
  void Finish() override;

  ConsoleKind kind() const { return kind_; }

 private:
  /// Whether the console acts on escape sequences (asked once, with the
  /// virtual-terminal flag set): it did not move its cursor for one.
  bool ProcessesSequences();
  void Send(std::string_view bytes);
  void SendWide(const std::wstring& text);
  void Select(const TextColours& colours);

  void* out_;
  ConsoleKind kind_ = ConsoleKind::kRedirected;
  uint32_t saved_mode_ = 0;
  uint16_t start_attribute_ = 0x07;
  bool selected_valid_ = false;
  TextColours selected_;
};

}  // namespace platform::win32
