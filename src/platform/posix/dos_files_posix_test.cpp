#include "platform/posix/dos_files_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "other_node.h"
#include "platform/posix/lock_dirs.h"
#include "platform/posix/share_emulation.h"
#include "platform/posix/syscalls.h"
#include "scratch_dos_files.h"

namespace platform::posix {
namespace {

using DosFilesTest = fakes::ScratchDosFiles;

TEST_F(DosFilesTest, NamesIgnoreCaseExactSpellingFirst) {
  dir.Put("sfusers.dat", "lower");
  EXPECT_EQ(ResolveName("SfUsers.dat"), "sfusers.dat");
  dir.Put("SFUSERS.DAT", "upper");
  EXPECT_EQ(ResolveName("SFUSERS.DAT"), "SFUSERS.DAT");
  EXPECT_EQ(ResolveName("sfusers.dat"), "sfusers.dat");
  EXPECT_EQ(ResolveName("new.txt"), "new.txt");
  dir.Put("sub/Inner.Txt", "x");
  EXPECT_EQ(ResolveName("sub\\INNER.TXT"), "sub/Inner.Txt");
}

TEST_F(DosFilesTest, ReadOnlyAttributeRefusesEveryWriter) {
  dir.Put("RO.DAT", "data");
  chmod((dir.path() / "RO.DAT").c_str(), 0444);
  int h = -1;
  EXPECT_EQ(dos.Open("ro.dat", 0x02, h), DosError::AccessDenied);
  EXPECT_EQ(dos.Open("ro.dat", 0x01, h), DosError::AccessDenied);
  EXPECT_EQ(dos.Create("ro.dat", h), DosError::AccessDenied);
  EXPECT_EQ(dir.Get("RO.DAT"), "data");
  ASSERT_EQ(dos.Open("ro.dat", 0x00, h), DosError::None);
  EXPECT_EQ(dos.Close(h), DosError::None);
}

TEST_F(DosFilesTest, OpenErrors) {
  std::filesystem::create_directory(dir.path() / "ADIR");
  int h = -1;
  EXPECT_EQ(dos.Open("missing", 0, h), DosError::FileNotFound);
  EXPECT_EQ(dos.Open("nodir/missing", 0, h), DosError::FileNotFound);
  // A directory is no file of the name, opened for reading or for writing.
  EXPECT_EQ(dos.Open("ADIR", 0, h), DosError::FileNotFound);
  EXPECT_EQ(dos.Open("ADIR", 2, h), DosError::FileNotFound);
  dir.Put("F", "x");
  EXPECT_EQ(dos.Open("F", 3, h), DosError::InvalidAccess);
  EXPECT_EQ(h, -1);
}

TEST_F(DosFilesTest, ZeroByteWriteCutsTheFile) {
  dir.Put("F", "0123456789");
  int h = -1;
  ASSERT_EQ(dos.Open("F", 2, h), DosError::None);
  int64_t at = 0;
  ASSERT_EQ(dos.Seek(h, 4, SeekFrom::Start, at), DosError::None);
  std::size_t put = 99;
  EXPECT_EQ(dos.Write(h, nullptr, 0, put), DosError::None);
  EXPECT_EQ(put, 0u);
  dos.Close(h);
  EXPECT_EQ(dir.Get("F"), "0123");
}

TEST_F(DosFilesTest, SeekTakesTheOffsetAsUnsigned32Bits) {
  dir.Put("F", "abc");
  int h = -1;
  ASSERT_EQ(dos.Open("F", 0, h), DosError::None);
  int64_t at = 0;
  ASSERT_EQ(dos.Seek(h, -315, SeekFrom::Start, at), DosError::None);
  EXPECT_EQ(at, 0x100000000LL - 315);
  char buf[4];
  std::size_t got = 9;
  EXPECT_EQ(dos.Read(h, buf, 3, got), DosError::None);
  EXPECT_EQ(got, 0u);
  dos.Close(h);
}

TEST_F(DosFilesTest, FindFirstMatchesCaseAndMask) {
  dir.Put("sfdoors.dat", "");
  std::filesystem::create_directory(dir.path() / "SfMain.Dat");
  EXPECT_EQ(dos.FindFirst("SFDOORS.DAT", 0), DosError::None);
  EXPECT_EQ(dos.FindFirst("SFMAIN.DAT", 63), DosError::None);
  EXPECT_EQ(dos.FindFirst("SFMAIN.DAT", 0x27), DosError::NoMoreFiles);
  EXPECT_EQ(dos.FindFirst("SFFILE.DAT", 63), DosError::NoMoreFiles);
  EXPECT_EQ(dos.FindFirst("nowhere/SFFILE.DAT", 63), DosError::PathNotFound);
}

TEST_F(DosFilesTest, ChangeDirAcceptsBothSeparators) {
  std::filesystem::create_directories(dir.path() / "a" / "b");
  EXPECT_EQ(dos.ChangeDir("a\\b"), DosError::None);
  EXPECT_EQ(dos.ChangeDir("..\\..\\a"), DosError::None);
  EXPECT_EQ(std::filesystem::current_path(), dir.path() / "a");
  EXPECT_EQ(dos.ChangeDir("missing"), DosError::PathNotFound);
  dir.Put("file", "");
  EXPECT_EQ(dos.ChangeDir("../file"), DosError::PathNotFound);
  EXPECT_FALSE(dos.SelectDrive('C'));
}

TEST_F(DosFilesTest, AppendWritesLandAtTheEndWhateverThePosition) {
  dir.Put("log.txt", "0123456789");
  int h = -1;
  ASSERT_EQ(dos.OpenForAppend("LOG.TXT", 0x02, h), DosError::None);
  int64_t at = 0;
  ASSERT_EQ(dos.Seek(h, 2, SeekFrom::Start, at), DosError::None);
  char two[2];
  std::size_t got = 0;
  ASSERT_EQ(dos.Read(h, two, 2, got), DosError::None);  // reading still works
  EXPECT_EQ(std::string(two, got), "23");
  std::size_t put = 0;
  ASSERT_EQ(dos.Write(h, "ab", 2, put), DosError::None);
  EXPECT_EQ(put, 2u);
  EXPECT_EQ(dos.Close(h), DosError::None);
  EXPECT_EQ(dir.Get("log.txt"), "0123456789ab");
}

// The host's own CutAndAppend and the default one of a host without a
// guard over the whole step (the services one by one) leave the same bytes:
// cut at the first mark of the window, or as it was when the write or the
// flush fails.
TEST_F(DosFilesTest, CutAndAppendOfTheHostAndOfTheDefault) {
  const std::string long_tail = "L\x1a" + std::string(6, 'o');
  const struct {
    const char* what;
    std::string before;
    int fail;  // 0: nothing; 1: the write of the bytes; 2: the flush
    std::string after;
  } cases[] = {
      {"no mark", "ab", 0, "abNEW"},
      {"empty", "", 0, "NEW"},
      {"a trailing mark", "ab\x1a", 0, "abNEW"},
      {"the first mark of the window",
       "a\x1a"
       "b\x1a",
       0, "aNEW"},
      {"a mark before the window",
       "\x1a"
       "0123456789",
       0,
       "\x1a"
       "0123456789NEW"},
      {"more text after the mark than the bytes", long_tail, 0, "LNEW"},
      {"no mark, the write fails", "ab", 1, "ab"},
      {"a mark, the write fails", long_tail, 1, long_tail},
      {"no mark, the flush fails", "ab", 2, "ab"},
      {"a trailing mark, the flush fails", "ab\x1a", 2, "ab\x1a"},
      {"more text after the mark, the flush fails", long_tail, 2, long_tail},
  };
  for (const bool host_own : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (host_own ? "" : ", the default"));
      dir.Put("log.txt", c.before);
      int h = -1;
      ASSERT_EQ(dos.OpenForAppend("log.txt", 0x02, h), DosError::None);
      if (c.fail == 1) {
        // The line's write; the put-back after it goes.
        Sys.write = [](int, const void*, size_t) -> ssize_t {
          Sys.write = kRealSyscalls.write;
          errno = ENOSPC;
          return -1;
        };
      }
      if (c.fail == 2) {
        Sys.fdatasync = [](int) {
          errno = EIO;
          return -1;
        };
      }
      const DosError e = host_own
                             ? dos.CutAndAppend(h, "NEW", '\x1a', 10)
                             : dos.DosFiles::CutAndAppend(h, "NEW", '\x1a', 10);
      Sys = kRealSyscalls;
      EXPECT_EQ(e == DosError::None, c.fail == 0);
      dos.Close(h);
      EXPECT_EQ(dir.Get("log.txt"), c.after);
    }
  }
}

TEST_F(DosFilesTest, AppendRefusals) {
  dir.Put("ro.txt", "x");
  std::filesystem::permissions(dir.path() / "ro.txt",
                               std::filesystem::perms(0444));
  std::filesystem::create_directory(dir.path() / "folder");
  dir.Put("ok.txt", "x");
  const struct {
    const char* name;
    uint8_t mode;
    DosError want;
  } cases[] = {
      {"missing.txt", 0x02, DosError::FileNotFound},
      {"ro.txt", 0x02, DosError::AccessDenied},
      {"folder", 0x02, DosError::FileNotFound},
      {"ok.txt", 0x00, DosError::InvalidAccess},
      {"ok.txt", 0x01, DosError::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int h = -1;
    EXPECT_EQ(dos.OpenForAppend(c.name, c.mode, h), c.want);
    if (c.want == DosError::None) {
      EXPECT_GE(h, 0);
      dos.Close(h);
    } else {
      EXPECT_EQ(h, -1);
    }
  }
}

TEST_F(DosFilesTest, DeleteRefusals) {
  dir.Put("ro.dat", "keep");
  std::filesystem::permissions(dir.path() / "ro.dat",
                               std::filesystem::perms(0444));
  EXPECT_EQ(dos.Delete("ro.dat"), DosError::AccessDenied);
  EXPECT_TRUE(dir.Exists("ro.dat"));
  EXPECT_EQ(dos.Delete("missing.dat"), DosError::FileNotFound);
}

TEST_F(DosFilesTest, SyscallSeamInjectsFaults) {
  dir.Put("F", "0123456789");
  int h = -1;
  ASSERT_EQ(dos.Open("F", 2, h), DosError::None);
  Sys.read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  char buf[4];
  std::size_t got = 0;
  EXPECT_EQ(dos.Read(h, buf, 4, got), DosError::ReadFault);
  Sys.write = [](int, const void*, size_t n) -> ssize_t {
    return static_cast<ssize_t>(n / 2);  // the disk fills half-way
  };
  std::size_t put = 0;
  EXPECT_EQ(dos.Write(h, "abcd", 4, put), DosError::None);
  EXPECT_LT(put, 4u);
  Sys = kRealSyscalls;
  dos.Close(h);
}

// The file layer beside a node that keeps share modes in the lock
// directories only, as today's dosemu2 does.
class DosFilesBesideLockDirsTest : public DosFilesTest {
 protected:
  DosFilesBesideLockDirsTest() {
    LockDirs = {};
    base = (dir.path() / "dosemu2_base").string();
    std::filesystem::create_directory(base);
    LockDirs.base = base;
    dir.Put("SFUSERS.DAT", std::string(630, 'u'));
    users = (dir.path() / "SFUSERS.DAT").string();
    EXPECT_EQ(dos.ChangeDir(dir.path().string()), DosError::None);
  }
  ~DosFilesBesideLockDirsTest() override { LockDirs = {}; }
  bool Marked(std::string_view suffix) const {
    return std::filesystem::exists(base + "/dosemu2_sh/" + LockDirName(users) +
                                   std::string(suffix));
  }
  std::string base, users;
};

TEST_F(DosFilesBesideLockDirsTest, ADenyModeThereRefusesEveryOpenWith5) {
  LockDirClaim other;
  ASSERT_EQ(ClaimLockDirs(users, 0x12, other), DosError::None);
  int h = -1;
  EXPECT_EQ(dos.Open("SfUsers.dat", 0x02, h), DosError::AccessDenied);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(dos.OpenForAppend("sfusers.dat", 0x02, h), DosError::AccessDenied);
  EXPECT_EQ(dos.Create("SFUSERS.DAT", h), DosError::AccessDenied);
  EXPECT_EQ(dir.Get("SFUSERS.DAT").size(), 630u);  // not cut by the create
  // The refused opens hold no slot lock on the file either.
  EXPECT_EQ(node::LockSeenByOtherNode(users, kShareSlotBase, 16),
            node::SeenLock::None);
  ReleaseLockDirs(other);
  ASSERT_EQ(dos.Open("SfUsers.dat", 0x02, h), DosError::None);
  dos.Close(h);
}

TEST_F(DosFilesBesideLockDirsTest, AnOpenIsMarkedUntilItsClose) {
  int h = -1;
  ASSERT_EQ(dos.Open("sfusers.dat", 0x02, h), DosError::None);
  EXPECT_TRUE(Marked(""));
  EXPECT_TRUE(Marked(".compat"));
  LockDirClaim other;
  EXPECT_EQ(ClaimLockDirs(users, 0x22, other), DosError::AccessDenied);
  EXPECT_EQ(ClaimLockDirs(users, 0x02, other), DosError::None);
  ReleaseLockDirs(other);
  EXPECT_EQ(dos.Close(h), DosError::None);
  EXPECT_FALSE(Marked(""));
  EXPECT_FALSE(Marked(".compat"));
  EXPECT_EQ(ClaimLockDirs(users, 0x22, other), DosError::None);
}

// A refused open holds nothing there and takes nothing from the open before
// it; what open handles hold goes with the host, as at the end of the
// process.
TEST_F(DosFilesBesideLockDirsTest, RefusedOpenHoldsNothingAndTheHostsEndFrees) {
  int h = -1;
  ASSERT_EQ(dos.Open("sfusers.dat", 0x02, h), DosError::None);
  int refused = -1;
  EXPECT_EQ(dos.Open("sfusers.dat", 0x40, refused), DosError::AccessDenied);
  EXPECT_EQ(refused, -1);
  EXPECT_TRUE(Marked(".compat"));
  EXPECT_EQ(dos.Close(h), DosError::None);
  EXPECT_FALSE(Marked(""));
  EXPECT_FALSE(Marked(".compat"));
  {
    PosixDosFiles ending;
    ASSERT_EQ(ending.ChangeDir(dir.path().string()), DosError::None);
    ASSERT_EQ(ending.Open("sfusers.dat", 0x02, h), DosError::None);
    EXPECT_TRUE(Marked(".compat"));
  }
  EXPECT_FALSE(Marked(""));
  EXPECT_FALSE(Marked(".compat"));
  ::close(h);  // the descriptor that the ended host left open
}

TEST_F(DosFilesBesideLockDirsTest, FilesAreNamedByTheResolvedDirectory) {
  // As dosemu2 names them: it takes each drive root through realpath().
  std::filesystem::create_directory(dir.path() / "real");
  dir.Put("real/SFUSERS.DAT", "x");
  std::filesystem::create_directory_symlink(dir.path() / "real",
                                            dir.path() / "bbs");
  const std::string real = LockDirName(
      (std::filesystem::canonical(dir.path() / "real") / "SFUSERS.DAT")
          .string());
  for (const char* spelling : {"bbs", "..\\real"}) {
    SCOPED_TRACE(spelling);
    ASSERT_EQ(dos.ChangeDir(spelling == std::string("bbs")
                                ? (dir.path() / "bbs").string()
                                : std::string(spelling)),
              DosError::None);
    int h = -1;
    ASSERT_EQ(dos.Open("sfusers.dat", 0x02, h), DosError::None);
    EXPECT_TRUE(std::filesystem::exists(base + "/dosemu2_sh/" + real));
    dos.Close(h);
  }
}

// ".." in a name goes up the directory as the last ChangeDir named it, not
// as the kernel resolved it: "bbs/.." is the scratch directory, where the
// kernel's ".." of real/sys is real.
TEST_F(DosFilesBesideLockDirsTest, DotDotGoesUpTheDirectoryAsNamed) {
  std::filesystem::create_directories(dir.path() / "real" / "sys");
  dir.Put("real/SFUSERS.DAT", "x");
  std::filesystem::create_directory_symlink(dir.path() / "real" / "sys",
                                            dir.path() / "bbs");
  ASSERT_EQ(dos.ChangeDir((dir.path() / "bbs").string()), DosError::None);
  int h = -1;
  ASSERT_EQ(dos.Open("../sfusers.dat", 0x02, h), DosError::None);
  EXPECT_TRUE(Marked(".compat"));
  dos.Close(h);
}

}  // namespace
}  // namespace platform::posix
