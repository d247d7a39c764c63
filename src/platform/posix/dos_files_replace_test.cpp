#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/dos_files_posix.h"
#include "platform/posix/syscalls.h"
#include "scratch_dos_files.h"

namespace platform::posix {
namespace {

using DosFilesReplace = fakes::ScratchDosFiles;

TEST_F(DosFilesReplace, UnnamedReplacementShowsNowhereUntilTheCommit) {
  dir.Put("SFDOORS.DAT", "old");
  std::string temp = "stale";
  int h = -1;
  ASSERT_EQ(dos.CreateReplacement("sfdoors.dat", temp, h), DosError::None);
  EXPECT_TRUE(temp.empty());
  std::size_t put = 0;
  ASSERT_EQ(dos.Write(h, "new", 3, put), DosError::None);
  // A run killed now leaves nothing behind.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"SFDOORS.DAT"});
  EXPECT_EQ(dos.CommitReplacement(h, temp, "sfdoors.dat"), DosError::None);
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), "new");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"SFDOORS.DAT"});
}

// A full name runs from the root through the directories as they are, and
// ends in the spelling the directory has: two names of one file are one.
TEST_F(DosFilesReplace, FullNameIsOneForEveryNameOfAFile) {
  dir.Put("SFDOORS.DAT", "old");
  std::filesystem::create_directory(dir.path() / "sub");
  const std::string root =
      std::filesystem::canonical(dir.path()).string() + "/";
  const struct {
    const char* name;
    DosError want;
    const char* full;  // after the root
  } cases[] = {
      {"sfdoors.dat", DosError::None, "SFDOORS.DAT"},
      {"sub/../SFDOORS.DAT", DosError::None, "SFDOORS.DAT"},
      {"sub/new.dat", DosError::None, "sub/new.dat"},
      {"gone/sfdoors.dat", DosError::PathNotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string full = "stale";
    EXPECT_EQ(dos.FullName(c.name, full), c.want);
    EXPECT_EQ(full, c.want == DosError::None ? root + c.full : "");
  }
}

// The files flushed since the last call: 'f' a file, 'd' a directory.
std::string Flushed;

void WatchFlushes() {
  Flushed.clear();
  Sys.fsync = [](int fd) {
    struct stat st;
    ::fstat(fd, &st);
    Flushed += S_ISDIR(st.st_mode) ? 'd' : 'f';
    return kRealSyscalls.fsync(fd);
  };
}

// Replaces "sfdoors.dat" here with `bytes`, the new file made `how`; what
// the making and the commit flushed.
struct Flushes {
  std::string making, commit;
};
Flushes ReplaceHere(PosixDosFiles& dos, const fakes::ScratchDir& dir,
                    const std::string& bytes, NewFile how) {
  std::string temp;
  int h = -1;
  Flushes flushes;
  Flushed.clear();
  EXPECT_EQ(dos.CreateReplacementWith("sfdoors.dat", bytes, how, temp, h),
            DosError::None);
  EXPECT_TRUE(temp.empty());
  flushes.making = Flushed;
  // Made ahead or not, it shows nowhere before the commit.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"SFDOORS.DAT"});
  Flushed.clear();
  EXPECT_EQ(dos.CommitReplacement(h, temp, "sfdoors.dat"), DosError::None);
  flushes.commit = Flushed;
  return flushes;
}

TEST_F(DosFilesReplace, FileMadeAheadIsOnTheDiskBeforeItsCommit) {
  const struct {
    NewFile how;
    const char* making;  // what the making flushes
    const char* commit;  // what the commit flushes
  } cases[] = {
      {NewFile::Ahead, "f", "d"},
      {NewFile::AnyWay, "", "fd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    dir.Put("SFDOORS.DAT", "old");
    std::filesystem::permissions(dir.path() / "SFDOORS.DAT",
                                 std::filesystem::perms(0604));
    WatchFlushes();
    const Flushes flushes = ReplaceHere(dos, dir, "new", c.how);
    EXPECT_EQ(flushes.making, c.making);
    EXPECT_EQ(flushes.commit, c.commit);
    EXPECT_EQ(dir.Get("SFDOORS.DAT"), "new");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"SFDOORS.DAT"});
    struct stat st;
    ASSERT_EQ(::stat("SFDOORS.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
  }
}

TEST_F(DosFilesReplace, NothingIsMadeAheadWhereTheReplacementWouldShow) {
  dir.Put("SFDOORS.DAT", "old");
  dir.Put("linked.dat", "old");
  ASSERT_EQ(::link("linked.dat", "more.dat"), 0);
  WatchFlushes();
  for (const char* target : {"sfdoors.dat", "linked.dat"}) {
    SCOPED_TRACE(target);
    const bool unnamed_refused = std::string(target) == "sfdoors.dat";
    if (unnamed_refused) fakes::RefuseUnnamedFiles();
    std::string temp;
    int h = -1;
    EXPECT_EQ(dos.CreateReplacementWith(target, "new", NewFile::Ahead, temp, h),
              DosError::InvalidFunction);
    EXPECT_EQ(h, -1);
    EXPECT_TRUE(temp.empty());
    Sys.open = kRealSyscalls.open;
  }
  EXPECT_EQ(Flushed, "");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"SFDOORS.DAT", "linked.dat",
                                                   "more.dat"}));
  EXPECT_EQ(dir.Get("linked.dat"), "old");
}

TEST_F(DosFilesReplace, ReplacementTakesTheTargetsPlaceUnderItsSpelling) {
  fakes::RefuseUnnamedFiles();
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
  fakes::RefuseUnnamedFiles();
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

TEST_F(DosFilesReplace, UnnamedReplacementIsLinkedInUnderAFreeName) {
  dir.Put("a.dat", "old");
  dir.Put("a.dat.0.tmp", "another run's");
  std::string temp;
  int h = -1;
  ASSERT_EQ(dos.CreateReplacement("a.dat", temp, h), DosError::None);
  std::size_t put = 0;
  ASSERT_EQ(dos.Write(h, "new", 3, put), DosError::None);
  EXPECT_EQ(dos.CommitReplacement(h, temp, "a.dat"), DosError::None);
  EXPECT_EQ(dir.Get("a.dat"), "new");
  EXPECT_EQ(dir.Get("a.dat.0.tmp"), "another run's");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.dat", "a.dat.0.tmp"}));
}

// The identity of the file as the BBS sees it: a link stays a link, the
// owner and group stay, and a file of several names keeps all of them.
TEST_F(DosFilesReplace, SymbolicLinkStaysAndItsTargetIsReplaced) {
  dir.Put("shared/real.dat", "old");
  std::filesystem::create_directory(dir.path() / "node");
  std::filesystem::create_symlink("../shared/real.dat",
                                  dir.path() / "node" / "SFDOORS.DAT");
  std::filesystem::current_path(dir.path() / "node");
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    if (!unnamed) fakes::RefuseUnnamedFiles();
    std::string temp;
    int h = -1;
    ASSERT_EQ(dos.CreateReplacement("sfdoors.dat", temp, h), DosError::None);
    if (!unnamed) {
      EXPECT_EQ(std::filesystem::path(temp).parent_path(),
                dir.path() / "shared");
    }
    const std::string text = unnamed ? "new" : "newer";
    std::size_t put = 0;
    ASSERT_EQ(dos.Write(h, text.data(), text.size(), put), DosError::None);
    EXPECT_EQ(dos.CommitReplacement(h, temp, "sfdoors.dat"), DosError::None);
    EXPECT_TRUE(
        std::filesystem::is_symlink(dir.path() / "node" / "SFDOORS.DAT"));
    EXPECT_EQ(dir.Get("shared/real.dat"), text);
    std::vector<std::string> all;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(dir.path())) {
      all.push_back(entry.path().lexically_relative(dir.path()).string());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"node", "node/SFDOORS.DAT",
                                             "shared", "shared/real.dat"}));
  }
}

TEST_F(DosFilesReplace, NewFileGetsTheOldOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  dir.Put("SFDOORS.DAT", "old");
  ASSERT_EQ(::chown("SFDOORS.DAT", 1234, 5678), 0);
  ASSERT_EQ(::chmod("SFDOORS.DAT", 0640), 0);
  std::string temp;
  int h = -1;
  ASSERT_EQ(dos.CreateReplacement("SFDOORS.DAT", temp, h), DosError::None);
  std::size_t put = 0;
  ASSERT_EQ(dos.Write(h, "new", 3, put), DosError::None);
  EXPECT_EQ(dos.CommitReplacement(h, temp, "SFDOORS.DAT"), DosError::None);
  struct stat st;
  ASSERT_EQ(::stat("SFDOORS.DAT", &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), "new");
}

// Written in place: a file of two names, and a directory that takes no new
// file. The file keeps its inode; what lay past the new end is gone.
TEST_F(DosFilesReplace, WrittenInPlaceWhenANewFileWouldLoseAName) {
  const struct {
    const char* what;
    bool hard_link;
  } cases[] = {{"a second hard link", true},
               {"a directory that refuses new files", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("SFDOORS.DAT", "the old, longer contents");
    std::filesystem::remove(dir.path() / "other.dat");
    if (c.hard_link) {
      std::filesystem::create_hard_link(dir.path() / "SFDOORS.DAT",
                                        dir.path() / "other.dat");
    } else {
      // Root ignores permission bits: the directory's refusal is injected.
      Sys.open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
          errno = EACCES;
          return -1;
        }
        return kRealSyscalls.open(path, flags, mode);
      };
    }
    struct stat before, after;
    ASSERT_EQ(::stat("SFDOORS.DAT", &before), 0);
    std::string temp = "stale";
    int h = -1;
    ASSERT_EQ(dos.CreateReplacement("sfdoors.dat", temp, h), DosError::None);
    EXPECT_TRUE(temp.empty());
    std::size_t put = 0;
    ASSERT_EQ(dos.Write(h, "new", 3, put), DosError::None);
    EXPECT_EQ(dos.CommitReplacement(h, temp, "sfdoors.dat"), DosError::None);
    Sys = kRealSyscalls;
    ASSERT_EQ(::stat("SFDOORS.DAT", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir.Get("SFDOORS.DAT"), "new");
    if (c.hard_link) {
      EXPECT_EQ(dir.Get("other.dat"), "new");
    }
  }
}

// What the calls of a replacement did, in order: 'o' owner, 'm' permission
// bits, 'f' a file flushed, 'd' a directory flushed, 'l' a name linked in,
// 'r' the rename.
std::string Steps;

void WatchSteps() {
  Steps.clear();
  Sys.fchown = [](int fd, uid_t u, gid_t g) {
    Steps += 'o';
    return kRealSyscalls.fchown(fd, u, g);
  };
  Sys.fchmod = [](int fd, mode_t m) {
    Steps += 'm';
    return kRealSyscalls.fchmod(fd, m);
  };
  Sys.fsync = [](int fd) {
    struct stat st;
    ::fstat(fd, &st);
    Steps += S_ISDIR(st.st_mode) ? 'd' : 'f';
    return kRealSyscalls.fsync(fd);
  };
  Sys.linkat = [](int a, const char* b, int c, const char* d, int e) {
    Steps += 'l';
    return kRealSyscalls.linkat(a, b, c, d, e);
  };
  Sys.rename = [](const char* a, const char* b) {
    Steps += 'r';
    return kRealSyscalls.rename(a, b);
  };
}

// The owner, group and permission bits go to the disk with the bytes: they
// are given before the new file's flush, in every way the file is made; a
// file made ahead is given them again (and flushed again) only when the old
// file's have changed since.
TEST_F(DosFilesReplace, OwnerAndPermissionsAreGivenBeforeTheFlush) {
  const struct {
    const char* what;
    bool unnamed;
    bool ahead;
    bool changed_since;  // the old file's permission bits, after the making
    const char* ahead_steps;
    const char* commit_steps;
  } cases[] = {
      {"unnamed", true, false, false, "", "omflrd"},
      {"named", false, false, false, "", "omfrd"},
      {"made ahead", true, true, false, "omf", "lrd"},
      {"made ahead, bits changed since", true, true, true, "omf", "omflrd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("SFDOORS.DAT", "old");
    ASSERT_EQ(::chmod("SFDOORS.DAT", 0640), 0);
    if (!c.unnamed) fakes::RefuseUnnamedFiles();
    WatchSteps();
    std::string temp;
    int h = -1;
    ASSERT_EQ(dos.CreateReplacementWith(
                  "sfdoors.dat", "new",
                  c.ahead ? NewFile::Ahead : NewFile::AnyWay, temp, h),
              DosError::None);
    EXPECT_EQ(Steps, c.ahead_steps);
    if (c.changed_since) {
      ASSERT_EQ(::chmod("SFDOORS.DAT", 0660), 0);
    }
    Steps.clear();
    EXPECT_EQ(dos.CommitReplacement(h, temp, "sfdoors.dat"), DosError::None);
    EXPECT_EQ(Steps, c.commit_steps);
    Sys = kRealSyscalls;
    struct stat st;
    ASSERT_EQ(::stat("SFDOORS.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.changed_since ? 0660u : 0640u);
    EXPECT_EQ(dir.Get("SFDOORS.DAT"), "new");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"SFDOORS.DAT"});
  }
}

// Sets the time of the last change of `name` `seconds` back.
void Age(const std::string& name, int seconds) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  now.tv_sec -= seconds;
  const struct timeval times[2] = {now, now};
  ASSERT_EQ(::utimes(name.c_str(), times), 0);
}

// A run killed while its new file had a temporary name leaves that name
// behind. A run that finds a name taken removes the temporaries that runs
// now gone left, and only those; it passes over the others, so it never
// fails for lack of a free name.
TEST_F(DosFilesReplace, TemporariesOfGoneRunsAreRemovedAndOthersPassedOver) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    for (const std::string& name : dir.Names()) {
      std::filesystem::remove(dir.path() / name);
    }
    dir.Put("a.dat", "old");
    // A hundred left by killed runs, long ago.
    for (int n = 0; n < 100; ++n) {
      const std::string name = "a.dat." + std::to_string(n) + ".tmp";
      dir.Put(name, "killed");
      Age(name, 3600);
    }
    // Kept: in use by a live run (its in-use byte locked), just made (a
    // named new file between its creation and its lock), not of this file
    // or not of this form, a link, a file of two names.
    const int live = ::open("a.dat.100.tmp", O_RDWR | O_CREAT, 0666);
    ASSERT_GE(live, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x100000000LL + 64;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &lock), 0);
    Age("a.dat.100.tmp", 3600);
    dir.Put("a.dat.101.tmp", "just made");
    dir.Put("b.dat.0.tmp", "another file's");
    dir.Put("a.dat.x.tmp", "not ours");
    ASSERT_EQ(::symlink("a.dat", "a.dat.102.tmp"), 0);
    dir.Put("a.dat.103.tmp", "two names");
    ASSERT_EQ(::link("a.dat.103.tmp", "two names"), 0);
    for (const char* name : {"b.dat.0.tmp", "a.dat.x.tmp", "a.dat.103.tmp"}) {
      Age(name, 3600);
    }
    if (!unnamed) fakes::RefuseUnnamedFiles();
    std::string temp;
    int h = -1;
    ASSERT_EQ(
        dos.CreateReplacementWith("a.dat", "new", NewFile::AnyWay, temp, h),
        DosError::None);
    EXPECT_EQ(temp, unnamed ? "" : "a.dat.0.tmp");
    EXPECT_EQ(dos.CommitReplacement(h, temp, "a.dat"), DosError::None);
    Sys = kRealSyscalls;
    EXPECT_EQ(dir.Get("a.dat"), "new");
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{
                  "a.dat", "a.dat.100.tmp", "a.dat.101.tmp", "a.dat.102.tmp",
                  "a.dat.103.tmp", "a.dat.x.tmp", "b.dat.0.tmp", "two names"}));
    // With every name up to .103 taken by files it keeps, the next run
    // passes them over.
    for (int n = 0; n < 100; ++n) {
      dir.Put("a.dat." + std::to_string(n) + ".tmp", "just made");
    }
    if (!unnamed) fakes::RefuseUnnamedFiles();
    ASSERT_EQ(
        dos.CreateReplacementWith("a.dat", "newer", NewFile::AnyWay, temp, h),
        DosError::None);
    EXPECT_EQ(temp, unnamed ? "" : "a.dat.104.tmp");
    EXPECT_EQ(dos.CommitReplacement(h, temp, "a.dat"), DosError::None);
    Sys = kRealSyscalls;
    EXPECT_EQ(dir.Get("a.dat"), "newer");
    EXPECT_FALSE(dir.Exists("a.dat.104.tmp"));
    ::close(live);
  }
}

// The in-use mark lasts from before the new file has a name to after the
// rename: a run that clears the directory at any moment in between keeps it.
TEST_F(DosFilesReplace, ANewFileIsMarkedInUseWhileItHasItsTemporaryName) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    dir.Put("a.dat", "old");
    if (!unnamed) fakes::RefuseUnnamedFiles();
    std::string temp;
    int h = -1;
    ASSERT_EQ(
        dos.CreateReplacementWith("a.dat", "new", NewFile::AnyWay, temp, h),
        DosError::None);
    // Asked at the rename, with the temporary name in place.
    static bool in_use;
    in_use = false;
    Sys.rename = [](const char* from, const char* to) {
      const int fd = ::open(from, O_RDONLY);
      struct flock probe = {};
      probe.l_type = F_RDLCK;
      probe.l_whence = SEEK_SET;
      probe.l_start = 0x100000000LL + 64;
      probe.l_len = 1;
      in_use = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
      ::close(fd);
      return kRealSyscalls.rename(from, to);
    };
    EXPECT_EQ(dos.CommitReplacement(h, temp, "a.dat"), DosError::None);
    Sys = kRealSyscalls;
    EXPECT_TRUE(in_use);
    EXPECT_EQ(dir.Get("a.dat"), "new");
  }
}

// Fails the writes into any file but `Kept` (the old file) with ENOSPC, and
// those into `Kept` past its first `Room` bytes: a disk with no room for a
// new file, where the old file's own blocks still take bytes.
ino_t Kept = 0;
std::size_t Room = 0;

void FillTheDiskForNewFiles() {
  Sys.write = [](int fd, const void* bytes, size_t n) -> ssize_t {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_ino == Kept) {
      const off_t at = ::lseek(fd, 0, SEEK_CUR);
      if (at < 0 || static_cast<std::size_t>(at) >= Room) {
        errno = ENOSPC;
        return -1;
      }
      return kRealSyscalls.write(fd, bytes, std::min(n, Room - at));
    }
    errno = ENOSPC;
    return -1;
  };
}

// A disk full for the new file's bytes: the old file is written in place, as
// DOS would, when its own blocks take the new bytes; a write in place that
// fails puts the old bytes back.
TEST_F(DosFilesReplace, DiskWithoutRoomForTheNewFileIsWrittenInPlace) {
  const std::string old = "the old contents, longer";
  const struct {
    const char* what;
    bool unnamed;
    bool old_file;
    std::size_t room;  // what the old file takes in place
    const char* bytes;
    DosError want;
    const char* after;
  } cases[] = {
      {"unnamed, shorter", true, true, 100, "new", DosError::None, "new"},
      {"named, shorter", false, true, 100, "new", DosError::None, "new"},
      {"longer, where the old file takes it", true, true, 100,
       "the new contents, longer still", DosError::None,
       "the new contents, longer still"},
      {"longer, where it does not: the old bytes back", true, true, 26,
       "the new contents, longer still", DosError::ShortWrite,
       "the old contents, longer"},
      {"no old file", true, false, 100, "new", DosError::ShortWrite, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.path() / "a.dat");
    if (c.old_file) dir.Put("a.dat", old);
    struct stat before;
    Kept = c.old_file && ::stat("a.dat", &before) == 0 ? before.st_ino : 0;
    Room = c.room;
    if (!c.unnamed) fakes::RefuseUnnamedFiles();
    FillTheDiskForNewFiles();
    std::string temp;
    int h = -1;
    DosError e =
        dos.CreateReplacementWith("a.dat", c.bytes, NewFile::AnyWay, temp, h);
    if (e == DosError::None) e = dos.CommitReplacement(h, temp, "a.dat");
    if (e != DosError::None && h >= 0) dos.Close(h);
    Sys = kRealSyscalls;
    EXPECT_EQ(e, c.want);
    EXPECT_TRUE(temp.empty());
    if (c.after == nullptr) {
      EXPECT_EQ(dir.Names(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(dir.Get("a.dat"), c.after);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.dat"});
    struct stat after;
    ASSERT_EQ(::stat("a.dat", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

TEST_F(DosFilesReplace, FailedSearchOfTheDirectoryMakesNoSecondSpelling) {
  dir.Put("SFDOORS.DAT", "old");
  Sys.opendir = [](const char*) -> DIR* {
    errno = EIO;
    return nullptr;
  };
  std::string temp;
  int h = -1;
  EXPECT_EQ(dos.CreateReplacement("sfdoors.dat", temp, h),
            DosError::GeneralFailure);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(dos.FindFirst("sfdoors.dat", 63), DosError::GeneralFailure);
  Sys = kRealSyscalls;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"SFDOORS.DAT"});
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
    fakes::RefuseUnnamedFiles();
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
