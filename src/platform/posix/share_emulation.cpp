#include "platform/posix/share_emulation.h"

#include <cerrno>

#include "platform/posix/errno_map.h"
#include "platform/posix/syscalls.h"

namespace platform::posix {

DosError ClaimShareMode(int, uint8_t) { return DosError::None; }

TransferGuard::TransferGuard(int fd) : fd_(fd) {}
TransferGuard::~TransferGuard() = default;

DosError CheckTransfer(int fd, int64_t start, int64_t length) {
  if (length <= 0) return DosError::None;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = start;
  probe.l_len = length;
  if (Sys.fcntl_lock(fd, F_OFD_GETLK, &probe) != 0) {
    return DosErrorFromErrno(errno, ErrnoContext::Other);
  }
  return probe.l_type == F_UNLCK ? DosError::None : DosError::AccessDenied;
}

DosError ChangeRegionLock(int fd, uint8_t op, uint32_t offset, uint32_t length) {
  struct flock lock = {};
  lock.l_type = op == 0 ? F_WRLCK : F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (Sys.fcntl_lock(fd, F_OFD_SETLK, &lock) != 0) {
    return DosError::LockViolation;
  }
  return DosError::None;
}

}  // namespace platform::posix
