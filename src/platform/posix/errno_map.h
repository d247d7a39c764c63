#pragma once

#include "platform/dos_error.h"

namespace platform::posix {

/// What a DOS service call is doing when errno comes back, where the DOS
/// number depends on it.
enum class ErrnoContext { Open, Path, Read, Write, Other };

/// The DOS error number for `err`; the one table of the layer.
DosError DosErrorFromErrno(int err, ErrnoContext context);

}  // namespace platform::posix
