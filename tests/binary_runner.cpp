#include "binary_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/pc_text.h"

namespace e2e {
namespace {

[[noreturn]] void ExecBinary(const std::string& binary,
                             const std::vector<std::string>& args,
                             const std::filesystem::path& cwd) {
  if (chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<std::string> storage = {binary};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file, or EIO once the terminal's last writer is gone
    }
  }
  return out;
}

// Reads `fd` until `text` appears in `so_far`; false when the input ends.
bool ReadUntil(int fd, const std::string& text, std::string& so_far) {
  char buf[4096];
  while (so_far.find(text) == std::string::npos) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    so_far.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string BinaryPath() {
  const char* path = std::getenv("PARVEX12_BIN");
  return path != nullptr ? path : PARVEX12_BIN_DEFAULT;
}

BinaryRun RunBinary(const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, bool on_terminal) {
  BinaryRun run;
  if (on_terminal) {
    int master = -1;
    winsize size = {};
    size.ws_row = 40;
    size.ws_col = 100;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      unsetenv("TMUX");
      ExecBinary(BinaryPath(), args, cwd);
    }
    run.output = ReadAll(master);
    close(master);
    run.exit_code = Wait(pid);
    return run;
  }
  Child child = Spawn(BinaryPath(), args, cwd);
  return Collect(child);
}

std::string FastBinaryPath() {
  const char* path = std::getenv("PARVEX12_FAST_BIN");
  return path != nullptr ? path : PARVEX12_FAST_BIN;
}

Child Spawn(const std::string& binary, const std::vector<std::string>& args,
            const std::filesystem::path& cwd) {
  return SpawnWith(binary, args, cwd, {}, false);
}

Child SpawnWith(const std::string& binary, const std::vector<std::string>& args,
                const std::filesystem::path& cwd,
                const std::vector<std::string>& env, bool with_input) {
  Child child;
  int fds[2];
  int input[2] = {-1, -1};
  if (pipe(fds) != 0) return child;
  // Close-on-exec, so that no other child started meanwhile keeps it open.
  if (with_input && pipe2(input, O_CLOEXEC) != 0) return child;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const int in = with_input ? input[0] : open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    for (const std::string& setting : env) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(),
             setting.substr(equals + 1).c_str(), 1);
    }
    ExecBinary(binary, args, cwd);
  }
  close(fds[1]);
  if (with_input) close(input[0]);
  child.pid = pid;
  child.output_fd = fds[0];
  child.input_fd = input[1];
  return child;
}

Child SpawnBounded(const std::string& binary,
                   const std::vector<std::string>& args,
                   const std::filesystem::path& cwd) {
  std::vector<std::string> bounded = {"-s", "KILL",
                                      std::to_string(kHangSeconds), binary};
  bounded.insert(bounded.end(), args.begin(), args.end());
  return Spawn("/usr/bin/timeout", bounded, cwd);
}

Child SpawnTraced(const std::vector<std::string>& strace_options,
                  const std::string& binary,
                  const std::vector<std::string>& args,
                  const std::filesystem::path& cwd) {
  Child child;
  int out[2], trace[2];
  if (pipe(out) != 0 || pipe(trace) != 0) return child;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    dup2(trace[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(trace[0]);
    close(trace[1]);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    // LeakSanitizer cannot work under a tracer; the sanitizers' other checks
    // stay on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
        "detect_leaks=0";
    setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
    std::vector<std::string> command = {
        "-s", "KILL", std::to_string(kHangSeconds), "strace", "-f", "-qq"};
    command.insert(command.end(), strace_options.begin(), strace_options.end());
    command.push_back("--");
    command.push_back(binary);
    command.insert(command.end(), args.begin(), args.end());
    ExecBinary("/usr/bin/timeout", command, cwd);
  }
  setpgid(pid, pid);
  close(out[1]);
  close(trace[1]);
  child.pid = pid;
  child.output_fd = out[0];
  child.trace_fd = trace[0];
  return child;
}

bool WaitForTrace(Child& child, const std::string& text, std::string& so_far) {
  return ReadUntil(child.trace_fd, text, so_far);
}

void SignalGroup(const Child& child, int signal) { kill(-child.pid, signal); }

bool WaitForOutput(Child& child, const std::string& text, std::string& so_far) {
  return ReadUntil(child.output_fd, text, so_far);
}

BinaryRun Collect(Child& child, std::string so_far) {
  BinaryRun run;
  if (child.input_fd >= 0) close(child.input_fd);
  run.output = std::move(so_far);
  if (child.trace_fd < 0) {
    run.output += ReadAll(child.output_fd);
  } else {
    // strace's report is read on as well (and dropped), so that a long one
    // never fills its pipe and stops the program.
    pollfd fds[2] = {{child.output_fd, POLLIN, 0}, {child.trace_fd, POLLIN, 0}};
    char buf[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        const ssize_t n = read(p.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          p.fd = -1;
        } else if (&p == &fds[0]) {
          run.output.append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    close(child.trace_fd);
  }
  close(child.output_fd);
  run.exit_code = Wait(child.pid);
  child = {};
  return run;
}

std::string TerminalText(const std::string& terminal_output) {
  std::string text = terminal_output;
  const std::string clear = "\x1b[2J\x1b[H";
  const std::string leave = "\x1b[?1049l";
  // The display's clear of the screen after the alternate screen.
  const std::string cleared_after = "\x1b[H\x1b[2J";
  const std::size_t cleared = text.find(clear);
  const std::size_t left = text.find(leave);
  if (cleared != std::string::npos && left != std::string::npos &&
      left > cleared) {
    std::size_t end = left + leave.size();
    if (text.compare(end, cleared_after.size(), cleared_after) == 0) {
      end += cleared_after.size();
    }
    text.erase(cleared + clear.size(), end - cleared - clear.size());
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string Sgr(int foreground, int background, bool blink) {
  return platform::SgrFor({foreground, background, blink});
}

std::string PlainText(const std::string& full_output) {
  // What is drawn on the alternate screen (the title) leaves no text behind.
  std::string terminal_output = full_output;
  for (std::size_t enter; (enter = terminal_output.find("\x1b[?1049h")) !=
                          std::string::npos;) {
    const std::size_t leave = terminal_output.find("\x1b[?1049l", enter);
    terminal_output.erase(enter, leave == std::string::npos
                                     ? std::string::npos
                                     : leave + 8 - enter);
  }
  std::string plain;
  for (std::size_t i = 0; i < terminal_output.size(); ++i) {
    const char c = terminal_output[i];
    if (c == '\x1b') {
      // CSI: ESC [ parameters final byte; other escapes: ESC and one byte.
      if (i + 1 < terminal_output.size() && terminal_output[i + 1] == '[') {
        i += 2;
        while (i < terminal_output.size() &&
               !(terminal_output[i] >= 0x40 && terminal_output[i] <= 0x7e)) {
          ++i;
        }
      } else {
        ++i;
      }
      continue;
    }
    if (c == '\r' && i + 1 < terminal_output.size() &&
        terminal_output[i + 1] == '\n') {
      continue;
    }
    plain += c;
  }
  return plain;
}

}  // namespace e2e
