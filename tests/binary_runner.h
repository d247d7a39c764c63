#pragma once
// Runs the built parvex12 binary, with its output in a file or on a terminal.
// On Windows (binary_runner_win32.cpp) the binary is a process that
// CreateProcess starts, with its output in a pipe; there is no terminal.

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct BinaryRun {
  int exit_code = -1;  // 128 + the signal number when a signal ended it
  std::string output;  // standard output as written
};

/// Where the built binary is (PARVEX12_BIN, set by ctest).
std::string BinaryPath();
/// The test build of the binary whose waits are a fiftieth of their length.
std::string FastBinaryPath();
#ifdef _WIN32
/// The program `name` that the build put beside the running test program.
std::string ProgramBeside(const std::string& name);
#endif

/// Runs the binary in `cwd` with `args`. With `on_terminal` its standard
/// output is a pseudo-terminal (TERM=xterm-256color), otherwise a pipe.
BinaryRun RunBinary(const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, bool on_terminal);

/// A binary started and not yet collected; its output is a pipe.
struct Child {
#ifdef _WIN32
  void* process = nullptr;  // HANDLE
  void* output = nullptr;   // the read end of its output pipe
#else
  pid_t pid = -1;
  int output_fd = -1;
  int trace_fd = -1;  // strace's report, for a run under strace
  int input_fd = -1;  // the write end of its standard input, when a pipe
#endif
};

/// Starts `binary` in `cwd` with `args`, its standard output a pipe.
Child Spawn(const std::string& binary, const std::vector<std::string>& args,
            const std::filesystem::path& cwd);

/// How long a run may take before the tests count it as hung and kill it.
inline constexpr int kHangSeconds = 60;

/// Starts `binary` under strace with `strace_options` (filters, fault
/// injections), in a process group of its own, killed after kHangSeconds.
/// strace's report comes through `trace_fd`; the exit code is the program's.
Child SpawnTraced(const std::vector<std::string>& strace_options,
                  const std::string& binary,
                  const std::vector<std::string>& args,
                  const std::filesystem::path& cwd);
/// Starts `binary` like Spawn, killed (exit code 137) after kHangSeconds.
Child SpawnBounded(const std::string& binary,
                   const std::vector<std::string>& args,
                   const std::filesystem::path& cwd);
/// Reads strace's report until `text` appears; false when it ends first.
bool WaitForTrace(Child& child, const std::string& text, std::string& so_far);
/// Sends `signal` to a traced run's process group (strace and the program).
void SignalGroup(const Child& child, int signal);
#ifndef _WIN32
/// Spawn with `env` ("NAME=value" each) added to the environment and, with
/// `with_input`, standard input a pipe from `input_fd` instead of /dev/null.
Child SpawnWith(const std::string& binary, const std::vector<std::string>& args,
                const std::filesystem::path& cwd,
                const std::vector<std::string>& env, bool with_input);
#endif
/// Reads the child's output until `text` appears or the output ends; what
/// was read is kept for Collect.
bool WaitForOutput(Child& child, const std::string& text, std::string& so_far);
/// Ends its standard input (when a pipe), reads the rest of the output and
/// waits for the child to end.
BinaryRun Collect(Child& child, std::string so_far = {});

/// What the terminal shows of the program's console, escape sequences
/// included: `terminal_output` without the title screen's part (from the
/// console's clear of the screen to the display's own clear after the
/// alternate screen), with the terminal's CR LF as LF.
std::string TerminalText(const std::string& terminal_output);
/// The console's escape sequence for a colour change to `foreground` (-1:
/// the terminal's default), `background` and `blink`.
std::string Sgr(int foreground, int background = -1, bool blink = false);
/// The sequence with which the console hands the terminal back.
inline constexpr char kResetSgr[] = "\x1b[0m";

/// `terminal_output` without what the alternate screen showed, without escape
/// sequences and without the carriage returns the terminal adds before line
/// feeds.
std::string PlainText(const std::string& terminal_output);

}  // namespace e2e
