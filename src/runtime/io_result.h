#pragma once
// The pending I/O result and the automatic I/O check.
//
// Every file operation of the runtime leaves its result pending instead of
// ending the run. A step that runs under the automatic check calls IOCheck()
// right after the operation; a step that tests the result calls IOResult().
// While a result is pending, text reads and writes (console included) do nothing.

#include <cstdint>

#include "platform/dos_error.h"

namespace runtime {

/// The DOS error numbers, as the program's modules name them.
using platform::Code;
using platform::DosError;

struct IoState {
  uint16_t InOutRes = 0;  // the pending result, 0 when none
};
extern IoState Io;

/// Returns the pending result and clears it (0 = success).
uint16_t IOResult();

/// Records a failure as the pending result; None leaves it as it is.
void SetIoError(DosError error);
void SetIoError(uint16_t error);

/// True while a result is pending.
inline bool IoPending() { return Io.InOutRes != 0; }

/// The automatic I/O check: with a result pending, writes the runtime error
/// line naming the place of this call and ends the run with that number.
void IOCheck();

}  // namespace runtime
