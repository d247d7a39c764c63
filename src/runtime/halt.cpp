#include "runtime/halt.h"

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/host.h"

// Start of the program's own image, placed by the linker: the ELF symbol on
// Linux, the image base of the PE file on Windows.
#ifdef _WIN32
extern "C" char __ImageBase;
static const char* const kImageStart = &__ImageBase;
#else
extern "C" char __executable_start;
static const char* const kImageStart = &__executable_start;
#endif

namespace runtime {

void Halt(int exit_code) { throw HaltRequest{exit_code}; }

void RunError(uint16_t io_error, const void* location) {
  // The location is the failing check's offset in the program image, split
  // into two 16-bit groups as a DOS segment and offset are shown.
  const auto offset = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(location) -
      reinterpret_cast<uintptr_t>(kImageStart));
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
