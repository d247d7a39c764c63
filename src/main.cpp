// parvex12: upgrades a BBS caller who has passed call-back verification.

#include "driver/run_program.h"
#include "platform/posix/host_posix.h"

int main(int argc, char** argv) {
  platform::posix::InstallRealHost();
  return driver::RunProgram(argc, argv);
}
