// The program with every wait a fiftieth of its length, for the tests that
// run it hundreds of times (signals at random points, many nodes at once).

#include "driver/run_program.h"
#ifdef _WIN32
#include "platform/win32/host_win32.h"
namespace host = platform::win32;
#else
#include "platform/posix/host_posix.h"
namespace host = platform::posix;
#endif

int main(int argc, char** argv) {
  host::InstallRealHost(50);
  return driver::RunProgram(argc, argv);
}
