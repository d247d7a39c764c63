#include "platform/posix/share_emulation.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "fakes.h"
#include "other_node.h"
#include "platform/posix/dos_files_posix.h"
#include "platform/posix/syscalls.h"

namespace platform::posix {
namespace {

using node::AskOtherNode;
using node::OtherNode;

// The DOS byte of kind `kind`: sharing mode times 3 plus access.
uint8_t ModeOf(int kind) {
  return static_cast<uint8_t>((kind / 3) << 4 | kind % 3);
}

std::string KindName(int kind) {
  static const char* const kSharing[] = {"compat", "deny-all", "deny-write",
                                         "deny-read", "deny-none"};
  static const char* const kAccess[] = {"R", "W", "RW"};
  return std::string(kSharing[kind / 3]) + "-" + kAccess[kind % 3];
}

// The rule as DOS states it, worked out afresh for each pair.
bool DosAllows(int held, int next) {
  const int held_sharing = held / 3, next_sharing = next / 3;
  if (held_sharing == 0 || next_sharing == 0) {
    return held_sharing == 0 && next_sharing == 0;
  }
  auto reads = [](int kind) { return kind % 3 != 1; };
  auto writes = [](int kind) { return kind % 3 != 0; };
  auto denies_read = [](int kind) { return kind / 3 == 1 || kind / 3 == 3; };
  auto denies_write = [](int kind) { return kind / 3 == 1 || kind / 3 == 2; };
  auto denies = [&](int denier, int opener) {
    return (denies_read(denier) && reads(opener)) ||
           (denies_write(denier) && writes(opener));
  };
  return !denies(held, next) && !denies(next, held);
}

bool TableAllows(int held, int next) { return kShareRules[held][next] == 'Y'; }

// A lock of another open over [start, start + length) of `path`, as a fresh
// open of the file in this process sees it; F_UNLCK when none.
int LockTypeSeenAt(const std::string& path, int64_t start, int64_t length) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = start;
  probe.l_len = length;
  const int rc = fcntl(fd, F_OFD_GETLK, &probe);
  close(fd);
  return rc == 0 ? probe.l_type : -1;
}

class ShareEmulationTest : public ::testing::Test {
 protected:
  ShareEmulationTest() {
    std::filesystem::current_path(dir.path());
    dir.Put("SFUSERS.DAT", std::string(3 * 315, 'u'));
    path = (dir.path() / "SFUSERS.DAT").string();
  }

  // Another node that opens the users file with `mode` and keeps it open.
  static std::function<bool()> Opens(uint8_t mode) {
    return [mode] {
      PosixDosFiles dos;
      int h = -1;
      return dos.Open("SFUSERS.DAT", mode, h) == DosError::None;
    };
  }
  // Another node that holds a lock of `cmd` (classic or OFD) on a range.
  static std::function<bool()> Locks(int cmd, int64_t start, int64_t length) {
    return [=] {
      const int fd = open("SFUSERS.DAT", O_RDWR);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = length;
      return fd >= 0 && fcntl(fd, cmd, &lock) == 0;
    };
  }

  fakes::SyscallsScope syscalls;  // puts back what a test replaced
  fakes::ScratchDir dir;
  std::string path;
  PosixDosFiles dos;
};

TEST(ShareRules, TableIsTheDosRule) {
  for (int held = 0; held < kOpenKinds; ++held) {
    ASSERT_EQ(kShareRules[held].size(), static_cast<std::size_t>(kOpenKinds));
    for (int next = 0; next < kOpenKinds; ++next) {
      SCOPED_TRACE(KindName(held) + " then " + KindName(next));
      EXPECT_EQ(TableAllows(held, next), DosAllows(held, next));
    }
  }
}

TEST(ShareRules, SlotPlansRealiseTheTable) {
  for (int held = 0; held < kOpenKinds; ++held) {
    for (int next = 0; next < kOpenKinds; ++next) {
      SCOPED_TRACE(KindName(held) + " then " + KindName(next));
      const bool refused =
          (PlanFor(next).refused_by & PlanFor(held).holds) != 0;
      EXPECT_EQ(!refused, TableAllows(held, next));
    }
  }
}

TEST(ShareRules, KindOfADosByte) {
  EXPECT_EQ(OpenKind(0x02), 2);
  EXPECT_EQ(OpenKind(0x20), 6);
  EXPECT_EQ(OpenKind(0x11), 4);
  EXPECT_EQ(OpenKind(0x42), 14);
}

TEST_F(ShareEmulationTest, OpensBesideAnotherNodeFollowTheTable) {
  for (int held = 0; held < kOpenKinds; ++held) {
    // A write-only open holds no slots (a gap of the emulation, tested below).
    if (held % 3 == 1) continue;
    OtherNode other(Opens(ModeOf(held)));
    ASSERT_TRUE(other.held()) << KindName(held);
    for (int next = 0; next < kOpenKinds; ++next) {
      SCOPED_TRACE(KindName(held) + " then " + KindName(next));
      int h = -1;
      const DosError got = dos.Open("SFUSERS.DAT", ModeOf(next), h);
      EXPECT_EQ(got, TableAllows(held, next) ? DosError::None
                                             : DosError::AccessDenied);
      if (h >= 0) dos.Close(h);
    }
  }
}

TEST_F(ShareEmulationTest, WriteOnlyOpenIsRefusedButRefusesNoOne) {
  {
    OtherNode other(Opens(0x12));  // read/write, deny all
    int h = -1;
    EXPECT_EQ(dos.Open("SFUSERS.DAT", 0x41, h), DosError::AccessDenied);
  }
  OtherNode other(Opens(0x11));  // write only, deny all
  ASSERT_TRUE(other.held());
  int h = -1;
  EXPECT_EQ(dos.Open("SFUSERS.DAT", 0x12, h), DosError::None);
  dos.Close(h);
}

// The lock waits on a clock of the test's own, which only their pauses move
// on: a wait's length is counted, whatever the machine's load.
int64_t FakeLockNow = 0;
struct FakeLockClock {
  LockWaitClock saved = LockClock;
  FakeLockClock() {
    LockClock = {[] { return FakeLockNow; },
                 [](int64_t ms) { FakeLockNow += ms; }};
  }
  ~FakeLockClock() { LockClock = saved; }
  FakeLockClock(const FakeLockClock&) = delete;
  FakeLockClock& operator=(const FakeLockClock&) = delete;
};

// A lock that another program keeps for good is waited for a second only:
// a whole-file classic lock covers the slot-15 mutex, a flock the guard. The
// open is refused as another node's share mode would refuse it, and a
// transfer through a handle opened before is refused with access denied.
TEST_F(ShareEmulationTest, LockHeldForGoodIsARefusalNotAHang) {
  const FakeLockClock lock_clock;
  // One wait of a second, to within its last pause of 5 ms.
  auto expect_one_second_since = [](int64_t start) {
    EXPECT_GE(FakeLockNow - start, 1000);
    EXPECT_LE(FakeLockNow - start, 1005);
  };
  const struct {
    const char* what;
    std::function<bool()> lock;
    bool guard;  // the flock guard, which transfers take too
  } cases[] = {
      {"a classic write lock on the whole file", node::ClassicLock(path, 0, 0),
       false},
      {"a classic read lock on the whole file",
       node::ClassicReadLock(path, 0, 0), false},
      {"flock on the file", node::FlockWholeFile(path), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A handle opened before the flock (a whole-file classic lock would
    // meet its share-mode slots).
    int before = -1;
    if (c.guard) {
      ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, before), DosError::None);
    }
    OtherNode holder(c.lock);
    ASSERT_TRUE(holder.held());
    int h = -1;
    int64_t start = FakeLockNow;
    EXPECT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::AccessDenied);
    EXPECT_EQ(dos.ExtendedError(), DosError::SharingViolation);
    expect_one_second_since(start);
    if (c.guard) {
      char byte = 0;
      std::size_t got = 0;
      start = FakeLockNow;
      EXPECT_EQ(dos.Read(before, &byte, 1, got), DosError::AccessDenied);
      expect_one_second_since(start);
      dos.Close(before);
    }
  }
}

TEST_F(ShareEmulationTest, OpenSucceedsOnceTheOtherNodeCloses) {
  OtherNode other(Opens(0x12));
  ASSERT_TRUE(other.held());
  int h = -1;
  EXPECT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::AccessDenied);
  EXPECT_EQ(h, -1);
  other.Release();
  EXPECT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  dos.Close(h);
}

TEST_F(ShareEmulationTest, SlotsLieBeyondTheFileAndGoWithTheHandle) {
  int h = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  EXPECT_EQ(std::filesystem::file_size(path), 3u * 315);
  EXPECT_NE(LockTypeSeenAt(path, kShareSlotBase + kSlotCompat, 1), F_UNLCK);
  EXPECT_NE(LockTypeSeenAt(path, kShareSlotBase + kSlotReadAccess, 1), F_UNLCK);
  EXPECT_NE(LockTypeSeenAt(path, kShareSlotBase + kSlotWriteAccess, 1),
            F_UNLCK);
  EXPECT_EQ(LockTypeSeenAt(path, kShareSlotBase + kSlotAnyDeny, 1), F_UNLCK);
  EXPECT_EQ(LockTypeSeenAt(path, kShareSlotBase + kSlotMutex, 1), F_UNLCK);
  EXPECT_EQ(LockTypeSeenAt(path, 0, 3 * 315), F_UNLCK);
  dos.Close(h);
  EXPECT_EQ(LockTypeSeenAt(path, kShareSlotBase, 16), F_UNLCK);
}

TEST_F(ShareEmulationTest, ReadOnlyFileReadInCompatibilityModeDeniesWrite) {
  chmod(path.c_str(), 0444);
  OtherNode other(Opens(0x00));
  ASSERT_TRUE(other.held());
  const struct {
    uint8_t mode;
    DosError want;
  } cases[] = {
      {0x00, DosError::None},          // both count as deny write, read
      {0x40, DosError::None},          // deny none, read
      {0x30, DosError::AccessDenied},  // deny read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    int h = -1;
    EXPECT_EQ(dos.Open("SFUSERS.DAT", c.mode, h), c.want);
    if (h >= 0) dos.Close(h);
  }
}

TEST_F(ShareEmulationTest, SharingModeAboveFourIsInvalid) {
  int h = -1;
  EXPECT_EQ(dos.Open("SFUSERS.DAT", 0x52, h), DosError::InvalidAccess);
  EXPECT_EQ(h, -1);
}

TEST_F(ShareEmulationTest, RegionLockCoversExactlyTheBytesNamed) {
  int h = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  ASSERT_EQ(dos.LockRegion(h, LockOp::Lock, 630, 315), DosError::None);
  const std::string p = path;
  const auto seen = [&p](int64_t start) {
    return AskOtherNode([=] { return LockTypeSeenAt(p, start, 1); });
  };
  EXPECT_EQ(seen(629), F_UNLCK);
  EXPECT_EQ(seen(630), F_WRLCK);
  EXPECT_EQ(seen(944), F_WRLCK);
  EXPECT_EQ(seen(945), F_UNLCK);
  EXPECT_EQ(dos.LockRegion(h, LockOp::Unlock, 630, 315), DosError::None);
  EXPECT_EQ(seen(630), F_UNLCK);
  EXPECT_EQ(dos.LockRegion(h, static_cast<LockOp>(2), 630, 315),
            DosError::InvalidFunction);
  dos.Close(h);
}

TEST_F(ShareEmulationTest, RegionLockOnAReadOnlyHandleIsAReadLock) {
  int h = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x40, h), DosError::None);
  EXPECT_EQ(dos.LockRegion(h, LockOp::Lock, 315, 315), DosError::None);
  const std::string p = path;
  EXPECT_EQ(AskOtherNode([=] { return LockTypeSeenAt(p, 315, 315); }), F_RDLCK);
  dos.Close(h);
}

TEST_F(ShareEmulationTest, LocksOfAnotherNodeRefuseLocksAndTransfers) {
  for (const int cmd : {F_SETLK, F_OFD_SETLK}) {
    SCOPED_TRACE(cmd == F_SETLK ? "classic lock" : "OFD lock");
    const std::string before = dir.Get("SFUSERS.DAT");
    OtherNode other(Locks(cmd, 630, 315));
    ASSERT_TRUE(other.held());
    int h = -1;
    ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
    EXPECT_EQ(dos.LockRegion(h, LockOp::Lock, 630, 315),
              DosError::LockViolation);
    EXPECT_EQ(dos.LockRegion(h, LockOp::Lock, 700, 1), DosError::LockViolation);
    int64_t at = 0;
    char buf[315];
    std::size_t got = 99, put = 99;
    // Any byte of the range refuses the whole transfer; nothing moves.
    for (const int64_t start : {630, 600, 944}) {
      SCOPED_TRACE(start);
      dos.Seek(h, start, SeekFrom::Start, at);
      EXPECT_EQ(dos.Read(h, buf, 40, got), DosError::AccessDenied);
      EXPECT_EQ(got, 0u);
      dos.Seek(h, start, SeekFrom::Start, at);
      EXPECT_EQ(dos.Write(h, std::string(40, 'X').data(), 40, put),
                DosError::AccessDenied);
      EXPECT_EQ(put, 0u);
    }
    // The bytes on either side are free.
    dos.Seek(h, 315, SeekFrom::Start, at);
    EXPECT_EQ(dos.Read(h, buf, 315, got), DosError::None);
    EXPECT_EQ(got, 315u);
    EXPECT_EQ(dos.LockRegion(h, LockOp::Lock, 0, 630), DosError::None);
    EXPECT_EQ(dos.LockRegion(h, LockOp::Unlock, 0, 630), DosError::None);
    dos.Close(h);
    EXPECT_EQ(dir.Get("SFUSERS.DAT"), before);
  }
}

TEST_F(ShareEmulationTest, OwnLockDoesNotRefuseOwnTransfer) {
  int h = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  ASSERT_EQ(dos.LockRegion(h, LockOp::Lock, 315, 315), DosError::None);
  int64_t at = 0;
  dos.Seek(h, 315, SeekFrom::Start, at);
  std::size_t put = 0;
  EXPECT_EQ(dos.Write(h, std::string(315, 'N').data(), 315, put),
            DosError::None);
  EXPECT_EQ(put, 315u);
  dos.LockRegion(h, LockOp::Unlock, 315, 315);
  dos.Close(h);
  EXPECT_EQ(dir.Get("SFUSERS.DAT").substr(315, 315), std::string(315, 'N'));
}

TEST_F(ShareEmulationTest, LockOfLengthZeroLocksNothing) {
  int h = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  EXPECT_EQ(dos.LockRegion(h, LockOp::Lock, 100, 0), DosError::None);
  const std::string p = path;
  EXPECT_EQ(AskOtherNode([=] { return LockTypeSeenAt(p, 0, 4096); }), F_UNLCK);
  dos.Close(h);
}

// What the calls through the syscall table did, for the tests below.
struct CallLog {
  std::vector<int> flocks;           // flock operations
  std::vector<struct flock> setlks;  // F_OFD_SETLK and F_OFD_SETLKW requests
  std::vector<int> setlk_cmds;
  long fs_type = 0xEF53;  // ext4 unless a test says otherwise
  int fstatfs_calls = 0;
  int getfl_calls = 0;
};
CallLog* Log = nullptr;

void RecordCalls(CallLog& log) {
  Log = &log;
  Sys.flock = [](int fd, int op) {
    Log->flocks.push_back(op);
    return kRealSyscalls.flock(fd, op);
  };
  Sys.fcntl_lock = [](int fd, int cmd, struct flock* lock) {
    if (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) {
      Log->setlks.push_back(*lock);
      Log->setlk_cmds.push_back(cmd);
    }
    return kRealSyscalls.fcntl_lock(fd, cmd, lock);
  };
  Sys.fstatfs = [](int fd, struct statfs* st) {
    ++Log->fstatfs_calls;
    const int rc = kRealSyscalls.fstatfs(fd, st);
    st->f_type = Log->fs_type;
    return rc;
  };
  Sys.fcntl_flags = [](int fd, int cmd, int flags) {
    if (cmd == F_GETFL) ++Log->getfl_calls;
    return kRealSyscalls.fcntl_flags(fd, cmd, flags);
  };
}

TEST_F(ShareEmulationTest, ClaimIsMadeUnderTheSlotMutex) {
  CallLog log;
  RecordCalls(log);
  int h = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  Sys = kRealSyscalls;
  // The last lock is 2.0pre9's byte at the file's inode number on its
  // directory, kept while the file is open (see OpenKeepsTheInodeByte...).
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ASSERT_FALSE(log.setlks.empty());
  EXPECT_EQ(log.setlks.back().l_start, static_cast<off_t>(st.st_ino));
  log.setlks.pop_back();
  ASSERT_GE(log.setlks.size(), 2u);
  // Taken without blocking, so that a lock held for good cannot hang the open.
  EXPECT_EQ(log.setlk_cmds.front(), F_OFD_SETLK);
  EXPECT_EQ(log.setlks.front().l_type, F_WRLCK);
  EXPECT_EQ(log.setlks.front().l_start, kShareSlotBase + kSlotMutex);
  EXPECT_EQ(log.setlks.front().l_len, 1);
  EXPECT_EQ(log.setlks.back().l_type, F_UNLCK);
  EXPECT_EQ(log.setlks.back().l_start, kShareSlotBase + kSlotMutex);
  for (std::size_t i = 1; i + 1 < log.setlks.size(); ++i) {
    EXPECT_EQ(log.setlks[i].l_type, F_RDLCK);
    EXPECT_LT(log.setlks[i].l_start, kShareSlotBase + 8);
  }
  dos.Close(h);
}

TEST_F(ShareEmulationTest, FlockGuardExceptOnNfsAndSmb) {
  // The guard is taken without blocking and tried again for a moment only.
  constexpr int kTake = LOCK_EX | LOCK_NB;
  const struct {
    long fs_type;
    bool guarded;
  } cases[] = {
      {0xEF53, true},  {0x01021994, true},  // ext4, tmpfs
      {0x6969, false}, {0xFF534D42, false}, {0xFE534D42, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs_type);
    CallLog log;
    log.fs_type = c.fs_type;
    int h = -1;
    ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
    RecordCalls(log);
    dos.LockRegion(h, LockOp::Lock, 0, 315);
    std::size_t put = 0;
    dos.Write(h, std::string(315, 'w').data(), 315, put);
    char buf[315];
    std::size_t got = 0;
    dos.Read(h, buf, 315, got);
    dos.LockRegion(h, LockOp::Unlock, 0, 315);
    Sys = kRealSyscalls;
    const std::vector<int> want =
        c.guarded ? std::vector<int>{kTake, LOCK_UN, kTake, LOCK_UN,
                                     kTake, LOCK_UN, kTake, LOCK_UN}
                  : std::vector<int>{};
    EXPECT_EQ(log.flocks, want);
    dos.Close(h);
  }
}

// What cannot change while a handle is open is asked once: its access comes
// from the flags it was opened with, and its file system from one fstatfs at
// its first transfer; a closed handle's descriptor, used again, is asked anew.
TEST_F(ShareEmulationTest, HandleFactsAreAskedOnceAndGoWithTheClose) {
  CallLog nfs;
  nfs.fs_type = 0x6969;
  RecordCalls(nfs);
  int h = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  EXPECT_EQ(nfs.fstatfs_calls, 1);  // the guard of the claim
  nfs.flocks.clear();
  EXPECT_EQ(dos.LockRegion(h, LockOp::Lock, 0, 315), DosError::None);
  std::size_t put = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dos.Write(h, std::string(315, 'w').data(), 315, put),
              DosError::None);
  }
  EXPECT_EQ(dos.LockRegion(h, LockOp::Unlock, 0, 315), DosError::None);
  EXPECT_EQ(nfs.fstatfs_calls, 2);
  EXPECT_EQ(nfs.getfl_calls, 0);
  EXPECT_TRUE(nfs.flocks.empty());
  // The region lock was a write lock: the handle is known to write.
  ASSERT_GE(nfs.setlks.size(), 2u);
  EXPECT_EQ(nfs.setlks[nfs.setlks.size() - 2].l_type, F_WRLCK);
  EXPECT_EQ(dos.Close(h), DosError::None);

  Sys = kRealSyscalls;
  int again = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x00, again), DosError::None);
  ASSERT_EQ(again, h);  // open() gives the lowest free descriptor
  CallLog local;
  RecordCalls(local);
  char buf[315];
  std::size_t got = 0;
  EXPECT_EQ(dos.Read(again, buf, sizeof buf, got), DosError::None);
  EXPECT_EQ(dos.LockRegion(again, LockOp::Lock, 0, 315), DosError::None);
  Sys = kRealSyscalls;
  EXPECT_EQ(local.fstatfs_calls, 1);
  EXPECT_EQ(local.flocks, (std::vector<int>{LOCK_EX | LOCK_NB, LOCK_UN,
                                            LOCK_EX | LOCK_NB, LOCK_UN}));
  // A read-only handle's region lock is a read lock.
  ASSERT_EQ(local.setlks.size(), 1u);
  EXPECT_EQ(local.setlks[0].l_type, F_RDLCK);
  EXPECT_EQ(dos.Close(again), DosError::None);

  // A replacement is no handle that Open made: its transfers ask for
  // themselves, also on the descriptor of a closed handle on NFS.
  nfs = CallLog{};
  nfs.fs_type = 0x6969;
  RecordCalls(nfs);
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  EXPECT_EQ(dos.Write(h, "x", 1, put), DosError::None);
  EXPECT_EQ(dos.Close(h), DosError::None);
  nfs.fs_type = 0xEF53;
  nfs.flocks.clear();
  std::string temp;
  int replacement = -1;
  ASSERT_EQ(dos.CreateReplacement("NEW.DAT", temp, replacement),
            DosError::None);
  ASSERT_EQ(replacement, h);
  EXPECT_EQ(dos.Write(replacement, "new", 3, put), DosError::None);
  Sys = kRealSyscalls;
  EXPECT_EQ(nfs.flocks, (std::vector<int>{LOCK_EX | LOCK_NB, LOCK_UN}));
  dos.Close(replacement);
}

// 2.0pre9's directory convention: the flock on the directory around the
// check and claim, and the byte at the file's inode number on the directory
// while the file is open, which a 2.0pre9 node checks before it renames or
// deletes the file.
TEST_F(ShareEmulationTest, AnOpenKeepsItsInodeByteOnTheDirectoryUntilItsClose) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const std::string folder = dir.path().string();
  const int64_t ino = static_cast<int64_t>(st.st_ino);
  EXPECT_EQ(LockTypeSeenAt(folder, ino, 1), F_UNLCK);
  int h = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  EXPECT_EQ(LockTypeSeenAt(folder, ino, 1), F_RDLCK);
  int second = -1;
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, second), DosError::None);
  dos.Close(h);
  EXPECT_EQ(LockTypeSeenAt(folder, ino, 1), F_RDLCK);  // the second holds it
  dos.Close(second);
  EXPECT_EQ(LockTypeSeenAt(folder, ino, 1), F_UNLCK);
}

TEST_F(ShareEmulationTest, TheDirectorysFlockIsTakenAroundTheClaim) {
  // A 2.0pre9 node in the middle of its check and claim.
  const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int h = -1;
  EXPECT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::AccessDenied);
  EXPECT_EQ(h, -1);
  close(held);
  ASSERT_EQ(dos.Open("SFUSERS.DAT", 0x02, h), DosError::None);
  // Released after the claim: a node's own claim can follow at once.
  const int next = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(flock(next, LOCK_EX | LOCK_NB), 0);
  close(next);
  dos.Close(h);
}

}  // namespace
}  // namespace platform::posix
