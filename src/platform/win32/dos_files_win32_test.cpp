#include "platform/win32/dos_files_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fakes.h"
#include "other_node_win32.h"
#include "platform/share_rules.h"

namespace platform::win32 {
namespace {

constexpr uint8_t kReadWriteCompat = 0x02;
constexpr uint8_t kReadWriteDenyAll = 0x12;
constexpr uint8_t kReadWriteDenyNone = 0x42;

// The DOS byte of open kind `kind` (sharing × 3 + access).
uint8_t ModeOf(int kind) {
  return static_cast<uint8_t>(((kind / 3) << 4) | (kind % 3));
}

class WinDosFilesTest : public ::testing::Test {
 protected:
  WinDosFilesTest() {
    dir.Put("SFUSERS.DAT", std::string(4 * 315, 'u'));
    std::filesystem::current_path(dir.path());
  }
  std::string Path(const std::string& name) const {
    return (dir.path() / name).string();
  }
  fakes::ScratchDir dir;
  WinDosFiles files;
};

TEST(ShareModeFor, DenyModesAreWindowsShareModes) {
  const struct {
    int sharing;
    uint32_t want;
  } cases[] = {
      {0, FILE_SHARE_READ | FILE_SHARE_WRITE},  // compatibility: the slots
      {1, 0},
      {2, FILE_SHARE_READ},
      {3, FILE_SHARE_WRITE},
      {4, FILE_SHARE_READ | FILE_SHARE_WRITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sharing);
    EXPECT_EQ(ShareModeFor(c.sharing), c.want);
  }
}

TEST_F(WinDosFilesTest, EveryCellOfTheSharingRule) {
  // Two handles of one process are two opens, as on DOS: Windows' own share
  // modes give the deny-mode cells, the slots the compatibility ones.
  for (int held = 0; held < kOpenKinds; ++held) {
    for (int next = 0; next < kOpenKinds; ++next) {
      SCOPED_TRACE("held " + std::to_string(held) + ", new " +
                   std::to_string(next));
      int first = -1;
      ASSERT_EQ(files.Open("SFUSERS.DAT", ModeOf(held), first), DosError::None);
      int second = -1;
      const DosError e = files.Open("sfusers.dat", ModeOf(next), second);
      const bool allowed = kShareRules[held][next] == 'Y';
      EXPECT_EQ(e, allowed ? DosError::None : DosError::AccessDenied);
      if (second >= 0) {
        EXPECT_EQ(files.Close(second), DosError::None);
      }
      EXPECT_EQ(files.Close(first), DosError::None);
    }
  }
}

TEST_F(WinDosFilesTest, ReadOnlyFileReadInCompatibilityModeDeniesWrite) {
  dir.Put("RO.DAT", "x");
  ASSERT_TRUE(SetFileAttributesW(WidePath(Path("RO.DAT")).c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  int reader = -1;
  ASSERT_EQ(files.Open("RO.DAT", 0x00, reader), DosError::None);
  int other = -1;
  // Deny write beside deny write, both reading: allowed; compatibility: not.
  EXPECT_EQ(files.Open("RO.DAT", 0x20, other), DosError::None);
  files.Close(other);
  EXPECT_EQ(files.Open("RO.DAT", 0x02, other), DosError::AccessDenied);
  files.Close(reader);
  SetFileAttributesW(WidePath(Path("RO.DAT")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WinDosFilesTest, AnotherProcessHoldingDenyAllRefusesEveryOpen) {
  node::OtherNode holder(
      node::OpensWith(Path("SFUSERS.DAT"), kReadWriteDenyAll));
  ASSERT_TRUE(holder.held()) << holder.answer();
  int handle = -1;
  EXPECT_EQ(files.Open("SFUSERS.DAT", kReadWriteCompat, handle),
            DosError::AccessDenied);
  EXPECT_EQ(files.Open("SFUSERS.DAT", 0x40, handle), DosError::AccessDenied);
  holder.Release();
  EXPECT_EQ(files.Open("SFUSERS.DAT", kReadWriteCompat, handle),
            DosError::None);
  files.Close(handle);
}

TEST_F(WinDosFilesTest, CompatibilityInAnotherProcessRefusesADenyMode) {
  node::OtherNode holder(
      node::OpensWith(Path("SFUSERS.DAT"), kReadWriteCompat));
  ASSERT_TRUE(holder.held()) << holder.answer();
  int handle = -1;
  EXPECT_EQ(files.Open("SFUSERS.DAT", kReadWriteDenyNone, handle),
            DosError::AccessDenied);
  EXPECT_EQ(files.Open("SFUSERS.DAT", kReadWriteCompat, handle),
            DosError::None);
  files.Close(handle);
}

TEST_F(WinDosFilesTest, RegionLockRefusesOtherHandlesOnExactlyItsBytes) {
  int locker = -1, other = -1;
  ASSERT_EQ(files.Open("SFUSERS.DAT", kReadWriteCompat, locker),
            DosError::None);
  ASSERT_EQ(files.Open("SFUSERS.DAT", kReadWriteCompat, other), DosError::None);
  ASSERT_EQ(files.LockRegion(locker, LockOp::Lock, 630, 315), DosError::None);
  const struct {
    int64_t at;
    std::size_t count;
    bool refused;
  } cases[] = {
      {315, 315, false}, {316, 315, true},  {630, 315, true},
      {944, 1, true},    {945, 315, false},
  };
  char buffer[315];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    int64_t pos = 0;
    ASSERT_EQ(files.Seek(other, c.at, SeekFrom::Start, pos), DosError::None);
    std::size_t got = 0;
    EXPECT_EQ(files.Read(other, buffer, c.count, got),
              c.refused ? DosError::AccessDenied : DosError::None);
    EXPECT_EQ(got, c.refused ? 0u : c.count);
    ASSERT_EQ(files.Seek(other, c.at, SeekFrom::Start, pos), DosError::None);
    std::size_t put = 0;
    EXPECT_EQ(files.Write(other, buffer, c.count, put),
              c.refused ? DosError::AccessDenied : DosError::None);
  }
  // The holder itself reads and writes its bytes.
  int64_t pos = 0;
  std::size_t got = 0;
  ASSERT_EQ(files.Seek(locker, 600, SeekFrom::Start, pos), DosError::None);
  EXPECT_EQ(files.Read(locker, buffer, 30, got), DosError::None);
  // An overlapping lock is refused with 33; an unlock must name the lock.
  EXPECT_EQ(files.LockRegion(other, LockOp::Lock, 900, 100),
            DosError::LockViolation);
  EXPECT_EQ(files.LockRegion(locker, LockOp::Unlock, 630, 10),
            DosError::LockViolation);
  EXPECT_EQ(files.LockRegion(locker, LockOp::Unlock, 630, 315), DosError::None);
  ASSERT_EQ(files.Seek(other, 630, SeekFrom::Start, pos), DosError::None);
  EXPECT_EQ(files.Read(other, buffer, 315, got), DosError::None);
  files.Close(other);
  files.Close(locker);
}

TEST_F(WinDosFilesTest, RegionLockOfAnotherProcess) {
  node::OtherNode locker(node::LocksRegion(Path("SFUSERS.DAT"), 315, 315));
  ASSERT_TRUE(locker.held()) << locker.answer();
  int handle = -1;
  ASSERT_EQ(files.Open("SFUSERS.DAT", kReadWriteCompat, handle),
            DosError::None);
  char buffer[315];
  int64_t pos = 0;
  std::size_t got = 0;
  ASSERT_EQ(files.Seek(handle, 315, SeekFrom::Start, pos), DosError::None);
  EXPECT_EQ(files.Read(handle, buffer, 315, got), DosError::AccessDenied);
  EXPECT_EQ(files.LockRegion(handle, LockOp::Lock, 315, 315),
            DosError::LockViolation);
  ASSERT_EQ(files.Seek(handle, 630, SeekFrom::Start, pos), DosError::None);
  EXPECT_EQ(files.Read(handle, buffer, 315, got), DosError::None);
  EXPECT_EQ(files.LockRegion(handle, LockOp::Lock, 630, 315), DosError::None);
  files.Close(handle);
  locker.Release();
  ASSERT_EQ(files.Open("SFUSERS.DAT", kReadWriteCompat, handle),
            DosError::None);
  ASSERT_EQ(files.Seek(handle, 315, SeekFrom::Start, pos), DosError::None);
  EXPECT_EQ(files.Read(handle, buffer, 315, got), DosError::None);
  files.Close(handle);
}

TEST_F(WinDosFilesTest, DosErrorNumbers) {
  dir.Put("RO.DAT", "x");
  SetFileAttributesW(WidePath(Path("RO.DAT")).c_str(), FILE_ATTRIBUTE_READONLY);
  std::filesystem::create_directory(dir.path() / "SUB");
  const struct {
    const char* name;
    uint8_t mode;
    DosError want;
  } cases[] = {
      {"MISSING.DAT", 0x00, DosError::FileNotFound},
      {"NODIR\\SFUSERS.DAT", 0x00, DosError::PathNotFound},
      {"SUB", 0x00, DosError::AccessDenied},     // a directory
      {"RO.DAT", 0x02, DosError::AccessDenied},  // read-only attribute
      {"SFUSERS.DAT", 0x03, DosError::InvalidAccess},
      {"SFUSERS.DAT", 0x52, DosError::InvalidAccess},
      {"sfusers.dat", 0x00, DosError::None},    // case ignored
      {"./SFUSERS.DAT", 0x00, DosError::None},  // "/" separates too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int handle = -1;
    EXPECT_EQ(files.Open(c.name, c.mode, handle), c.want);
    if (handle >= 0) files.Close(handle);
  }
  EXPECT_EQ(files.Delete("MISSING.DAT"), DosError::FileNotFound);
  EXPECT_EQ(files.Delete("RO.DAT"), DosError::AccessDenied);
  EXPECT_EQ(files.Close(1234), DosError::InvalidHandle);
  SetFileAttributesW(WidePath(Path("RO.DAT")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WinDosFilesTest, DirectoriesAndDrives) {
  std::filesystem::create_directory(dir.path() / "Sub");
  EXPECT_EQ(files.ChangeDir("MISSING"), DosError::PathNotFound);
  EXPECT_EQ(files.ChangeDir("SUB"), DosError::None);
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(),
                                          dir.path() / "Sub"));
  EXPECT_EQ(files.ChangeDir(".."), DosError::None);
  // The drive of the scratch directory exists; a letter with no drive does not.
  const char own = static_cast<char>(dir.path().string()[0]);
  EXPECT_TRUE(files.SelectDrive(own));
  const char missing = fakes::AbsentDrive('Q');
  ASSERT_NE(missing, 0);
  EXPECT_FALSE(files.SelectDrive(missing));
  const std::string full = Path("Sub");
  EXPECT_EQ(files.ChangeDir(full), DosError::None);
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(),
                                          dir.path() / "Sub"));
}

TEST_F(WinDosFilesTest, FindFirst) {
  std::filesystem::create_directory(dir.path() / "SFMAIN.DAT");
  EXPECT_EQ(files.FindFirst("sfusers.dat", 63), DosError::None);
  EXPECT_EQ(files.FindFirst("SFDOORS.DAT", 63), DosError::NoMoreFiles);
  EXPECT_EQ(files.FindFirst("SFMAIN.DAT", 63), DosError::None);
  EXPECT_EQ(files.FindFirst("SFMAIN.DAT", 0x27), DosError::NoMoreFiles);
  EXPECT_EQ(files.FindFirst("NODIR\\SFDOORS.DAT", 63), DosError::PathNotFound);
}

TEST_F(WinDosFilesTest, AppendLandsAtTheEndAndAnEmptyWriteCuts) {
  dir.Put("HeySysOp.Log", "line one\r\n\x1a");
  int handle = -1;
  ASSERT_EQ(files.OpenForAppend("HEYSYSOP.LOG", 0x02, handle), DosError::None);
  int64_t pos = 0;
  ASSERT_EQ(files.Seek(handle, 10, SeekFrom::Start, pos), DosError::None);
  std::size_t put = 0;
  ASSERT_EQ(files.Write(handle, nullptr, 0, put), DosError::None);  // cuts
  ASSERT_EQ(files.Seek(handle, 0, SeekFrom::Start, pos), DosError::None);
  ASSERT_EQ(files.Write(handle, "line two\r\n", 10, put), DosError::None);
  EXPECT_EQ(put, 10u);
  files.Close(handle);
  EXPECT_EQ(dir.Get("HeySysOp.Log"), "line one\r\nline two\r\n");
  EXPECT_EQ(files.OpenForAppend("HeySysOp.Log", 0x00, handle),
            DosError::InvalidAccess);
}

TEST_F(WinDosFilesTest, ReplacementKeepsTheOldSpelling) {
  dir.Put("SFDOORS.DAT", "old");
  std::string temp;
  int handle = -1;
  ASSERT_EQ(files.CreateReplacement("sfdoors.dat", temp, handle),
            DosError::None);
  EXPECT_EQ(temp, "sfdoors.dat.0.tmp");
  std::size_t put = 0;
  ASSERT_EQ(files.Write(handle, "new", 3, put), DosError::None);
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), "old");  // until the commit
  ASSERT_EQ(files.CommitReplacement(handle, temp, "sfdoors.dat"),
            DosError::None);
  EXPECT_EQ(files.Close(handle), DosError::InvalidHandle);  // closed by it
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "SFDOORS.DAT"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "sfdoors.dat"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), temp), names.end());
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), "new");
}

TEST_F(WinDosFilesTest, ReadOnlyOrDirectoryTargetIsNeverReplaced) {
  dir.Put("SFDOORS.DAT", "old");
  SetFileAttributesW(WidePath(Path("SFDOORS.DAT")).c_str(),
                     FILE_ATTRIBUTE_READONLY);
  std::string temp;
  int handle = -1;
  EXPECT_EQ(files.CreateReplacement("sfdoors.dat", temp, handle),
            DosError::AccessDenied);
  EXPECT_TRUE(temp.empty());
  SetFileAttributesW(WidePath(Path("SFDOORS.DAT")).c_str(),
                     FILE_ATTRIBUTE_NORMAL);
  std::filesystem::create_directory(dir.path() / "X.DAT");
  EXPECT_EQ(files.CreateReplacement("X.DAT", temp, handle),
            DosError::AccessDenied);
}

TEST_F(WinDosFilesTest, CreateEmptiesOnlyAFileItMayOpen) {
  dir.Put("NEW.DAT", "old bytes");
  node::OtherNode holder(node::OpensWith(Path("NEW.DAT"), 0x20));  // deny write
  ASSERT_TRUE(holder.held()) << holder.answer();
  int handle = -1;
  EXPECT_EQ(files.Create("NEW.DAT", handle), DosError::AccessDenied);
  EXPECT_EQ(dir.Get("NEW.DAT"), "old bytes");
  holder.Release();
  ASSERT_EQ(files.Create("NEW.DAT", handle), DosError::None);
  files.Close(handle);
  EXPECT_EQ(dir.Get("NEW.DAT"), "");
}

}  // namespace
}  // namespace platform::win32
