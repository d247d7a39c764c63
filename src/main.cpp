// parvex12: upgrades a BBS caller who has passed call-back verification.

#include "driver/run_program.h"
#ifdef _WIN32
#include "platform/win32/host_win32.h"
namespace host = platform::win32;
#else
#include "platform/posix/host_posix.h"
namespace host = platform::posix;
#endif

int main(int argc, char** argv) {
  host::InstallRealHost();
  return driver::RunProgram(argc, argv);
}
