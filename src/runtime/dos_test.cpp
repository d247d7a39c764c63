#include "runtime/dos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fakes.h"
#include "runtime/io_result.h"
#include "runtime/record_file.h"

namespace runtime {
namespace {

class DosServices : public ::testing::Test {
 protected:
  DosServices() { std::filesystem::current_path(dir.path()); }
  fakes::TestHost host;
  fakes::ScratchDir dir;
};

TEST_F(DosServices, BreakEndsTheRunBeforeAnyService) {
  std::filesystem::create_directory(dir.path() / "sub");
  dir.Put("F", std::string(10, 'f'));
  RecordFile f;
  Reset(f, "F", 1, 0x02);
  ASSERT_EQ(IOResult(), 0);
  const struct {
    const char* what;
    std::function<void()> call;
  } services[] = {
      {"SelectDrive", [] { SelectDrive('C'); }},
      {"ChDir", [] { ChDir("sub"); }},
      {"FindFirst", [] { FindFirst("F", 0); }},
      {"DosVersionMajor", [] { DosVersionMajor(); }},
      {"GetTime", [] { GetTime(); }},
      {"LockRegion", [&] { LockRegion(f.handle, LockOp::Lock, 0, 5); }},
  };
  for (const auto& s : services) {
    SCOPED_TRACE(s.what);
    platform::BreakSignal = 1;
    EXPECT_EQ(fakes::HaltCode(s.call), 255);
    platform::BreakSignal = 0;
    EXPECT_EQ(IOResult(), 0);
  }
  // Neither the directory nor a lock changed. Windows refuses to unlock
  // bytes that were never locked, as DOS does; Linux lets it pass.
  EXPECT_EQ(std::filesystem::current_path(), dir.path());
#ifdef _WIN32
  EXPECT_EQ(LockRegion(f.handle, LockOp::Unlock, 0, 5), DosError::LockViolation);
#else
  EXPECT_EQ(LockRegion(f.handle, LockOp::Unlock, 0, 5), DosError::None);
#endif
  EXPECT_TRUE(host.clock.delays.empty());
}

TEST_F(DosServices, ChDirLeavesItsResultPending) {
  std::filesystem::create_directory(dir.path() / "sub");
  ChDir("missing");
  EXPECT_EQ(IOResult(), 3);
  ChDir("sub");
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(std::filesystem::current_path(), dir.path() / "sub");
}

TEST_F(DosServices, OtherServicesAnswerAndLeaveThePendingResult) {
  dir.Put("F", std::string(10, 'f'));
  RecordFile f;
  Reset(f, "F", 1, 0x02);
  ASSERT_EQ(IOResult(), 0);
  SetIoError(DosError::AccessDenied);
  EXPECT_EQ(FindFirst("f", 0), DosError::None);
  EXPECT_EQ(FindFirst("G", 0), DosError::NoMoreFiles);
  // A Linux host has no drive letters; on Windows, a letter that is no drive.
  EXPECT_FALSE(SelectDrive(fakes::AbsentDrive('C')));
  EXPECT_EQ(DosVersionMajor(), 5);
  host.clock.SetSeconds(3600 + 2 * 60 + 3.04);
  const TimeOfDay t = GetTime();
  EXPECT_EQ(t.hour, 1);
  EXPECT_EQ(t.minute, 2);
  EXPECT_EQ(t.second, 3);
  EXPECT_EQ(t.hundredths, 4);
  EXPECT_EQ(LockRegion(f.handle, LockOp::Lock, 0, 5), DosError::None);
  EXPECT_EQ(LockRegion(f.handle, LockOp::Unlock, 0, 5), DosError::None);
  EXPECT_EQ(IOResult(), 5);
}

}  // namespace
}  // namespace runtime
