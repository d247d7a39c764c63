#include "platform/win32/host_win32.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host.h"
#include "platform/win32/clock_win32.h"
#include "platform/win32/console_win32.h"
#include "platform/win32/display_win32.h"
#include "platform/win32/dos_files_win32.h"
#include "platform/win32/speaker_win32.h"

namespace platform::win32 {
namespace {

WinConsole RealConsole(GetStdHandle(STD_OUTPUT_HANDLE));
WinClock RealClock;
WinSpeaker RealSpeaker;
WinDisplay RealDisplay;
WinDosFiles RealFiles;

// Set once the run has ended and the console is restored.
const HANDLE RunEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// How long a closing console waits for the run to end: Windows ends the
// process itself some 5 seconds after the close.
constexpr DWORD kCloseGrace = 4000;

void MarkRunEnded() { SetEvent(RunEnded); }

// Runs on a thread of its own that Windows starts; it only sets the flag and
// wakes the waits. The run ends at its next DOS service, with 255.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      BreakSignal = 1;
      SetEvent(BreakEvent());
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      BreakSignal = 1;
      SetEvent(BreakEvent());
      // The process ends as this returns: first let the run close its files.
      WaitForSingleObject(RunEnded, kCloseGrace);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv) {
  for (int i = 0; i < argc; ++i) words_.push_back(Utf8Of(argv[i]));
  for (std::string& word : words_) pointers_.push_back(word.data());
  pointers_.push_back(nullptr);
}

void InstallRealHost(unsigned wait_divisor) {
  // Byte for byte: the console service writes CR LF itself, and text mode
  // would double the CR.
  _setmode(_fileno(stdout), _O_BINARY);
  RealClock.set_wait_divisor(wait_divisor);
  // The wave output is opened during the first wait (750 ms), not at the
  // first tone, which sounds under the users file's record lock.
  RealClock.StartFirstWaitWith([] { RealSpeaker.Prepare(); });
  TheHost.console = &RealConsole;
  TheHost.clock = &RealClock;
  TheHost.speaker = &RealSpeaker;
  TheHost.display = &RealDisplay;
  TheHost.files = &RealFiles;
  SetConsoleCtrlHandler(OnControl, TRUE);
  std::atexit(MarkRunEnded);
}

}  // namespace platform::win32
