// Replacing a file whole on Linux, through a new file beside it.
//
// The new contents go into a file of their own in the target's directory:
// an unnamed one (O_TMPFILE) where the file system offers it, so a run that
// is killed leaves nothing behind, else one under a temporary name. At the
// commit it is flushed to the disk, gets the old file's owner, group and
// permission bits, is linked in under a temporary name (the unnamed one) and
// renamed over the target; then the directory is flushed, so the new entry
// is on the disk too. rename() swaps the directory entry in one step, so a
// reader sees the old file or the new one, never a part of either.
//
// The BBS knows the file by its name, and sometimes by more: a symbolic link
// is kept, and its target replaced (the new file is made beside the target).
// A file with more than one hard link, or in a directory that takes no new
// file while the file itself can be written, is written in place instead
// (written over, cut to its new length, flushed), as DOS would; that is not
// one step.
//
// The new file can also be made ahead, while the program waits anyway: an
// unnamed file that no one can see, written and flushed then. A replacement
// created later with the same bytes, beside the same file, takes it, and its
// commit has nothing left to flush.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/open_mode.h"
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

// The file that `path` names, symbolic links followed; `path` itself when it
// names nothing (yet).
std::string LinkTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string target = real;
  free(real);
  return target;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True for the refusals of a directory that takes no new file (no write
// permission, no room for an entry), while a file in it may still be written.
bool DirectoryRefusesNewFiles(int err) {
  return err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT;
}

// Puts everything written through `handle` on the disk, so the rename never
// puts a file in the target's place whose bytes are still only in memory.
DosError Flush(int handle) {
  if (Sys.fsync(handle) != 0) return FromErrno(ErrnoContext::Write);
  return DosError::None;
}

// Gives the open file `handle` the owner, group and permission bits of the
// file `model` (a door run as root must not leave a file that the BBS
// cannot read); nothing changes when `model` does not exist. An owner or a
// group that the process may not give is left as it is.
DosError CopyAttributes(int handle, const std::string& model) {
  struct stat st;
  if (Sys.stat(model.c_str(), &st) != 0) {
    // No old file: the new one keeps the ordinary bits it was created with.
    return errno == ENOENT ? DosError::None : FromErrno(ErrnoContext::Other);
  }
  // Before the permission bits: a change of owner clears set-id bits.
  if (Sys.fchown(handle, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) return FromErrno(ErrnoContext::Other);
    // A member of the old file's group may still give it that group.
    if (Sys.fchown(handle, static_cast<uid_t>(-1), st.st_gid) != 0 &&
        errno != EPERM) {
      return FromErrno(ErrnoContext::Other);
    }
  }
  if (Sys.fchmod(handle, st.st_mode & kPermissionBits) != 0) {
    return FromErrno(ErrnoContext::Other);
  }
  return DosError::None;
}

// Puts the directory entries of `dir` on the disk.
DosError FlushDirectory(const std::string& dir) {
  const int fd = Sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return FromErrno(ErrnoContext::Write);
  const DosError e = Flush(fd);
  Sys.close(fd);
  return e;
}

// Gives the unnamed file `handle` the first free temporary name beside
// `target`; that name comes back in `linked`.
DosError LinkIn(int handle, const std::string& target, std::string& linked) {
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  for (int n = 0; n < kTempNameTries; ++n) {
    const std::string candidate = target + "." + std::to_string(n) + ".tmp";
    if (Sys.linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
      linked = candidate;
      return DosError::None;
    }
    if (errno != EEXIST) return FromErrno(ErrnoContext::Write);
  }
  return DosError::AccessDenied;  // as DOS answers for a directory without room
}

// Renames `from` over `to` in one step.
DosError Rename(const std::string& from, const std::string& to) {
  // A read-only file is never replaced, even one that became so meanwhile.
  if (HasReadOnlyAttribute(to)) return DosError::AccessDenied;
  if (Sys.rename(from.c_str(), to.c_str()) != 0) {
    return FromErrno(ErrnoContext::Write);
  }
  return DosError::None;
}

}  // namespace

PosixDosFiles::~PosixDosFiles() {
  if (prepared_.fd >= 0) Sys.close(prepared_.fd);
}

void PosixDosFiles::PrepareReplacement(std::string_view directory,
                                       std::string_view target,
                                       std::string_view bytes) {
  if (prepared_.fd >= 0) Sys.close(prepared_.fd);
  prepared_ = {};
  std::string name(directory);
  name += '/';
  name += target;
  // Only where the replacement itself would make an unnamed file.
  ReplacedFile file;
  if (FindReplaced(name, file) != DosError::None || !file.unnamed_possible) {
    return;
  }
  const std::string dir = DirectoryOf(file.path);
  struct stat dir_st;
  if (Sys.stat(dir.c_str(), &dir_st) != 0) return;
  const int fd = Sys.open(dir.c_str(), O_TMPFILE | O_RDWR, 0666);
  if (fd < 0) return;
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t n = Sys.write(fd, bytes.data() + put, bytes.size() - put);
    if (n <= 0) {
      Sys.close(fd);
      return;
    }
    put += static_cast<std::size_t>(n);
  }
  if (Flush(fd) != DosError::None) {
    Sys.close(fd);
    return;
  }
  prepared_.fd = fd;
  prepared_.dir_device = dir_st.st_dev;
  prepared_.dir_inode = dir_st.st_ino;
  prepared_.bytes = std::string(bytes);
}

DosError PosixDosFiles::CreateReplacement(std::string_view target,
                                          std::string& temp_name, int& handle) {
  handle = -1;
  temp_name.clear();
  ReplacedFile file;
  const DosError e = FindReplaced(target, file);
  if (e != DosError::None) return e;
  return OpenReplacement(file, temp_name, handle);
}

DosError PosixDosFiles::CreateReplacementWith(std::string_view target,
                                              std::string_view bytes,
                                              std::string& temp_name,
                                              int& handle) {
  handle = -1;
  temp_name.clear();
  Prepared prepared = std::move(prepared_);
  prepared_ = {};
  ReplacedFile file;
  DosError e = FindReplaced(target, file);
  struct stat dir_st;
  if (e == DosError::None && prepared.fd >= 0 && file.unnamed_possible &&
      bytes == prepared.bytes &&
      Sys.stat(DirectoryOf(file.path).c_str(), &dir_st) == 0 &&
      dir_st.st_dev == prepared.dir_device &&
      dir_st.st_ino == prepared.dir_inode) {
    // Made ahead with these very bytes, beside this very file.
    Replacement plan;
    plan.target = file.path;
    plan.unnamed = true;
    plan.flushed = true;
    handle = prepared.fd;
    replacements_[handle] = plan;
    return DosError::None;
  }
  if (prepared.fd >= 0) Sys.close(prepared.fd);
  if (e == DosError::None) e = OpenReplacement(file, temp_name, handle);
  if (e != DosError::None) return e;
  return WriteWhole(handle, bytes.data(), bytes.size());
}

DosError PosixDosFiles::FindReplaced(std::string_view target,
                                     ReplacedFile& file) {
  std::string path;
  // A failed search could miss the old file's spelling and make a second
  // drop file beside it.
  const DosError e = ResolveExistingName(target, path);
  if (e != DosError::None) return e;
  file.path = LinkTarget(path);
  struct stat st;
  file.exists = Sys.stat(file.path.c_str(), &st) == 0;
  // Refused before anything is written: the old file stays as it is.
  if (file.exists && (!S_ISREG(st.st_mode) || HasReadOnlyAttribute(st))) {
    return DosError::AccessDenied;
  }
  file.unnamed_possible = !file.exists || st.st_nlink == 1;
  return DosError::None;
}

DosError PosixDosFiles::OpenReplacement(const ReplacedFile& file,
                                        std::string& temp_name, int& handle) {
  const bool exists = file.exists;
  Replacement plan;
  plan.target = file.path;
  DosError e = DosError::None;
  int fd = -1;
  int refused = 0;
  if (file.unnamed_possible) {
    // Unnamed, where the file system offers it.
    fd = Sys.open(DirectoryOf(plan.target).c_str(), O_TMPFILE | O_RDWR, 0666);
    plan.unnamed = fd >= 0;
    if (fd < 0 && DirectoryRefusesNewFiles(errno)) refused = errno;
    for (int n = 0; fd < 0 && refused == 0 && n < kTempNameTries; ++n) {
      // Beside the target, so that the rename stays within one file system.
      const std::string candidate =
          plan.target + "." + std::to_string(n) + ".tmp";
      fd = Sys.open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        temp_name = candidate;
      } else if (errno != EEXIST) {
        if (!DirectoryRefusesNewFiles(errno)) {
          return FromErrno(ErrnoContext::Open);
        }
        refused = errno;
      }
    }
    if (fd < 0 && refused == 0) return DosError::AccessDenied;
  }
  if (fd < 0) {
    // More than one name, or no room for a new one: the file itself.
    if (!exists) {
      errno = refused;
      return FromErrno(ErrnoContext::Open);
    }
    plan.in_place = true;
    e = Refused(OpenHandle(plan.target, O_RDWR,
                           OpenModeByte(kAccessReadWrite, kShareCompatibility),
                           FileKinds::Regular, fd));
    if (e != DosError::None) return e;
  }
  handle = fd;
  replacements_[fd] = plan;
  return DosError::None;
}

DosError PosixDosFiles::CommitReplacement(int handle,
                                          std::string_view temp_name,
                                          std::string_view target) {
  Replacement plan;
  const auto known = replacements_.find(handle);
  if (known != replacements_.end()) {
    plan = known->second;
  } else {
    plan.target = LinkTarget(ResolveName(target));
  }
  if (plan.in_place) {
    // Written over from its start: what lies past the new end goes.
    const off_t end = Sys.lseek(handle, 0, SEEK_CUR);
    DosError e = DosError::None;
    if (end < 0 || Sys.ftruncate(handle, end) != 0) {
      e = FromErrno(ErrnoContext::Write);
    }
    if (e == DosError::None) e = Commit(handle);
    const DosError closed = Close(handle);
    return e != DosError::None ? e : closed;
  }
  // A file made ahead is on the disk already.
  DosError e = plan.flushed ? DosError::None : Flush(handle);
  if (e == DosError::None) e = CopyAttributes(handle, plan.target);
  std::string from = temp_name.empty() ? "" : ResolveName(temp_name);
  if (e == DosError::None && plan.unnamed)
    e = LinkIn(handle, plan.target, from);
  const DosError closed = Close(handle);
  if (e == DosError::None) e = closed;
  if (e == DosError::None) e = Rename(from, plan.target);
  if (e != DosError::None) {
    // A name this commit gave is taken away again.
    if (plan.unnamed && !from.empty()) Sys.unlink(from.c_str());
    return e;
  }
  // The new entry is on the disk before the run reports success.
  return FlushDirectory(DirectoryOf(plan.target));
}

DosError PosixDosFiles::Commit(int handle) {
  if (Sys.fdatasync(handle) != 0) {
    // A device (a log linked to /dev/null) has nothing to put on a disk.
    if (errno == EINVAL) return DosError::None;
    return FromErrno(ErrnoContext::Write);
  }
  return DosError::None;
}

}  // namespace platform::posix
