#pragma once
// The one way a run ends before its last step.

#include <cstdint>

namespace runtime {

/// Thrown by Halt and caught only by the program's entry point.
struct HaltRequest {
  int exit_code = 0;
};

/// Ends the run with `exit_code`. Destructors close every open file on the way out.
[[noreturn]] void Halt(int exit_code);

/// Writes "Runtime error NNN at SSSS:OOOO." on standard output and ends the run
/// with `io_error` as the exit code. `location` is a code address of the program.
[[noreturn]] void RunError(uint16_t io_error, const void* location);

/// Ends the run with exit code 255, without a message, when a break signal came.
void PollBreak();

}  // namespace runtime
