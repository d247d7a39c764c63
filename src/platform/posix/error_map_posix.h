#pragma once
// DOS error numbers for the errno values of the system calls.

#include <cerrno>

#include "platform/dos_error.h"

namespace platform::posix {

/// What a DOS service call is doing when errno comes back, where the DOS
/// number depends on it.
enum class ErrnoContext { Open, Path, Read, Write, Other };

/// The DOS error number for `err`; the one table of the layer.
DosError DosErrorFromErrno(int err, ErrnoContext context);

/// The DOS error number for the errno of the call that just failed.
inline DosError FromErrno(ErrnoContext context) {
  return DosErrorFromErrno(errno, context);
}

}  // namespace platform::posix
