#include "binary_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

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
  Child child;
  int fds[2];
  if (pipe(fds) != 0) return child;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    ExecBinary(binary, args, cwd);
  }
  close(fds[1]);
  child.pid = pid;
  child.output_fd = fds[0];
  return child;
}

bool WaitForOutput(Child& child, const std::string& text, std::string& so_far) {
  char buf[4096];
  while (so_far.find(text) == std::string::npos) {
    const ssize_t n = read(child.output_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    so_far.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

BinaryRun Collect(Child& child, std::string so_far) {
  BinaryRun run;
  run.output = std::move(so_far) + ReadAll(child.output_fd);
  close(child.output_fd);
  run.exit_code = Wait(child.pid);
  child = {};
  return run;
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
