#pragma once
// The host services the program runs on: the real ones, or the fakes of a test.

#include <csignal>

namespace platform {

class Console;
class Clock;
class Speaker;
class DosFiles;
class Display;

struct Host {
  Console* console = nullptr;
  Clock* clock = nullptr;
  Speaker* speaker = nullptr;
  DosFiles* files = nullptr;
  Display* display = nullptr;
};

/// The services in force; main installs the real ones, a test its fakes.
extern Host TheHost;

/// Set by the handlers of SIGINT, SIGTERM and SIGHUP; nothing else happens in
/// them. The runtime looks at it at every DOS service call.
extern volatile std::sig_atomic_t BreakSignal;

/// Where the program's own image starts in memory, as the linker placed it:
/// the runtime error line gives a place as its offset from here. Each host
/// defines it (its image_start_<host>.cpp, in this library, so that every
/// program on the runtime has it).
const char* ImageStart();

}  // namespace platform
