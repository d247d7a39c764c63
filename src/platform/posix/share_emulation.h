#pragma once
// DOS share modes and region locks on Linux file descriptors.

#include <cstdint>

#include "platform/dos_error.h"

namespace platform::posix {

/// Claims the share mode of DOS access-and-sharing byte `mode` for the new open
/// `fd`, against the opens of other handles; AccessDenied on a conflict.
DosError ClaimShareMode(int fd, uint8_t mode);

/// Held around one lock change or one check-and-transfer, so that no other
/// node changes a lock between the check and the transfer.
class TransferGuard {
 public:
  explicit TransferGuard(int fd);
  ~TransferGuard();
  TransferGuard(const TransferGuard&) = delete;
  TransferGuard& operator=(const TransferGuard&) = delete;

 private:
  int fd_;
};

/// AccessDenied when any of the `length` bytes at `start` is locked by another
/// open; call it under a TransferGuard, right before the transfer.
DosError CheckTransfer(int fd, int64_t start, int64_t length);

/// Locks (op 0) or unlocks (op 1) a byte range of `fd`.
DosError ChangeRegionLock(int fd, uint8_t op, uint32_t offset, uint32_t length);

}  // namespace platform::posix
