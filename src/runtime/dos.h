#pragma once
// The DOS services the program calls beside its files: the current drive and
// directory, find first, the DOS version, the time of day and region locks.
//
// The rule of every service here: a break signal that has come ends the run
// (exit code 255) before the service does anything. ChDir leaves its result
// pending, as the file operations do (io_result.h); every other service
// answers directly and leaves the pending result as it is.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_files.h"

namespace runtime {

using platform::DosError;
using platform::LockOp;
using platform::TimeOfDay;

/// Attribute bits of a directory entry, as FindFirst takes them in its mask.
using platform::kAttrArchive;
using platform::kAttrDirectory;
using platform::kAttrHidden;
using platform::kAttrReadOnly;
using platform::kAttrSystem;
using platform::kAttrVolume;

/// Selects drive `letter` (A-Z) and tells whether it became the current drive.
bool SelectDrive(char letter);

/// Changes the current directory to `path` ("\" and "/" both separate
/// directories); a failure stays pending (3 for a missing directory).
void ChDir(std::string_view path);

/// Searches the current directory for `name` with the attribute mask
/// `attr_mask`; the answer is the find status (None when found).
DosError FindFirst(std::string_view name, uint8_t attr_mask);

/// The full name of `name` (60h): from the root, the last component in the
/// spelling its directory has; the answer is the service's (1 on a host
/// without full names).
DosError FullName(std::string_view name, std::string& full);
/// The major DOS version number (0 for DOS 1).
uint8_t DosVersionMajor();

/// The local time of day, to the hundredth of a second.
TimeOfDay GetTime();

/// 59h: the cause of the last open that failed. SharingViolation when another
/// open's share mode or a lock that another holds refused it (the open itself
/// answers AccessDenied then); else the open's own answer.
DosError ExtendedError();

/// Locks or unlocks `length` bytes at `offset` of the open file `handle`;
/// the answer is the service's (LockViolation when another open holds some).
DosError LockRegion(int handle, LockOp op, uint32_t offset, uint32_t length);

}  // namespace runtime
