#include "support/share.h"

namespace support {
namespace {

// DOS reads offset and length as unsigned 32-bit numbers.
runtime::DosError ChangeLock(int handle, LockOp op, int32_t offset,
                             int32_t length) {
  return runtime::LockRegion(handle, op, static_cast<uint32_t>(offset),
                             static_cast<uint32_t>(length));
}

}  // namespace

ShareState Share;

void SetFileMode(FileModeSelector selector) {
  const uint8_t major = runtime::DosVersionMajor();
  for (const FileModeRow& row : kFileModes) {
    if (row.selector != selector) continue;
    // Sharing modes came with DOS 3.0; older versions know the access only.
    Share.OpenMode = major >= 3 ? row.dos3_mode : row.older_mode;
    return;
  }
}

void LockRegion(int handle, LockOp op, int32_t offset, int32_t length) {
  ChangeLock(handle, op, offset, length);
}

bool TryLockRegion(int handle, int32_t offset, int32_t length) {
  return ChangeLock(handle, LockOp::Lock, offset, length) ==
         runtime::DosError::None;
}

}  // namespace support
