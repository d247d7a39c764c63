#include "support/share.h"

#include "platform/dos_files.h"
#include "platform/host.h"
#include "runtime/halt.h"

namespace support {
namespace {

platform::DosFiles& Dos() { return *platform::TheHost.files; }

// DOS reads offset and length as unsigned 32-bit numbers.
platform::DosError ChangeLock(int handle, uint8_t op, int32_t offset,
                              int32_t length) {
  runtime::PollBreak();
  return Dos().LockRegion(handle, op, static_cast<uint32_t>(offset),
                          static_cast<uint32_t>(length));
}

}  // namespace

ShareState Share;

void SetFileMode(FileModeSelector selector) {
  const uint8_t major = Dos().VersionMajor();
  for (const FileModeRow& row : kFileModes) {
    if (row.selector != selector) continue;
    // Sharing modes came with DOS 3.0; older versions know the access only.
    Share.OpenMode = major >= 3 ? row.dos3_mode : row.older_mode;
    return;
  }
}

void LockRegion(int handle, uint8_t op, int32_t offset, int32_t length) {
  ChangeLock(handle, op, offset, length);
}

bool TryLockRegion(int handle, int32_t offset, int32_t length) {
  return ChangeLock(handle, 0, offset, length) == platform::DosError::None;
}

}  // namespace support
