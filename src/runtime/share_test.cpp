#include "runtime/share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "fakes.h"
#include "other_node.h"
#include "runtime/io_result.h"
#include "runtime/record_file.h"

namespace runtime {
namespace {

// The real DOS files with the version answer of an older or newer DOS.
class VersionedDosFiles : public platform::posix::PosixDosFiles {
 public:
  uint8_t major = 5;
  int asked = 0;
  uint8_t VersionMajor() override {
    ++asked;
    return major;
  }
};

class ShareTest : public ::testing::Test {
 protected:
  ShareTest() {
    platform::TheHost.files = &dos;
    std::filesystem::current_path(dir.path());
    dir.Put("SFUSERS.DAT", std::string(3 * 315, 'u'));
  }
  fakes::TestHost host;
  VersionedDosFiles dos;
  fakes::ScratchDir dir;
};

// Before any SetFileMode a file opens for reading and writing, and other
// nodes meet it as an open of DOS byte 02h (read/write, compatibility) for
// every mode they ask.
TEST_F(ShareTest, TheFirstOpensAreReadWriteCompatibility) {
  const uint8_t others[] = {0x00, 0x01, 0x02, 0x10, 0x12,
                            0x20, 0x22, 0x40, 0x41, 0x42};
  const auto others_meet = [&others](uint8_t mode) {
    runtime::RecordFile held;
    runtime::Reset(held, "SFUSERS.DAT", 315, mode);
    EXPECT_EQ(runtime::IOResult(), 0);
    std::string opened;
    for (const uint8_t other : others) {
      opened += node::AskOtherNode(
                    [other] { return node::OpensWith("SFUSERS.DAT", other)(); })
                    ? 'o'
                    : '-';
    }
    runtime::Close(held);
    return opened;
  };
  const std::string first = others_meet(Share.OpenMode);
  EXPECT_EQ(first, others_meet(0x02));
  runtime::RecordFile f;
  runtime::Reset(f, "SFUSERS.DAT", 315, Share.OpenMode);
  char record[315] = {};
  runtime::ReadRecord(f, record);
  EXPECT_EQ(runtime::IOResult(), 0);
  runtime::Seek(f, 0);
  runtime::WriteRecord(f, std::string(315, 'w').data());
  EXPECT_EQ(runtime::IOResult(), 0);
  runtime::Close(f);
  EXPECT_EQ(dir.Get("SFUSERS.DAT").substr(0, 315), std::string(315, 'w'));
}

TEST_F(ShareTest, SetFileModeByDosVersion) {
  constexpr uint8_t kBefore = 0x77;
  const struct {
    uint8_t major;
    FileModeSelector selector;
    uint8_t want;
  } cases[] = {
      {3, ReadOnlyDenyWrite, 0x20},
      {2, ReadOnlyDenyWrite, 0x00},
      {3, WriteOnlyDenyAll, 0x11},
      {2, WriteOnlyDenyAll, 0x01},
      {3, ReadWriteCompat, 0x02},
      {2, ReadWriteCompat, 0x02},
      {0, ReadWriteCompat, 0x02},
      {5, ReadOnlyDenyNone, 0x40},
      {2, ReadOnlyDenyNone, 0x00},
      {3, WriteOnlyDenyNone, 0x41},
      {2, WriteOnlyDenyNone, 0x01},
      {0, WriteOnlyDenyNone, 0x01},
      {5, ReadOnlyDenyWrite, 0x20},
      {5, 5, kBefore},
      {2, 5, kBefore},
      {5, 255, kBefore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "DOS " << int(c.major) << " selector " << int(c.selector));
    Share.OpenMode = kBefore;
    dos.major = c.major;
    dos.asked = 0;
    SetFileMode(c.selector);
    EXPECT_EQ(Share.OpenMode, c.want);
    EXPECT_EQ(dos.asked, 1);  // asked even for a selector it ignores
  }
  // Every selector that the program's table knows is among the cases.
  for (const FileModeRow& row : kFileModes) {
    EXPECT_TRUE(std::any_of(
        std::begin(cases), std::end(cases),
        [&row](const auto& c) { return c.selector == row.selector; }))
        << "no case for selector " << int(row.selector);
  }
}

TEST_F(ShareTest, OpenFileKeepsItsModeTheNextOpenTakesTheNewOne) {
  SetFileMode(ReadOnlyDenyNone);
  RecordFile first;
  Reset(first, "SFUSERS.DAT", 315, Share.OpenMode);
  ASSERT_EQ(IOResult(), 0);
  SetFileMode(WriteOnlyDenyAll);
  EXPECT_EQ(Share.OpenMode, 0x11);
  // The first handle still reads in deny-none: another node may write.
  node::OtherNode writer(node::OpensWith("SFUSERS.DAT", 0x42));
  EXPECT_TRUE(writer.held());
  writer.Release();
  // The next open denies all, so the first handle's read access refuses it.
  RecordFile second;
  Reset(second, "SFUSERS.DAT", 315, Share.OpenMode);
  EXPECT_EQ(IOResult(), 5);
  Close(first);
  Reset(second, "SFUSERS.DAT", 315, Share.OpenMode);
  EXPECT_EQ(IOResult(), 0);
  Close(second);
}

}  // namespace
}  // namespace runtime
