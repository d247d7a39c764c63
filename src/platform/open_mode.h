#pragma once
// The DOS access-and-sharing byte of an open (INT 21h 3Dh, AL): the access in
// bits 0-2, the sharing mode in bits 4-6.

#include <cstdint>

namespace platform {

/// The access bits (bits 0-2); 3 to 7 are not valid.
inline constexpr uint8_t kAccessMask = 0x07;
enum Access : uint8_t {
  kAccessRead = 0,
  kAccessWrite = 1,
  kAccessReadWrite = 2,
};

/// The sharing mode (bits 4-6); 5 to 7 are not valid.
inline constexpr int kSharingShift = 4;
enum Sharing : uint8_t {
  kShareCompatibility = 0,
  kShareDenyAll = 1,
  kShareDenyWrite = 2,
  kShareDenyRead = 3,
  kShareDenyNone = 4,
};

/// The access of `mode`, valid or not.
constexpr uint8_t AccessOf(uint8_t mode) { return mode & kAccessMask; }
/// The sharing mode of `mode`, valid or not.
constexpr uint8_t SharingOf(uint8_t mode) {
  return (mode >> kSharingShift) & 0x07;
}
/// The byte for `access` in `sharing` mode.
constexpr uint8_t OpenModeByte(Access access, Sharing sharing) {
  return static_cast<uint8_t>(sharing << kSharingShift | access);
}

/// True when an open of `access` may write.
constexpr bool WantsWrite(uint8_t access) {
  return access == kAccessWrite || access == kAccessReadWrite;
}

}  // namespace platform
