#pragma once
// DOS share modes and region locks on Linux file descriptors, across
// processes. The rule, the mapping and the known gaps are described before
// the code in share_emulation.cpp.

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/share_rules.h"

namespace platform::posix {

/// The longest wait for a lock that another node holds for a moment only: the
/// slot-15 mutex, the flock guard, and the mutex and marks of the lock
/// directories (lock_dirs.h).
inline constexpr int64_t kLockWaitMs = 1000;

/// The clock of the lock waits: real time, apart from the program's own waits
/// (which the test build shortens), since another process has to let go
/// meanwhile. Tests put one of their own here to count a wait's length.
struct LockWaitClock {
  int64_t (*now_ms)();           // milliseconds on the monotonic clock
  void (*pause_ms)(int64_t ms);  // sleeps this long
};
extern LockWaitClock LockClock;
extern const LockWaitClock kRealLockClock;

/// Calls `take` (a lock call that does not block; 0 when it succeeds) until
/// it succeeds; false when the lock stays held for kLockWaitMs on LockClock,
/// a break signal comes, or the call fails for another reason (errno tells).
bool TakeWithinLockWait(const std::function<int()>& take);

/// What an open may do with its file: from the open(2) flags it was made
/// with, which never change while it is open.
struct OpenAccess {
  bool read = false;
  bool write = false;
};
/// The access of open(2) `flags`.
OpenAccess AccessOfFlags(int flags);
/// The access of the open `fd`, asked with F_GETFL; neither when that fails.
OpenAccess AccessOfOpen(int fd);

/// Claims the share mode of DOS access-and-sharing byte `mode` for the new
/// open `fd` (of `access`, on a file of mode bits `st_mode`), against every
/// other open of the file, under 2.0pre9's flock on the file's directory,
/// and then keeps the file's inode byte on the directory (until
/// ReleaseOpenInDirectory); AccessDenied on a conflict, or when the slot-15
/// mutex, the guard or the directory's flock stays held by another for about
/// a second;
/// InvalidAccess for a sharing mode above 4.
DosError ClaimShareMode(int fd, uint8_t mode, OpenAccess access,
                        mode_t st_mode);

/// Releases what the open `fd` holds on its directory for 2.0pre9's nodes
/// (its inode byte, see share_emulation.cpp); call it before closing `fd`.
void ReleaseOpenInDirectory(int fd);

/// Whether the flock guard is taken on a file's file system: not on NFS and
/// SMB. A file stays on its file system while it is open.
enum class GuardKind { Unknown, Flock, Skipped };
/// The guard kind of `fd`'s file system, asked with fstatfs; Unknown when
/// that fails (the guard is then taken).
GuardKind GuardKindOf(int fd);

/// Held around one lock change or one check-and-transfer, so that no other
/// node changes a lock between the check and the transfer. Waits about a
/// second at most for another holder; takes nothing on NFS and SMB mounts.
class TransferGuard {
 public:
  /// The guard of `fd`, its file system asked first.
  explicit TransferGuard(int fd);
  /// The guard of `fd` on a file system of the `kind` that GuardKindOf gave
  /// for the same open: nothing is taken for Skipped.
  TransferGuard(int fd, GuardKind kind);
  ~TransferGuard();
  TransferGuard(const TransferGuard&) = delete;
  TransferGuard& operator=(const TransferGuard&) = delete;
  /// False when another holder kept the guard for the whole wait (or a break
  /// signal came): the caller refuses its work with access denied.
  bool taken() const { return held_ || skipped_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  bool skipped_ = false;
};

/// AccessDenied when any of the `length` bytes at `start` is locked by another
/// open; call it under a TransferGuard, right before the transfer.
DosError CheckTransfer(int fd, int64_t start, int64_t length);

/// Locks or unlocks a byte range of `fd`, an open of `access`; LockViolation
/// when another open holds part of it, InvalidFunction for an op that is
/// neither.
DosError ChangeRegionLock(int fd, OpenAccess access, LockOp op, uint32_t offset,
                          uint32_t length);

}  // namespace platform::posix
