#pragma once
// Runs the built parvex12 binary, with its output in a file or on a terminal.

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct BinaryRun {
  int exit_code = -1;
  std::string output;  // standard output as written
};

/// Where the built binary is (PARVEX12_BIN, set by ctest).
std::string BinaryPath();

/// Runs the binary in `cwd` with `args`. With `on_terminal` its standard
/// output is a pseudo-terminal (TERM=xterm-256color), otherwise a pipe.
BinaryRun RunBinary(const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, bool on_terminal);

/// `terminal_output` without escape sequences and without the carriage
/// returns the terminal adds before line feeds.
std::string PlainText(const std::string& terminal_output);

}  // namespace e2e
