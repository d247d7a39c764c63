// parvex12: upgrades a BBS caller who has passed call-back verification.

#include "driver/run_program.h"
#include "host_entry.h"

int ProgramMain(int argc, char** argv) {
  InstallRealHost();
  return driver::RunProgram(argc, argv);
}
