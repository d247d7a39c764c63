#include "runtime/console_text.h"

#include <string>

#include "platform/host.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"

namespace runtime {

CrtState Crt;

void TextColor(uint8_t c) {
  if ((c & 0xF0) != 0) {
    Crt.colours.foreground = c & 0x0F;
    Crt.colours.blink = true;
  } else {
    Crt.colours.foreground = c;
    Crt.colours.blink = false;
  }
}

void TextBackground(uint8_t b) { Crt.colours.background = b & 0x07; }

void ClrScr() {
  PollBreak();
  platform::TheHost.console->Clear(Crt.colours);
}

void Write(std::string_view text) {
  PollBreak();
  if (IoPending()) return;
  platform::TheHost.console->Write(text, Crt.colours);
}

void WriteGlyphs(std::string_view bytes) {
  PollBreak();
  if (IoPending()) return;
  platform::TheHost.console->WriteGlyphs(bytes, Crt.colours);
}

void Write(long number) { Write(std::to_string(number)); }

void WriteLn(std::string_view text) {
  PollBreak();
  if (IoPending()) return;
  std::string line(text);
  line += '\n';
  platform::TheHost.console->Write(line, Crt.colours);
}

void FinishConsole() { platform::TheHost.console->Finish(); }

}  // namespace runtime
