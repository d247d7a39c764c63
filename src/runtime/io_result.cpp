#include "runtime/io_result.h"

#include "runtime/halt.h"

namespace runtime {

IoState Io;

uint16_t IOResult() {
  const uint16_t result = Io.InOutRes;
  Io.InOutRes = 0;
  return result;
}

void SetIoError(platform::DosError error) { SetIoError(platform::Code(error)); }

void SetIoError(uint16_t error) {
  if (error != 0) Io.InOutRes = error;
}

// Not inlined, so that the return address names the check's own call site.
__attribute__((noinline)) void IOCheck() {
  if (Io.InOutRes == 0) return;
  const uint16_t error = IOResult();
  RunError(error, __builtin_return_address(0));
}

}  // namespace runtime
