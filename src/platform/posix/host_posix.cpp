#include "platform/posix/host_posix.h"

#include <unistd.h>

#include <csignal>

#include "platform/host.h"
#include "platform/posix/dos_files_posix.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/speaker_posix.h"
#include "platform/posix/terminal_console.h"
#include "platform/posix/terminal_display.h"

namespace platform::posix {
namespace {

TerminalConsole RealConsole(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
MonotonicClock RealClock;
HostSpeaker RealSpeaker;
TerminalDisplay RealDisplay(STDOUT_FILENO);
PosixDosFiles RealFiles;

void OnBreak(int) { BreakSignal = 1; }

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait wakes up and ends the run
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A full disk or a file-size limit shows as a failed write, not a kill;
  // a closed console loses its text, not the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void InstallRealHost(unsigned wait_divisor) {
  RealClock = MonotonicClock(wait_divisor);
  TheHost.console = &RealConsole;
  TheHost.clock = &RealClock;
  TheHost.speaker = &RealSpeaker;
  TheHost.display = &RealDisplay;
  TheHost.files = &RealFiles;
  InstallSignalHandlers();
}

}  // namespace platform::posix
