#pragma once
// The fixture of the tests of the real DOS file services.

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.h"
#include "platform/posix/dos_files_posix.h"

namespace fakes {

/// The real DOS file services in a fresh scratch directory that is the
/// working directory; the system-call table is put back at the end.
class ScratchDosFiles : public ::testing::Test {
 protected:
  ScratchDosFiles() { std::filesystem::current_path(dir.path()); }
  SyscallsScope syscalls;
  ScratchDir dir;
  platform::posix::PosixDosFiles dos;
};

}  // namespace fakes
