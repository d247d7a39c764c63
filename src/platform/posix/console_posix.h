#pragma once
// The console on standard output: SGR colours on a terminal, plain text
// elsewhere.

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/pc_text.h"

namespace platform::posix {

/// Which escape sequences the console sends.
struct ConsoleEscapes {
  bool screen = false;   // the clear of the screen
  bool colours = false;  // colours and blinking, and their reset at the end
  bool blink = true;     // blinking, where colours are on
};

/// None when the output is not a terminal or `term` is unset or "dumb":
/// plain text, as when redirected. No colours when `no_color` is set and not
/// empty; the clear stays. No blinking where `xterm_version` is set (xterm,
/// and tmux or screen inside it): xterm draws blinking text in its dark
/// phase at the next output and, unless its cursor blinks, never again in
/// its bright one, so the blinking line would stay blank.
ConsoleEscapes ConsoleEscapesFor(bool is_terminal, const char* term,
                                 const char* no_color,
                                 const char* xterm_version = nullptr);
/// The same for output `fd` and the environment's TERM, NO_COLOR and
/// XTERM_VERSION.
ConsoleEscapes ConsoleEscapesFor(int fd);

class TerminalConsole : public Console {
 public:
  /// `fd` is the output; escapes are sent as `escapes` allows.
  TerminalConsole(int fd, ConsoleEscapes escapes);
  /// `fd` is the output; colours and the clear only when `colours` is true.
  TerminalConsole(int fd, bool colours)
      : TerminalConsole(fd, ConsoleEscapes{colours, colours}) {}
  void Write(std::string_view pc_bytes, const TextColours& colours) override;
  void WriteGlyphs(std::string_view pc_bytes,
                   const TextColours& colours) override;
  void Clear(const TextColours& colours) override;
  void WriteRaw(std::string_view ascii) override;
  void Finish() override;

  /// Text goes out in code page 437 from the moment `cp437_terminal` says
  /// the terminal is one (SyncTERM and its kin, known once the title has
  /// asked it); before that, and where it says no, as the locale wants.
  void FollowTerminal(bool (*cp437_terminal)()) {
    cp437_terminal_ = cp437_terminal;
  }
  /// How text goes out now.
  PcTextOutput Output() const;

 private:
  void Send(std::string_view bytes);
  void Select(const TextColours& colours);

  int fd_;
  bool screen_on_;
  bool colours_on_;
  bool blink_on_;
  bool selected_valid_ = false;
  bool gone_ = false;  // the output refused for good (EPIPE, EIO): no more text
  PcTextOutput locale_output_;
  bool (*cp437_terminal_)() = nullptr;
  TextColours selected_;
};

}  // namespace platform::posix
