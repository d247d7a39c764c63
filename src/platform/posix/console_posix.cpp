#include "platform/posix/console_posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host.h"

namespace platform::posix {

ConsoleEscapes ConsoleEscapesFor(bool is_terminal, const char* term,
                                 const char* no_color,
                                 const char* xterm_version) {
  if (!is_terminal || term == nullptr || *term == '\0' ||
      std::string_view(term) == "dumb") {
    return {false, false, false};
  }
  const bool colours = no_color == nullptr || *no_color == '\0';
  return {true, colours,
          colours && (xterm_version == nullptr || *xterm_version == '\0')};
}

ConsoleEscapes ConsoleEscapesFor(int fd) {
  return ConsoleEscapesFor(::isatty(fd) == 1, std::getenv("TERM"),
                           std::getenv("NO_COLOR"),
                           std::getenv("XTERM_VERSION"));
}

TerminalConsole::TerminalConsole(int fd, ConsoleEscapes escapes)
    : fd_(fd),
      screen_on_(escapes.screen),
      colours_on_(escapes.colours),
      blink_on_(escapes.blink),
      locale_output_(IsCp437Locale(std::getenv("LC_ALL"),
                                   std::getenv("LC_CTYPE"), std::getenv("LANG"))
                         ? PcTextOutput::kCp437
                         : PcTextOutput::kUtf8) {}

PcTextOutput TerminalConsole::Output() const {
  if (cp437_terminal_ != nullptr && cp437_terminal_()) {
    return PcTextOutput::kCp437Terminal;
  }
  return locale_output_;
}

void TerminalConsole::Send(std::string_view bytes) {
  // An output that takes nothing for this long, or is gone (EPIPE, EIO),
  // loses the console text from then on: the file work and the exit code
  // never depend on the console.
  constexpr int kStalledMs = 2000;
  constexpr int kPollMs = 50;
  int stalled_ms = 0;
  while (!bytes.empty() && !gone_) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      // A short write: the rest goes next.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      stalled_ms = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        stalled_ms < kStalledMs && BreakSignal == 0) {
      // A non-blocking output that is full: wait until it takes more.
      pollfd ready = {fd_, POLLOUT, 0};
      ::poll(&ready, 1, kPollMs);
      stalled_ms += kPollMs;
      continue;
    }
    gone_ = true;
  }
}

void TerminalConsole::Select(const TextColours& wanted) {
  if (!colours_on_) return;
  TextColours colours = wanted;
  colours.blink = colours.blink && blink_on_;
  if (selected_valid_ && selected_ == colours) return;
  Send(SgrFor(colours));
  selected_ = colours;
  selected_valid_ = true;
}

void TerminalConsole::Write(std::string_view pc_bytes,
                            const TextColours& colours) {
  Select(colours);
  Send(RenderPcText(pc_bytes, Output()));
}

void TerminalConsole::WriteGlyphs(std::string_view pc_bytes,
                                  const TextColours& colours) {
  Select(colours);
  Send(RenderGlyphs(pc_bytes, Output()));
}

void TerminalConsole::Clear(const TextColours& colours) {
  if (!screen_on_) return;
  Select(colours);
  Send("\x1b[2J\x1b[H");
}

void TerminalConsole::WriteRaw(std::string_view ascii) { Send(ascii); }

void TerminalConsole::Finish() {
  // The text on the screen keeps its colours; the shell prompt gets the
  // defaults.
  if (colours_on_ && selected_valid_) Send("\x1b[0m");
  selected_valid_ = false;
}

}  // namespace platform::posix
