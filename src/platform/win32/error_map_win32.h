#pragma once
// Win32 error numbers as the DOS services report them.

#include <cstdint>

#include "platform/dos_error.h"

namespace platform::win32 {

/// What a DOS service call is doing when Windows refuses it, where the DOS
/// number depends on it.
enum class ErrorContext { Open, Path, Read, Write, Other };

/// The DOS error number for the Win32 error `err` (GetLastError); the one
/// table of the Windows layer. Most numbers are DOS's own already.
DosError DosErrorFromWin32(uint32_t err, ErrorContext context);

}  // namespace platform::win32
