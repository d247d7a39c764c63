#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/posix/dos_files_posix.h"
#include "platform/posix/syscalls.h"
#include "scratch_dos_files.h"

namespace platform::posix {
namespace {

using DosFilesReplace = fakes::ScratchDosFiles;

TEST_F(DosFilesReplace, ReplacementTakesTheTargetsPlaceUnderItsSpelling) {
  dir.Put("SFDOORS.DAT", "old");
  std::filesystem::permissions(dir.path() / "SFDOORS.DAT",
                               std::filesystem::perms(0604));
  std::string temp;
  int h = -1;
  ASSERT_EQ(dos.CreateReplacement("sfdoors.dat", temp, h), DosError::None);
  EXPECT_EQ(temp, "SFDOORS.DAT.0.tmp");
  std::size_t put = 0;
  ASSERT_EQ(dos.Write(h, "new", 3, put), DosError::None);
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), "old");  // nothing changed until the commit
  EXPECT_EQ(dos.CommitReplacement(h, temp, "sfdoors.dat"), DosError::None);
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), "new");
  EXPECT_FALSE(dir.Exists("sfdoors.dat"));
  EXPECT_FALSE(dir.Exists(temp));
  struct stat st;
  ASSERT_EQ(::stat("SFDOORS.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST_F(DosFilesReplace, ReplacementNamesSkipThoseInUse) {
  dir.Put("a.dat.0.tmp", "");
  dir.Put("a.dat.1.tmp", "");
  std::string temp;
  int h = -1;
  ASSERT_EQ(dos.CreateReplacement("a.dat", temp, h), DosError::None);
  EXPECT_EQ(temp, "a.dat.2.tmp");
  dos.Close(h);
  EXPECT_EQ(dos.Delete(temp), DosError::None);
  EXPECT_FALSE(dir.Exists(temp));
  EXPECT_EQ(dir.Get("a.dat.0.tmp"), "");
}

TEST_F(DosFilesReplace, ReadOnlyOrDirectoryTargetIsNeverReplaced) {
  dir.Put("ro.dat", "keep");
  std::filesystem::permissions(dir.path() / "ro.dat",
                               std::filesystem::perms(0444));
  std::filesystem::create_directory(dir.path() / "folder");
  for (const char* target : {"RO.DAT", "folder"}) {
    SCOPED_TRACE(target);
    std::string temp = "stale";
    int h = 7;
    EXPECT_EQ(dos.CreateReplacement(target, temp, h), DosError::AccessDenied);
    EXPECT_EQ(h, -1);
    EXPECT_TRUE(temp.empty());
  }
  // A file that became read-only after its replacement was made.
  dir.Put("new.tmp", "new");
  int h = -1;
  ASSERT_EQ(dos.Open("new.tmp", 0x02, h), DosError::None);
  EXPECT_EQ(dos.CommitReplacement(h, "new.tmp", "ro.dat"),
            DosError::AccessDenied);
  EXPECT_EQ(dir.Get("ro.dat"), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);
}

TEST_F(DosFilesReplace, CommitWithoutAnOldFileKeepsTheOrdinaryPermissions) {
  std::string temp;
  int h = -1;
  ASSERT_EQ(dos.CreateReplacement("new.dat", temp, h), DosError::None);
  struct stat before, after;
  ASSERT_EQ(::fstat(h, &before), 0);
  EXPECT_EQ(dos.CommitReplacement(h, temp, "new.dat"), DosError::None);
  ASSERT_EQ(::stat("new.dat", &after), 0);
  EXPECT_EQ(before.st_mode, after.st_mode);
}

TEST_F(DosFilesReplace, FaultsComeBackAsDosErrors) {
  dir.Put("a.dat", "x");
  const struct {
    const char* what;
    void (*fault)();
    DosError want;
  } cases[] = {
      {"flush",
       [] {
         Sys.fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       DosError::WriteFault},
      {"permissions",
       [] {
         Sys.fchmod = [](int, mode_t) {
           errno = EPERM;
           return -1;
         };
       },
       DosError::AccessDenied},
      {"rename",
       [] {
         Sys.rename = [](const char*, const char*) {
           errno = ENOSPC;
           return -1;
         };
       },
       DosError::ShortWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string temp;
    int h = -1;
    ASSERT_EQ(dos.CreateReplacement("a.dat", temp, h), DosError::None);
    c.fault();
    EXPECT_EQ(dos.CommitReplacement(h, temp, "a.dat"), c.want);
    Sys = kRealSyscalls;
    EXPECT_EQ(dos.Delete(temp), DosError::None);  // closed, and still there
    EXPECT_EQ(dir.Get("a.dat"), "x");
  }
}

}  // namespace
}  // namespace platform::posix
