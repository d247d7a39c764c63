#include "runtime/record_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "fakes.h"
#include "faulty_dos_files.h"
#ifdef _WIN32
#include "other_node_win32.h"
#else
#include "other_node.h"
#endif
#include "runtime/io_result.h"

namespace runtime {
namespace {

constexpr std::size_t kSize = 4;

// Whether another node can open R.DAT read-only, denying nothing.
bool OtherNodeOpens() {
#ifdef _WIN32
  return node::OtherNode(node::OpensWith("R.DAT", 0x40)).held();
#else
  return node::AskOtherNode(
             [] { return node::OpensWith("R.DAT", 0x40)() ? 1 : 0; }) == 1;
#endif
}

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFileTest() {
    std::filesystem::current_path(dir.path());
    dir.Put("R.DAT", "aaaabbbbcccc");
  }
  fakes::TestHost host;
  fakes::ScratchDir dir;
};

TEST(RecordOffset, ThirtyTwoBitProduct) {
  const struct {
    int32_t n;
    std::size_t size;
    int32_t want;
  } cases[] = {
      {0, 315, 0},           {2, 315, 630}, {32767, 315, 10321605},
      {-1, 315, -315},        // as DOS takes it: 0xFFFFFEC5, past every file
      {0x10000, 0x10000, 0},  // the product wraps at 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(RecordOffset(c.n, c.size), c.want);
  }
}

TEST_F(RecordFileTest, SeekReadAndWriteWholeRecords) {
  RecordFile f;
  Reset(f, "r.dat", kSize, 0x02);
  ASSERT_EQ(IOResult(), 0);
  char record[kSize + 1] = {};
  Seek(f, 1);
  ReadRecord(f, record);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(std::string(record), "bbbb");
  Seek(f, 2);
  WriteRecord(f, "CCCC");
  ReadRecord(f, record);  // past the last record: nothing to read
  EXPECT_EQ(IOResult(), 100);
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(dir.Get("R.DAT"), "aaaabbbbCCCC");
}

TEST_F(RecordFileTest, ShortReadAtTheEndOfTheFile) {
  dir.Put("R.DAT", "aaaabb");
  RecordFile f;
  Reset(f, "R.DAT", kSize, 0x02);
  char record[kSize] = {};
  Seek(f, 1);
  ReadRecord(f, record);
  EXPECT_EQ(IOResult(), 100);
}

// Each service's failure is the pending result of the step that met it; a
// failed close closes the file all the same.
TEST_F(RecordFileTest, FaultsOfTheServicesArePending) {
  using fakes::DosCall;
  const struct {
    const char* what;
    fakes::DosFault fault;
    int want;
  } cases[] = {
      {"a short read", fakes::MovesOnly(DosCall::Read, kSize - 1), 100},
      {"a read fault", fakes::Fails(DosCall::Read, DosError::ReadFault), 161},
      {"the disk fills half-way", fakes::MovesOnly(DosCall::Write, kSize / 2),
       101},
      {"a write fault", fakes::Fails(DosCall::Write, DosError::WriteFault),
       160},
      {"a locked region", fakes::Fails(DosCall::Write, DosError::LockViolation),
       33},
      {"a seek refused", fakes::Fails(DosCall::Seek, DosError::InvalidHandle),
       6},
      {"a failed flush", fakes::Fails(DosCall::Commit, DosError::WriteFault),
       160},
      {"a failed close", fakes::Fails(DosCall::Close, DosError::WriteFault),
       160},
      {"an open refused", fakes::Fails(DosCall::Open, DosError::AccessDenied),
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordFile f;
    int result = 0;
    {
      fakes::FaultyDosFiles faulty({c.fault});
      char record[kSize] = {};
      // Each step stops at the first pending result.
      const auto step = [&](const std::function<void()>& s) {
        if (result == 0) {
          s();
          result = IOResult();
        }
      };
      step([&] { Reset(f, "R.DAT", kSize, 0x02); });
      step([&] { Seek(f, 1); });
      step([&] { ReadRecord(f, record); });
      step([&] { Seek(f, 1); });
      step([&] { WriteRecord(f, "BBBB"); });
      step([&] { Commit(f); });
      step([&] { Close(f); });
      EXPECT_TRUE(faulty.AllReached());
    }
    EXPECT_EQ(result, c.want);
    if (c.fault.call == DosCall::Close) {
      EXPECT_FALSE(f.IsOpen());
    }
    Close(f);
    static_cast<void>(IOResult());
    EXPECT_TRUE(OtherNodeOpens());  // no handle left open
  }
}

TEST_F(RecordFileTest, OpenFailuresAndAClosedFile) {
  RecordFile f;
  Reset(f, "missing.dat", kSize, 0x02);
  EXPECT_EQ(IOResult(), 2);
  Reset(f, "R.DAT", kSize, 0x07);  // no such access
  EXPECT_EQ(IOResult(), 12);
  char record[kSize];
  Seek(f, 0);
  EXPECT_EQ(IOResult(), 103);
  ReadRecord(f, record);
  EXPECT_EQ(IOResult(), 103);
  WriteRecord(f, "AAAA");
  EXPECT_EQ(IOResult(), 103);
  Close(f);
  EXPECT_EQ(IOResult(), 103);
  EXPECT_EQ(dir.Get("R.DAT"), "aaaabbbbcccc");
}

TEST_F(RecordFileTest, OpenModeIsHandedToDos) {
  RecordFile f;
  Reset(f, "R.DAT", kSize, 0x12);  // read/write, deny all
  ASSERT_EQ(IOResult(), 0);
  EXPECT_FALSE(OtherNodeOpens());
}

TEST_F(RecordFileTest, TheDestructorClosesAFileStillOpen) {
  {
    RecordFile f;
    Reset(f, "R.DAT", kSize, 0x12);
    ASSERT_EQ(IOResult(), 0);
  }
  EXPECT_TRUE(OtherNodeOpens());
}

// What another node meets at byte `at` of R.DAT: "free", "locked" (a write
// lock) or "other".
std::string SeenByOtherNode(uint32_t at) {
#ifdef _WIN32
  return node::OtherNode(node::LocksRegion("R.DAT", at, 1)).held() ? "free"
                                                                   : "locked";
#else
  switch (node::LockSeenByOtherNode("R.DAT", at, 1)) {
    case node::SeenLock::None:
      return "free";
    case node::SeenLock::Write:
      return "locked";
    default:
      return "other";
  }
#endif
}

TEST_F(RecordFileTest, LockRecordLocksAndUnlocksTheRecordsBytes) {
  RecordFile f;
  Reset(f, "R.DAT", kSize, 0x02);
  ASSERT_EQ(IOResult(), 0);
  EXPECT_TRUE(LockRecord(f, 1));
  EXPECT_EQ(SeenByOtherNode(3), "free");
  EXPECT_EQ(SeenByOtherNode(4), "locked");
  EXPECT_EQ(SeenByOtherNode(7), "locked");
  EXPECT_EQ(SeenByOtherNode(8), "free");
  UnlockRecord(f, 1);
  EXPECT_EQ(SeenByOtherNode(4), "free");
  Close(f);
}

TEST_F(RecordFileTest, RefusedLockIsToldAndKeepsThePendingResult) {
#ifdef _WIN32
  node::OtherNode locker(node::LocksRegion("R.DAT", 5, 2));
#else
  node::OtherNode locker(node::ClassicLock("R.DAT", 5, 2));
#endif
  ASSERT_TRUE(locker.held());
  RecordFile f;
  Reset(f, "R.DAT", kSize, 0x02);
  ASSERT_EQ(IOResult(), 0);
  for (const uint16_t pending : {0, 2, 100}) {
    SCOPED_TRACE(pending);
    SetIoError(pending);
    EXPECT_FALSE(LockRecord(f, 1));
    EXPECT_EQ(IOResult(), pending);
    SetIoError(pending);
    UnlockRecord(f, 1);
    EXPECT_EQ(IOResult(), pending);
  }
  EXPECT_TRUE(LockRecord(f, 0));
  EXPECT_TRUE(LockRecord(f, 2));
  Close(f);
}

}  // namespace
}  // namespace runtime
