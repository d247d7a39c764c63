// DOS share modes and region locks, emulated on Linux.
//
// The DOS rule. With file sharing loaded, DOS decides at each open (INT 21h
// 3Dh) whether the new open may stand beside the opens already made of the
// file, from the access (read, write, read/write) and the sharing mode
// (compatibility, deny all, deny write, deny read, deny none) of each:
//   - compatibility beside compatibility is allowed (all processes of one
//     machine count as one user);
//   - compatibility beside any deny mode conflicts, either way round;
//   - between deny modes, the new open is allowed only when no existing open
//     denies its access and it denies no existing open's access.
// A compatibility read-only open of a file with the read-only attribute
// counts as deny write with read access. A conflict refuses the open with 5.
// Region locks (5Ch) are exclusive: bytes locked through one handle cannot be
// read or written through any other handle (3Fh and 40h answer 5), and a lock
// that overlaps a held one is refused with 33. kShareRules holds the rule as
// a table; the tests check the emulation against it.
//
// The POSIX mapping. Linux has no share modes and only advisory locks, so the
// layer emulates both with open-file-description (OFD) locks, which belong to
// one open() and so to one DOS handle: every handle is its own open(), and a
// second handle in the same process is another owner, as on DOS. Classic
// fcntl locks of other programs conflict with OFD locks both ways.
//   - Share modes: one-byte locks at kShareSlotBase + slot, past every DOS
//     offset (locks there do not change a file's size). An open holds the
//     slots of its kind (PlanFor) as read locks while it is open, and is
//     refused when a probe with F_OFD_GETLK for a write lock finds another
//     open on one of the slots that refuse it. The probe and the claim are
//     made under a write lock on slot 15 (F_OFD_SETLK, tried again for a
//     moment while another open holds it) released at once, so two opens
//     never pass each other between probe and claim.
//     Closing the handle drops its slots.
//   - Region locks: an F_OFD_SETLK write lock on exactly the DOS bytes (a
//     read lock on a read-only handle, which cannot take write locks).
//   - Locks are mandatory, as on DOS: every read and write first probes its
//     range with F_OFD_GETLK, and a lock held by any other open refuses the
//     transfer with 5 before any byte moves.
//   - Each lock change and each check-and-transfer runs under
//     flock(LOCK_EX), held only for the check and the transfer, so no other
//     node can lock between the check and the transfer. This is the guard that
//     dosemu2 takes, so its nodes and ours exclude each other. On NFS and SMB
//     the kernel turns flock into a whole-file byte-range lock that would
//     conflict with every region lock, so the guard is skipped there; the OFD
//     locks themselves still reach the server's lock manager. An open file
//     stays on its file system, so the file system of a DOS handle is asked
//     once, at its first transfer or lock change.
//   - 2.0pre9's directory convention, which its nodes need to keep out of an
//     open file: the check and claim run under flock(LOCK_EX) on the file's
//     directory (tried for kLockWaitMs; a directory that cannot be opened or
//     flocked, as on NFS, is left out), and while the file is open its
//     handle keeps an OFD read lock on one byte of the directory at the
//     file's inode number, which 2.0pre9 checks before it deletes, renames or
//     changes the attributes of the file.
//
// Known gaps.
//   - A read-only descriptor cannot take write locks: its slot-15 lock is a
//     read lock, which keeps writers out but not another read-only open, and
//     its region locks are read locks, which another read-only handle can
//     share. On local file systems the flock guard around the claim still
//     keeps two of our opens apart.
//   - A write-only descriptor cannot take read locks: a write-only open is
//     refused by the opens it conflicts with, but holds no slots, so it
//     refuses no one after it. The program itself never opens write-only.
//   - A handle's own locks merge: locking over its own lock succeeds where DOS
//     answers 33, and an unlock of any range releases what it covers, where
//     DOS wants the exact range of a lock.
//   - Nothing waits for long. Our own nodes hold the slot-15 mutex and the
//     flock guard for a few system calls only, so both are taken without
//     blocking and tried again for at most kLockWaitMs. A program that holds
//     a lock over slot 15 (a classic lock on the whole file, read or write),
//     or flock on the file, longer than that, or a node stopped while it
//     holds the guard, makes the open or the transfer answer 5, as another
//     node's share mode would. Programs that follow neither convention are
//     not excluded.
//   - Lock checks of a transfer look at the bytes below 4 GiB only; DOS
//     offsets never reach past them.

#include "platform/posix/share_emulation.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "platform/host.h"
#include "platform/posix/error_map_posix.h"
#include "platform/posix/file_modes.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"

namespace platform::posix {
namespace {

constexpr int64_t kDosSpace = 0x100000000;  // DOS offsets are 32-bit

// statfs f_type of the file systems whose flock is a byte-range lock.
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0xFF534D42;   // CIFS
constexpr long kSmb2Magic = 0xFE534D42;  // SMB2 and later

constexpr uint8_t Bit(int slot) { return static_cast<uint8_t>(1u << slot); }

struct flock Range(short type, int64_t start, int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

// The pause between two tries of a lock that another node holds.
constexpr int64_t kLockPauseMs = 5;

// Milliseconds on the monotonic clock.
int64_t NowMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PauseMs(int64_t ms) {
  const timespec pause = {static_cast<time_t>(ms / 1000),
                          static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

const LockWaitClock kRealLockClock = {NowMs, PauseMs};
LockWaitClock LockClock = kRealLockClock;

OpenAccess AccessOfFlags(int flags) {
  OpenAccess access;
  access.read = (flags & O_ACCMODE) != O_WRONLY;
  access.write = (flags & O_ACCMODE) != O_RDONLY;
  return access;
}

OpenAccess AccessOfOpen(int fd) {
  const int flags = Sys.fcntl_flags(fd, F_GETFL, 0);
  return flags >= 0 ? AccessOfFlags(flags) : OpenAccess{};
}

// The wait is real time, not one of the program's waits: another process has
// to let go meanwhile.
bool TakeWithinLockWait(const std::function<int()>& take) {
  const int64_t deadline = LockClock.now_ms() + kLockWaitMs;
  for (;;) {
    if (take() == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) {
      return false;
    }
    if (BreakSignal != 0 || LockClock.now_ms() >= deadline) return false;
    const int err = errno;
    LockClock.pause_ms(kLockPauseMs);
    errno = err;
  }
}

namespace {

// The slot-15 lock around one probe and claim.
class SlotMutex {
 public:
  SlotMutex(int fd, OpenAccess access) : fd_(fd) {
    struct flock lock =
        Range(access.write ? F_WRLCK : F_RDLCK, kShareSlotBase + kSlotMutex, 1);
    held_ = TakeWithinLockWait(
        [&] { return Sys.fcntl_lock(fd_, F_OFD_SETLK, &lock); });
  }
  ~SlotMutex() {
    if (!held_) return;
    struct flock lock = Range(F_UNLCK, kShareSlotBase + kSlotMutex, 1);
    Sys.fcntl_lock(fd_, F_OFD_SETLK, &lock);
  }
  SlotMutex(const SlotMutex&) = delete;
  SlotMutex& operator=(const SlotMutex&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// True when another open holds a lock on any byte of the range.
DosError Probe(int fd, int64_t start, int64_t length) {
  struct flock probe = Range(F_WRLCK, start, length);
  if (Sys.fcntl_lock(fd, F_OFD_GETLK, &probe) != 0) {
    return DosErrorFromErrno(errno, ErrnoContext::Other);
  }
  return probe.l_type == F_UNLCK ? DosError::None : DosError::AccessDenied;
}

}  // namespace

static DosError ClaimSlots(int fd, uint8_t mode, OpenAccess open_access,
                           mode_t st_mode) {
  const int access = AccessOf(mode);
  int sharing = SharingOf(mode);
  if (access > kAccessReadWrite || sharing > kShareDenyNone) {
    return DosError::InvalidAccess;
  }
  if (sharing == kShareCompatibility && access == kAccessRead &&
      NoOneMayWrite(st_mode)) {
    sharing = kShareDenyWrite;  // a read-only file read in compatibility mode
  }
  const SlotPlan plan = PlanFor(sharing * 3 + access);

  SlotMutex mutex(fd, open_access);
  if (!mutex.held()) return DosError::AccessDenied;
  TransferGuard guard(fd);
  if (!guard.taken()) return DosError::AccessDenied;
  for (int slot = 0; slot < 8; ++slot) {
    if ((plan.refused_by & Bit(slot)) == 0) continue;
    const DosError e = Probe(fd, kShareSlotBase + slot, 1);
    if (e != DosError::None) return e;
  }
  // A write-only descriptor cannot hold read locks (see the gaps above).
  if (!open_access.read) return DosError::None;
  for (int slot = 0; slot < 8; ++slot) {
    if ((plan.holds & Bit(slot)) == 0) continue;
    struct flock claim = Range(F_RDLCK, kShareSlotBase + slot, 1);
    if (Sys.fcntl_lock(fd, F_OFD_SETLK, &claim) != 0) {
      // Only a write lock over the slot refuses a read lock: another program
      // holds the file.
      if (errno == EAGAIN || errno == EACCES) return DosError::AccessDenied;
      return DosErrorFromErrno(errno, ErrnoContext::Other);
    }
  }
  return DosError::None;
}

GuardKind GuardKindOf(int fd) {
  struct statfs fs;
  if (Sys.fstatfs(fd, &fs) != 0) return GuardKind::Unknown;
  const long type = static_cast<long>(fs.f_type);
  return type == kNfsMagic || type == kSmbMagic || type == kSmb2Magic
             ? GuardKind::Skipped
             : GuardKind::Flock;
}

TransferGuard::TransferGuard(int fd) : TransferGuard(fd, GuardKindOf(fd)) {}

TransferGuard::TransferGuard(int fd, GuardKind kind) : fd_(fd) {
  if (kind == GuardKind::Skipped) {
    skipped_ = true;
    return;
  }
  held_ = TakeWithinLockWait([&] { return Sys.flock(fd_, LOCK_EX | LOCK_NB); });
  // A file system without flock (it answers neither "held" nor a break)
  // leaves the transfer unguarded, as on NFS; only another holder refuses.
  if (!held_ && BreakSignal == 0 && errno != EWOULDBLOCK) skipped_ = true;
}

TransferGuard::~TransferGuard() {
  if (held_) Sys.flock(fd_, LOCK_UN);
}

DosError CheckTransfer(int fd, int64_t start, int64_t length) {
  if (start >= kDosSpace) return DosError::None;
  if (length > kDosSpace - start) length = kDosSpace - start;
  if (length <= 0) return DosError::None;
  return Probe(fd, start, length);
}

DosError ChangeRegionLock(int fd, OpenAccess access, LockOp op, uint32_t offset,
                          uint32_t length) {
  if (op != LockOp::Lock && op != LockOp::Unlock) {
    return DosError::InvalidFunction;
  }
  // A length of 0 would mean "to the end of the file" to fcntl.
  if (length == 0) return DosError::None;
  int64_t span = length;
  if (span > kDosSpace - offset) span = kDosSpace - offset;
  const short type =
      op == LockOp::Unlock ? F_UNLCK : (access.write ? F_WRLCK : F_RDLCK);
  struct flock lock = Range(type, offset, span);
  if (Sys.fcntl_lock(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return DosError::LockViolation;
    return DosErrorFromErrno(errno, ErrnoContext::Other);
  }
  return DosError::None;
}

namespace {

// The directory descriptor of each open handle that holds its inode byte.
struct DirectoryHolds {
  ~DirectoryHolds() {
    for (const auto& held : by_handle) Sys.close(held.second);
  }
  std::map<int, int> by_handle;
};
DirectoryHolds& Holds() {
  static DirectoryHolds holds;
  return holds;
}

// The directory that holds the open file `fd`, opened for its locks; -1 when
// it cannot be found or opened.
int OpenDirectoryOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0 || target[0] != '/') return -1;
  const std::string path(target, static_cast<std::size_t>(length));
  const int dir_fd =
      Sys.open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dir_fd < 0) return -1;
  // The directory found by name must be the one that holds the file.
  struct stat file_st, named;
  if (Sys.fstat(fd, &file_st) != 0 ||
      Sys.fstatat(dir_fd, BaseNameOf(path).c_str(), &named,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != file_st.st_dev || named.st_ino != file_st.st_ino) {
    Sys.close(dir_fd);
    return -1;
  }
  return dir_fd;
}

// 2.0pre9's flock on the directory around one check and claim.
class DirectoryGuard {
 public:
  explicit DirectoryGuard(int fd) : dir_fd_(OpenDirectoryOf(fd)) {
    if (dir_fd_ < 0) return;
    held_ = TakeWithinLockWait(
        [&] { return Sys.flock(dir_fd_, LOCK_EX | LOCK_NB); });
    // A directory without flock leaves only the holders out.
    if (!held_ && BreakSignal == 0 && errno != EWOULDBLOCK) {
      Sys.close(dir_fd_);
      dir_fd_ = -1;
    }
  }
  ~DirectoryGuard() {
    if (held_) Sys.flock(dir_fd_, LOCK_UN);
    if (dir_fd_ >= 0) Sys.close(dir_fd_);
  }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;
  bool refused() const { return dir_fd_ >= 0 && !held_; }
  /// Keeps the inode byte of `fd`'s file on the directory while `fd` is open;
  /// the guard itself goes at its end.
  void HoldOpen(int fd) {
    if (!held_) return;
    struct stat st;
    if (Sys.fstat(fd, &st) != 0) return;
    const int kept = Sys.dup(dir_fd_);
    if (kept < 0) return;
    struct flock lock = Range(F_RDLCK, static_cast<int64_t>(st.st_ino), 1);
    if (Sys.fcntl_lock(kept, F_OFD_SETLK, &lock) != 0) {
      Sys.close(kept);
      return;
    }
    ReleaseOpenInDirectory(fd);
    Holds().by_handle[fd] = kept;
  }

 private:
  int dir_fd_ = -1;
  bool held_ = false;
};

}  // namespace

DosError ClaimShareMode(int fd, uint8_t mode, OpenAccess open_access,
                        mode_t st_mode) {
  DirectoryGuard directory(fd);
  if (directory.refused()) return DosError::AccessDenied;
  const DosError result = ClaimSlots(fd, mode, open_access, st_mode);
  if (result == DosError::None) directory.HoldOpen(fd);
  return result;
}

void ReleaseOpenInDirectory(int fd) {
  const auto held = Holds().by_handle.find(fd);
  if (held == Holds().by_handle.end()) return;
  Sys.close(held->second);
  Holds().by_handle.erase(held);
}

}  // namespace platform::posix
