#pragma once
// DOS share modes and region locks on Linux file descriptors, across
// processes. The rule, the mapping and the known gaps are described before
// the code in share_emulation.cpp.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/open_mode.h"

namespace platform::posix {

/// Share-mode slots: one-byte locks past every DOS offset.
inline constexpr int64_t kShareSlotBase = 0x100000000;
enum ShareSlot : int {
  kSlotCompat = 0,       // held by a compatibility-mode open
  kSlotAnyDeny = 1,      // held by an open in any deny mode
  kSlotDenyRead = 2,     // held by a deny-read or deny-all open
  kSlotDenyWrite = 3,    // held by a deny-write or deny-all open
  kSlotReadAccess = 4,   // held by an open with read access
  kSlotWriteAccess = 5,  // held by an open with write access
  kSlotMutex = 15,       // write-locked for a moment around probe and claim
};

/// The kind of an open, from its DOS access-and-sharing byte: sharing mode
/// (0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none)
/// times 3 plus access (0 read, 1 write, 2 read/write); 15 kinds.
constexpr int OpenKind(uint8_t mode) {
  return SharingOf(mode) * 3 + AccessOf(mode);
}
inline constexpr int kOpenKinds = 15;

/// The DOS sharing rule for opens on one machine: row = an open already
/// held, column = a new open; 'Y' where the new open is allowed.
inline constexpr std::array<std::string_view, kOpenKinds> kShareRules = {
    // One column per new open, in the order of the rows: compatibility,
    // deny all, deny write, deny read, deny none, each read, write, read/write.
    "YYY------------",  // held: compatibility, read
    "YYY------------",  // compatibility, write
    "YYY------------",  // compatibility, read/write
    "---------------",  // deny all, read
    "---------------",  // deny all, write
    "---------------",  // deny all, read/write
    "------Y-----Y--",  // deny write, read
    "---------Y--Y--",  // deny write, write
    "------------Y--",  // deny write, read/write
    "-------Y-----Y-",  // deny read, read
    "----------Y--Y-",  // deny read, write
    "-------------Y-",  // deny read, read/write
    "------YYY---YYY",  // deny none, read
    "---------YYYYYY",  // deny none, write
    "------------YYY",  // deny none, read/write
};

/// The slots that an open of one kind holds, and the slots that, held by
/// another open, refuse it (bit n = slot n).
struct SlotPlan {
  uint8_t holds = 0;
  uint8_t refused_by = 0;
};
SlotPlan PlanFor(int kind);

/// Claims the share mode of DOS access-and-sharing byte `mode` for the new
/// open `fd`, against every other open of the file; AccessDenied on a
/// conflict, InvalidAccess for a sharing mode above 4.
DosError ClaimShareMode(int fd, uint8_t mode);

/// Held around one lock change or one check-and-transfer, so that no other
/// node changes a lock between the check and the transfer. Takes nothing on
/// NFS and SMB mounts.
class TransferGuard {
 public:
  explicit TransferGuard(int fd);
  ~TransferGuard();
  TransferGuard(const TransferGuard&) = delete;
  TransferGuard& operator=(const TransferGuard&) = delete;

 private:
  int fd_ = -1;
  bool held_ = false;
};

/// True when `fd` lies on a file system where flock locks are whole-file
/// byte-range locks (NFS, SMB), so the guard must not take them.
bool FlockIsByteRangeLock(int fd);

/// AccessDenied when any of the `length` bytes at `start` is locked by another
/// open; call it under a TransferGuard, right before the transfer.
DosError CheckTransfer(int fd, int64_t start, int64_t length);

/// Locks or unlocks a byte range of `fd`; LockViolation when another open
/// holds part of it, InvalidFunction for an op that is neither.
DosError ChangeRegionLock(int fd, LockOp op, uint32_t offset, uint32_t length);

}  // namespace platform::posix
