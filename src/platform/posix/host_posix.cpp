#include "platform/posix/host_posix.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "platform/host.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/console_posix.h"
#include "platform/posix/dos_files_posix.h"
#include "platform/posix/plugin_host.h"
#include "platform/posix/speaker_posix.h"
#include "platform/posix/terminal_settings.h"

namespace platform::posix {
namespace {

TerminalConsole RealConsole(STDOUT_FILENO, ConsoleEscapesFor(STDOUT_FILENO));
MonotonicClock RealClock;
HostSpeaker RealSpeaker;
// Before the display, so that its settings are put back after the display's.
EchoOff RealEcho;
PluginDisplay RealDisplay(STDOUT_FILENO);
PosixDosFiles RealFiles;

// The first wait (750 ms) hides what would otherwise come between two of the
// program's moments: loading the display plugin for the title picture,
// finding the speaker's device, which on a machine without a card means
// reading ALSA's configuration and trying every card's control device, and
// reading the time zone, which the first time of day (after the title) would
// otherwise read from /etc/localtime.
void PrepareWhileWaiting() {
  RealDisplay.PrepareInBackground();
  RealSpeaker.PrepareInBackground();
  tzset();
}

void OnBreak(int) { BreakSignal = 1; }

// A window resized during a wait gets the picture drawn again for its size.
void RefreshDisplay() {
  if (TheHost.display != nullptr) TheHost.display->Refresh();
}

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
  RealClock.StartFirstWaitWith(PrepareWhileWaiting);
  // Each wait ends at its deadline, not up to the default 50 µs after it.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  RealClock.WakeWith(RefreshDisplay);
  if (PictureWanted(STDOUT_FILENO)) RealEcho.Hold();
  RealConsole.FollowTerminal([] { return RealDisplay.Cp437Terminal(); });
  TheHost.console = &RealConsole;
  TheHost.clock = &RealClock;
  TheHost.speaker = &RealSpeaker;
  TheHost.display = &RealDisplay;
  TheHost.files = &RealFiles;
  InstallSignalHandlers();
}

}  // namespace platform::posix
