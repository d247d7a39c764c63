#pragma once
// The program's entry point and the run order.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/bounded_text.h"

namespace driver {

/// The four command-line arguments, filled once before anything else is done.
struct RunArgs {
  runtime::Text255 NewLevel;
  runtime::Text255 AddTime;
  runtime::Text255 SystemPath;
  runtime::Text255 DoorPath;
  /// The two numbers, read once: the level keeps the low 16 bits of
  /// NewLevel's number, with no range test.
  int16_t new_level = 0;
  int32_t add_time = 0;
};

/// The words of the command line: runs of blanks (space and every control
/// character) separate them, with no quoting, so no word is empty.
std::vector<std::string> CommandLineWords(int argc, char** argv);

/// Reads the numbers of NewLevel and AddTime into new_level and add_time.
void ReadNumbers(RunArgs& args);

/// Runs the whole upgrade and returns the exit code; the only place that
/// catches the end of a run.
int RunProgram(int argc, char** argv);

/// Puts every module's process-wide state back to its start values.
void ResetProgramState();

/// Changes the current drive and directory to `path` (its first 127
/// characters); the result stays pending: 15 for a drive that does not become
/// current, the platform's number (3 for a missing directory) otherwise.
void ChangeDirectory(std::string_view path);

}  // namespace driver
