#include "runtime/share.h"

#include <gtest/gtest.h>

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

TEST_F(ShareTest, StartsReadWriteCompatibility) {
  EXPECT_EQ(Share.OpenMode, 2);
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
}

TEST_F(ShareTest, TableRowsAreTheSelectors) {
  for (std::size_t i = 0; i < kFileModes.size(); ++i) {
    EXPECT_EQ(kFileModes[i].selector, i);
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
