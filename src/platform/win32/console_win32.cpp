#include "platform/win32/console_win32.h"

#include <windows.h>

#include "platform/pc_text.h"

namespace platform::win32 {

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  char before = 0;
  for (const char c : text) {
    if (c == '\n' && before != '\r') out += '\r';
    out += c;
    before = c;
  }
  return out;
}

uint16_t ConsoleAttribute(const TextColours& colours, uint16_t start) {
  const uint16_t fg = colours.foreground >= 0
                          ? static_cast<uint16_t>(colours.foreground & 0x0F)
                          : static_cast<uint16_t>(start & 0x0F);
  const uint16_t bg = colours.background >= 0
                          ? static_cast<uint16_t>(colours.background & 0x07)
                          : static_cast<uint16_t>((start >> 4) & 0x07);
  return static_cast<uint16_t>(fg | (bg << 4));
}

WinConsole::WinConsole(void* output) : out_(output) {
  DWORD mode = 0;
  if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(out_, &mode)) {
    kind_ = ConsoleKind::kRedirected;
    return;
  }
  saved_mode_ = mode;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(out_, &info)) {
    // The program starts in the colours under the cursor, without blinking.
    start_attribute_ = static_cast<uint16_t>(info.wAttributes & 0x7F);
  }
  kind_ = ConsoleKind::kLegacy;
  if (SetConsoleMode(out_, mode | ENABLE_PROCESSED_OUTPUT |
                               ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    if (ProcessesSequences()) {
      kind_ = ConsoleKind::kVirtualTerminal;
    } else {
      SetConsoleMode(out_, mode | ENABLE_PROCESSED_OUTPUT);
    }
  }
}

bool WinConsole::ProcessesSequences() {
  // A console may take the virtual-terminal flag and still show the
  // sequences as text (Wine's): a reset of the attributes, written where the
  // cursor is, must leave the cursor there. Shown as text instead, its cells
  // get back what they held and the cursor goes back.
  CONSOLE_SCREEN_BUFFER_INFO before;
  if (!GetConsoleScreenBufferInfo(out_, &before)) return false;
  constexpr DWORD kProbeCells = 3;
  wchar_t chars[kProbeCells] = {};
  WORD attrs[kProbeCells] = {};
  DWORD n = 0;
  const COORD at = before.dwCursorPosition;
  ReadConsoleOutputCharacterW(out_, chars, kProbeCells, at, &n);
  ReadConsoleOutputAttribute(out_, attrs, kProbeCells, at, &n);
  const wchar_t probe[] = L"\x1b[m";
  DWORD put = 0;
  if (!WriteConsoleW(out_, probe, kProbeCells, &put, nullptr)) return false;
  CONSOLE_SCREEN_BUFFER_INFO after;
  if (!GetConsoleScreenBufferInfo(out_, &after)) return false;
  if (after.dwCursorPosition.X == at.X && after.dwCursorPosition.Y == at.Y) {
    return true;
  }
  WriteConsoleOutputCharacterW(out_, chars, kProbeCells, at, &n);
  WriteConsoleOutputAttribute(out_, attrs, kProbeCells, at, &n);
  SetConsoleCursorPosition(out_, at);
  return false;
}

WinConsole::~WinConsole() { Finish(); }

void WinConsole::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(out_, bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                   nullptr) ||
        n == 0) {
      return;  // a closed or full output loses console text only
    }
    bytes.remove_prefix(n);
  }
}

void WinConsole::SendWide(const std::wstring& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    DWORD n = 0;
    if (!WriteConsoleW(out_, text.data() + at,
                       static_cast<DWORD>(text.size() - at), &n, nullptr) ||
        n == 0) {
      return;
    }
    at += n;
  }
}

void WinConsole::Select(const TextColours& colours) {
  if (kind_ == ConsoleKind::kRedirected ||
      (selected_valid_ && selected_ == colours)) {
    return;
  }
  if (kind_ == ConsoleKind::kVirtualTerminal) {
    const std::string sgr = SgrFor(colours);
    SendWide(std::wstring(sgr.begin(), sgr.end()));
  } else {
    SetConsoleTextAttribute(out_, ConsoleAttribute(colours, start_attribute_));
  }
  selected_ = colours;
  selected_valid_ = true;
}

void WinConsole::Write(std::string_view pc_bytes, const TextColours& colours) {
  if (kind_ == ConsoleKind::kRedirected) {
    Send(WithCrLf(RenderPcText(pc_bytes)));
    return;
  }
  Select(colours);
  std::wstring text;
  text.reserve(pc_bytes.size());
  // With processed output a line feed starts the next line at its left end,
  // as a DOS line end does.
  for (const char c : pc_bytes) {
    text += static_cast<wchar_t>(PcGlyph(static_cast<unsigned char>(c)));
  }
  SendWide(text);
}

void WinConsole::WriteGlyphs(std::string_view pc_bytes,
                             const TextColours& colours) {
  // No byte of a file is a line end: nothing to turn into CR LF.
  if (kind_ == ConsoleKind::kRedirected) {
    Send(RenderGlyphs(pc_bytes));
    return;
  }
  Select(colours);
  std::wstring text;
  text.reserve(pc_bytes.size());
  for (const char c : pc_bytes) {
    text += static_cast<wchar_t>(FileGlyph(static_cast<unsigned char>(c)));
  }
  SendWide(text);
}

void WinConsole::Clear(const TextColours& colours) {
  if (kind_ == ConsoleKind::kRedirected) return;
  Select(colours);
  if (kind_ == ConsoleKind::kVirtualTerminal) {
    SendWide(L"\x1b[2J\x1b[H");
    return;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out_, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y;
  const COORD home = {0, 0};
  DWORD done = 0;
  FillConsoleOutputCharacterW(out_, L' ', cells, home, &done);
  FillConsoleOutputAttribute(out_, ConsoleAttribute(colours, start_attribute_),
                             cells, home, &done);
  SetConsoleCursorPosition(out_, home);
}

void WinConsole::WriteRaw(std::string_view ascii) {
  if (kind_ == ConsoleKind::kRedirected) {
    Send(WithCrLf(ascii));
  } else {
    SendWide(std::wstring(ascii.begin(), ascii.end()));
  }
}

void WinConsole::Finish() {
  // The text on the screen keeps its colours; the prompt gets the start ones.
  if (kind_ == ConsoleKind::kRedirected) return;
  if (selected_valid_) {
    if (kind_ == ConsoleKind::kVirtualTerminal) {
      SendWide(L"\x1b[0m");
    } else {
      SetConsoleTextAttribute(out_, start_attribute_);
    }
  }
  selected_valid_ = false;
  SetConsoleMode(out_, saved_mode_);
}

}  // namespace platform::win32
