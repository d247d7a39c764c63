#include "runtime/halt.h"

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/host.h"

namespace runtime {

void Halt(int exit_code) { throw HaltRequest{exit_code}; }

void RunError(uint16_t io_error, const void* location) {
  // The location is the failing check's offset in the program image, split
  // into two 16-bit groups as a DOS segment and offset are shown.
  const auto offset = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(location) -
      reinterpret_cast<uintptr_t>(platform::ImageStart()));
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\n",
                static_cast<unsigned>(io_error) % 1000, offset >> 16,
                offset & 0xFFFF);
  platform::TheHost.console->WriteRaw(line);
  Halt(io_error);
}

void PollBreak() {
  if (platform::BreakSignal != 0) Halt(255);
}

}  // namespace runtime
