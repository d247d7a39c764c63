// The program with every wait a fiftieth of its length, for the tests that
// run it hundreds of times (signals at random points, many nodes at once).

#include "driver/run_program.h"
#include "platform/posix/host_posix.h"

int main(int argc, char** argv) {
  platform::posix::InstallRealHost(50);
  return driver::RunProgram(argc, argv);
}
