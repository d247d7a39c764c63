#include "host_entry.h"

#ifdef _WIN32
#include "platform/win32/host_win32.h"
namespace host = platform::win32;
#else
#include "platform/posix/host_posix.h"
namespace host = platform::posix;
#endif

void InstallRealHost(unsigned wait_divisor) {
  host::InstallRealHost(wait_divisor);
}

#ifdef _WIN32
// The command line as Windows gives it, so that no path loses a character to
// the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  host::Utf8Arguments words(argc, argv);
  return ProgramMain(words.argc(), words.argv());
}
#else
int main(int argc, char** argv) { return ProgramMain(argc, argv); }
#endif
