#pragma once
// The program's entry point and the run order.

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
};

/// The words of the command line: runs of blanks (space and every control
/// character) separate them, with no quoting, so no word is empty.
std::vector<std::string> CommandLineWords(int argc, char** argv);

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
