// Replacing a file whole on Linux, through a temporary file beside it.
//
// The new contents go into a file of their own in the target's directory, are
// flushed to the disk, get the old file's permission bits and are then
// renamed over the target. rename() swaps the directory entry in one step, so
// a reader sees the old file or the new one, never a part of either.

#include <cerrno>
#include <string>

#include "platform/posix/dos_files_posix.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/syscalls.h"

namespace platform::posix {
namespace {

// How many temporary names a replacement tries before it gives up; another
// name is taken only while the earlier ones exist already.
constexpr int kTempNameTries = 100;

// The permission bits that a replacement takes over from the old file.
constexpr mode_t kPermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return Sys.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Puts everything written through `handle` on the disk, so the rename never
// puts a file in the target's place whose bytes are still only in memory.
DosError Flush(int handle) {
  if (Sys.fsync(handle) != 0) return FromErrno(ErrnoContext::Write);
  return DosError::None;
}

// Gives the open file `handle` the permission bits of the file `model`;
// nothing changes when `model` does not exist.
DosError CopyPermissions(int handle, std::string_view model) {
  const std::string path = ResolveName(model);
  struct stat st;
  if (Sys.stat(path.c_str(), &st) != 0) {
    // No old file: the new one keeps the ordinary bits it was created with.
    return errno == ENOENT ? DosError::None : FromErrno(ErrnoContext::Other);
  }
  if (Sys.fchmod(handle, st.st_mode & kPermissionBits) != 0) {
    return FromErrno(ErrnoContext::Other);
  }
  return DosError::None;
}

// Renames `from` over `to` in one step. A file named `to` in any case keeps
// its spelling.
DosError Rename(std::string_view from, std::string_view to) {
  const std::string from_path = ResolveName(from);
  const std::string to_path = ResolveName(to);
  // A read-only file is never replaced, even one that became so meanwhile.
  if (HasReadOnlyAttribute(to_path)) return DosError::AccessDenied;
  if (Sys.rename(from_path.c_str(), to_path.c_str()) != 0) {
    return FromErrno(ErrnoContext::Write);
  }
  return DosError::None;
}

}  // namespace

DosError PosixDosFiles::CreateReplacement(std::string_view target,
                                          std::string& temp_name, int& handle) {
  handle = -1;
  temp_name.clear();
  const std::string path = ResolveName(target);
  // Refused before anything is written: the old file stays as it is.
  if (HasReadOnlyAttribute(path) || IsDirectory(path)) {
    return DosError::AccessDenied;
  }
  for (int n = 0; n < kTempNameTries; ++n) {
    // Beside the target, so that the rename stays within one file system.
    const std::string candidate = path + "." + std::to_string(n) + ".tmp";
    const int fd = Sys.open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FromErrno(ErrnoContext::Open);
    }
    temp_name = candidate;
    handle = fd;
    return DosError::None;
  }
  return DosError::AccessDenied;  // as DOS answers for a directory without room
}

DosError PosixDosFiles::CommitReplacement(int handle,
                                          std::string_view temp_name,
                                          std::string_view target) {
  DosError e = Flush(handle);
  if (e == DosError::None) e = CopyPermissions(handle, target);
  const DosError closed = Close(handle);
  if (e != DosError::None) return e;
  if (closed != DosError::None) return closed;
  return Rename(temp_name, target);
}

DosError PosixDosFiles::Commit(int handle) {
  if (Sys.fdatasync(handle) != 0) return FromErrno(ErrnoContext::Write);
  return DosError::None;
}

}  // namespace platform::posix
