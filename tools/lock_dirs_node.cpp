// lock_dirs_node: another node that keeps DOS share modes in dosemu2's lock
// directories only, as a dosemu2 of today does; and a look into them.
//
//   lock_dirs_node [--base DIR] hold FILE MODE
//       opens FILE with the DOS access-and-sharing byte MODE (0x12 deny all,
//       0x02 compatibility, both read/write), says "held" or "refused" (exit
//       5), and holds it until standard input ends or a signal comes.
//   lock_dirs_node [--base DIR] list
//       one line per LCK.. file: KIND NAME PID live|stale ("-" without one).
//   lock_dirs_node [--base DIR] collect
//       removes the LCK.. files of dead holders and the marks they leave.
//
// DIR defaults to /tmp/dosemu2_<uid>, which hold creates when it is missing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/lock_dirs.h"

namespace {

using platform::DosError;
using platform::posix::LockDirs;

int Usage() {
  std::fputs(
      "usage: lock_dirs_node [--base DIR] hold FILE MODE | list | collect\n",
      stderr);
  return 2;
}

void Ignore(int) {}

int Hold(const std::string& file, const std::string& mode_text) {
  char* end = nullptr;
  const unsigned long mode = std::strtoul(mode_text.c_str(), &end, 0);
  if (*end != '\0' || mode > 0xff) return Usage();
  const std::string base = platform::posix::LockDirBase();
  mkdir(base.c_str(), 0700);
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  if ((mode & 7) > 2) return Usage();
  // Without waiting: a FIFO of the name would wait for a writer.
  const int fd = open(file.c_str(), kFlags[mode & 7] | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    std::perror(file.c_str());
    return 2;
  }
  platform::posix::LockDirClaim claim;
  const DosError result =
      platform::posix::ClaimLockDirs(file, static_cast<uint8_t>(mode), claim);
  if (result != DosError::None) {
    std::printf("refused\n");
    return static_cast<int>(result);
  }
  std::printf("held\n");
  std::fflush(stdout);
  // A signal ends the wait below instead of the process, so the marks go.
  struct sigaction action = {};
  action.sa_handler = Ignore;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  platform::posix::ReleaseLockDirs(claim);
  close(fd);
  std::printf("released\n");
  return 0;
}

int List() {
  for (const auto& seen :
       platform::posix::ListLockFiles(platform::posix::LockDirBase())) {
    if (seen.pid < 0) {
      std::printf("%s %s -\n", seen.kind.c_str(), seen.name.c_str());
    } else {
      std::printf("%s %s %d %s\n", seen.kind.c_str(), seen.name.c_str(),
                  static_cast<int>(seen.pid), seen.live ? "live" : "stale");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--base") {
    LockDirs.base = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() == 3 && args[0] == "hold") return Hold(args[1], args[2]);
  if (args.size() == 1 && args[0] == "list") return List();
  if (args.size() == 1 && args[0] == "collect") {
    std::printf("removed %d\n", platform::posix::CollectStaleLockFiles(
                                    platform::posix::LockDirBase()));
    return 0;
  }
  return Usage();
}
