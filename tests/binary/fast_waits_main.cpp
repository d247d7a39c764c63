// The program as the end-to-end tests run it: every wait a fiftieth of its
// length (PARVEX12_TEST_WAIT_DIVISOR gives another divisor, 1 for the real
// waits), and on Linux dosemu2's lock directories of its own: today's tree at
// PARVEX12_TEST_LOCK_DIR_BASE, and dosemu2's other trees in
// PARVEX12_TEST_LOCK_DIR_TMP in place of /tmp, so that tests running at once
// each have their own. With neither it looks in none: a test build never
// touches the machine's /tmp/dosemu2_*.

#include <cstdlib>

#include "driver/run_program.h"
#include "host_entry.h"
#ifndef _WIN32
#include "platform/posix/lock_dirs.h"
#endif

int ProgramMain(int argc, char** argv) {
  unsigned divisor = 50;
  if (const char* text = std::getenv("PARVEX12_TEST_WAIT_DIVISOR")) {
    divisor = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    if (divisor == 0) divisor = 1;
  }
#ifndef _WIN32
  const char* base = std::getenv("PARVEX12_TEST_LOCK_DIR_BASE");
  const char* tmp = std::getenv("PARVEX12_TEST_LOCK_DIR_TMP");
  if (base != nullptr) platform::posix::LockDirs.base = base;
  if (tmp != nullptr) platform::posix::LockDirs.tmp = tmp;
  if (base == nullptr && tmp == nullptr) {
    platform::posix::LockDirs.base = "/nonexistent/parvex12-test-lock-dirs";
  }
#endif
  InstallRealHost(divisor);
  return driver::RunProgram(argc, argv);
}
