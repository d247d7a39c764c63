#pragma once
// The access-and-sharing mode of the record files that the program opens.

#include <array>
#include <cstdint>

namespace runtime {

/// Names one open mode for SetFileMode.
using FileModeSelector = uint8_t;
inline constexpr FileModeSelector ReadOnlyDenyWrite = 0;
inline constexpr FileModeSelector WriteOnlyDenyAll = 1;
inline constexpr FileModeSelector ReadWriteCompat = 2;
inline constexpr FileModeSelector ReadOnlyDenyNone = 3;
inline constexpr FileModeSelector WriteOnlyDenyNone = 4;

/// The DOS access-and-sharing byte of each selector, on DOS 3.0 and later
/// (which has sharing modes) and on older DOS (access bits only).
struct FileModeRow {
  FileModeSelector selector;
  uint8_t dos3_mode;
  uint8_t older_mode;
};
inline constexpr std::array<FileModeRow, 5> kFileModes = {{
    {ReadOnlyDenyWrite, 0x20, 0x00},
    {WriteOnlyDenyAll, 0x11, 0x01},
    {ReadWriteCompat, 0x02, 0x02},
    {ReadOnlyDenyNone, 0x40, 0x00},
    {WriteOnlyDenyNone, 0x41, 0x01},
}};

struct ShareState {
  /// The access-and-sharing byte that the next open of a record file hands
  /// to DOS; read/write in compatibility mode at start.
  uint8_t OpenMode = 2;
};
extern ShareState Share;

/// Sets OpenMode for the opens that follow, by the DOS version; a selector
/// outside 0 to 4 leaves it as it is. The version is asked on every call.
void SetFileMode(FileModeSelector selector);

}  // namespace runtime
