// parvex12_node: another BBS node for the Windows tests. It opens a file
// through the program's own DOS layer, answers "held" (or "refused N" with
// the DOS error) on its output, keeps what it took until its input ends, and
// then ends, which closes the file.
//
//   parvex12_node open NAME MODE            (MODE: the DOS access-and-sharing
//   byte) parvex12_node lock NAME OFFSET LENGTH   (opened read/write,
//   compatibility)
//
// Or as another Windows program that knows nothing of the DOS layer:
//
//   parvex12_node win-lock NAME OFFSET LENGTH   a LockFileEx lock (64-bit
//                                               offset and length)
//   parvex12_node win-read NAME                 open for reading, sharing
//                                               read, write and delete

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/dos_files_win32.h"

namespace {

// As the program opens the users file, so that both stand side by side.
constexpr uint8_t kReadWriteCompat = 0x02;

int Answer(platform::DosError e) {
  if (e == platform::DosError::None) {
    std::printf("held\n");
  } else {
    std::printf("refused %u\n", static_cast<unsigned>(platform::Code(e)));
  }
  std::fflush(stdout);
  // Holds until the test closes this end of the pipe.
  char c;
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) &&
         n > 0) {
  }
  return e == platform::DosError::None ? 0 : 1;
}

// A Win32 error as the node's answer: "refused N" with the Win32 number.
int AnswerWin32(bool ok) {
  if (ok) return Answer(platform::DosError::None);
  std::printf("refused %lu\n", GetLastError());
  std::fflush(stdout);
  return 1;
}

HANDLE OpenShared(const char* name, DWORD access) {
  return CreateFileA(name, access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  platform::win32::WinDosFiles files;
  int handle = -1;
  const std::string order = argc > 1 ? argv[1] : "";
  if (order == "open" && argc == 4) {
    const auto mode = static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0));
    return Answer(files.Open(argv[2], mode, handle));
  }
  if (order == "lock" && argc == 5) {
    platform::DosError e = files.Open(argv[2], kReadWriteCompat, handle);
    if (e == platform::DosError::None) {
      e = files.LockRegion(
          handle, platform::LockOp::Lock,
          static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)),
          static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0)));
    }
    return Answer(e);
  }
  if (order == "win-lock" && argc == 5) {
    const HANDLE h = OpenShared(argv[2], GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) return AnswerWin32(false);
    const uint64_t offset = std::strtoull(argv[3], nullptr, 0);
    const uint64_t length = std::strtoull(argv[4], nullptr, 0);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return AnswerWin32(
        LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
                   &at) != 0);
  }
  if (order == "win-read" && argc == 3) {
    return AnswerWin32(OpenShared(argv[2], GENERIC_READ) !=
                       INVALID_HANDLE_VALUE);
  }
  std::fprintf(stderr,
               "usage: %s open NAME MODE | lock NAME OFFSET LENGTH | "
               "win-lock NAME OFFSET LENGTH | win-read NAME\n",
               argv[0]);
  return 2;
}
