#pragma once
// Host paths and directories, for the DOS files and dosemu2's lock
// directories: a path's directory and last component, each entry of a
// directory.

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/syscalls.h"

namespace platform::posix {

/// The directory of a host path: "." for none, "/" for the root.
std::string DirectoryOf(const std::string& path);
/// The last component of a host path (the whole path when it has no '/').
std::string BaseNameOf(const std::string& path);
/// `path` with its directory as realpath() resolves it (symlinks, "." and
/// ".." gone) and its last component as it is, in `resolved`; false when the
/// directory cannot be resolved (errno tells why).
bool WithRealDirectory(const std::string& path, std::string& resolved);

/// Calls `visit(entry_name, d_type)` for each entry of the open directory
/// `d` but "." and ".." until it answers true, then closes `d`; false when
/// the reading fails on the way (errno tells why). A reading interrupted by
/// a signal is made again.
template <typename F>
bool ForEachEntryOf(DIR* d, F&& visit) {
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(d);
    if (entry == nullptr) {
      // A reading interrupted by a signal is made again; an I/O error is not
      // the end of the directory.
      if (errno == EINTR) continue;
      whole = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    if (visit(std::string_view(entry->d_name), entry->d_type)) break;
  }
  const int err = errno;
  closedir(d);
  errno = err;
  return whole;
}

/// ForEachEntryOf the directory `dir`; false too when it cannot be opened.
template <typename F>
bool ForEachEntry(const std::string& dir, F&& visit) {
  DIR* d = Sys.opendir(dir.c_str());
  if (d == nullptr) return false;
  return ForEachEntryOf(d, visit);
}

}  // namespace platform::posix
