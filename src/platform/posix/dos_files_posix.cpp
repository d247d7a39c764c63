#include "platform/posix/dos_files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/open_mode.h"
#include "platform/posix/error_map_posix.h"
#include "platform/posix/file_modes.h"
#include "platform/posix/lock_dirs.h"
#include "platform/posix/paths.h"
#include "platform/posix/share_emulation.h"
#include "platform/posix/syscalls.h"

namespace platform::posix {
namespace {

// The DOS version this layer answers: DOS 5, which has share modes.
constexpr uint8_t kDosVersionMajor = 5;

std::string HostSeparators(std::string_view dos_name) {
  std::string name(dos_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The open(2) flags of a DOS access; false for an access that is not valid.
bool FlagsForAccess(uint8_t access, int& flags) {
  switch (access) {
    case kAccessRead:
      flags = O_RDONLY;
      return true;
    case kAccessWrite:
      flags = O_WRONLY;
      return true;
    case kAccessReadWrite:
      flags = O_RDWR;
      return true;
    default:
      return false;
  }
}

// An append that stopped part-way (a full disk, a file-size limit) would leave
// a cut line at the end of a log. When this handle's bytes are still the last
// of the file, they are taken off again, so the file is as it was; a line that
// another node appended after them is never cut. Called under the flock
// guard of the write, so that no node of ours appends between the check and
// the cut. The caller still sees the short count and reports the failure.
void DropCutAppend(int handle, std::size_t put) {
  const int flags = Sys.fcntl_flags(handle, F_GETFL, 0);
  if (flags < 0 || (flags & O_APPEND) == 0) return;
  const off_t end = Sys.lseek(handle, 0, SEEK_CUR);
  struct stat st;
  if (end < 0 || Sys.fstat(handle, &st) != 0 || st.st_size != end) return;
  static_cast<void>(Sys.ftruncate(handle, end - static_cast<off_t>(put)));
}

// Reads up to `count` bytes at the file position; false on a failure.
bool ReadAll(int fd, char* bytes, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = Sys.read(fd, bytes + got, count - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A DOS name resolved to its host path. When the search finds the name as
// written, its one stat of the file is kept (`stated`), so that the read-only
// check right after it does not ask again.
struct Resolved {
  std::string path;
  struct stat st = {};
  bool stated = false;
};

DosError Resolve(std::string_view dos_name, Resolved& name) {
  std::string& path = name.path;
  path = HostSeparators(dos_name);
  name.stated = Sys.stat(path.c_str(), &name.st) == 0;
  if (name.stated) return DosError::None;
  const std::string dir = DirectoryOf(path);
  const std::string base = BaseNameOf(path);
  std::string found;
  const bool read =
      ForEachEntry(dir, [&](std::string_view entry, unsigned char) {
        if (!SameIgnoringCase(entry, base)) return false;
        found = std::string(entry);
        return true;
      });
  if (!found.empty()) {
    path = dir == "." && path.find('/') == std::string::npos
               ? found
               : dir + "/" + found;
    return DosError::None;
  }
  // A directory that does not exist holds no spelling of the name.
  if (!read && errno != ENOENT && errno != ENOTDIR) {
    return FromErrno(ErrnoContext::Other);
  }
  return DosError::None;
}

Resolved ResolveForOpen(std::string_view dos_name) {
  Resolved name;
  Resolve(dos_name, name);
  return name;
}

bool IsReadOnly(const Resolved& name) {
  return name.stated ? HasReadOnlyAttribute(name.st)
                     : HasReadOnlyAttribute(name.path);
}

}  // namespace

DosError ResolveExistingName(std::string_view dos_name, std::string& path) {
  Resolved name;
  const DosError e = Resolve(dos_name, name);
  path = std::move(name.path);
  return e;
}

std::string ResolveName(std::string_view dos_name) {
  return ResolveForOpen(dos_name).path;
}

bool HasReadOnlyAttribute(const struct stat& st) {
  return S_ISREG(st.st_mode) && NoOneMayWrite(st.st_mode);
}

bool HasReadOnlyAttribute(const std::string& path) {
  struct stat st;
  return Sys.stat(path.c_str(), &st) == 0 && HasReadOnlyAttribute(st);
}

bool WriteAll(int fd, const char* bytes, std::size_t count, std::size_t& put) {
  put = 0;
  while (put < count) {
    const ssize_t n = Sys.write(fd, bytes + put, count - put);
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    put += static_cast<std::size_t>(n);
  }
  return true;
}

DosError FailedWrite(std::size_t put) {
  return put > 0 ? DosError::ShortWrite : FromErrno(ErrnoContext::Write);
}

uint8_t PosixDosFiles::VersionMajor() { return kDosVersionMajor; }

DosError PosixDosFiles::OpenHandle(const std::string& path, int flags,
                                   uint8_t mode, FileKinds kinds, int& handle) {
  handle = -1;
  // Without blocking: a FIFO of the name would wait for a writer forever,
  // and a file under another program's lease for its break. The permission
  // bits count only when O_CREAT makes the file.
  const int fd = Sys.open(path.c_str(), flags | O_NONBLOCK, 0666);
  // A directory under a BBS file's name is no such file, as a missing one:
  // no wait would make it one, and it is neither in use nor read-only.
  if (fd < 0 && errno == EISDIR) return DosError::FileNotFound;
  if (fd < 0) return FromErrno(ErrnoContext::Open);
  struct stat st;
  if (Sys.fstat(fd, &st) != 0) {
    Sys.close(fd);
    return DosError::AccessDenied;
  }
  if (S_ISDIR(st.st_mode)) {
    Sys.close(fd);
    return DosError::FileNotFound;
  }
  // A FIFO, a socket or a device in place of a BBS file is no file of the
  // BBS: reading /dev/zero would never end. Only the log may be a character
  // device (/dev/null switches it off).
  const bool device_allowed =
      kinds == FileKinds::RegularOrDevice && S_ISCHR(st.st_mode);
  if (!S_ISREG(st.st_mode) && !device_allowed) {
    Sys.close(fd);
    return DosError::FileNotFound;
  }
  // F_SETFL sets only the status flags (O_APPEND, O_NONBLOCK and some that
  // are never asked for), so the flags given to open() without O_NONBLOCK
  // are the flags in force.
  Sys.fcntl_flags(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Both conventions: the slot locks on the file, which our nodes and older
  // dosemu2 nodes take, and the lock directories of today's dosemu2.
  DosError share = ClaimShareMode(fd, mode, AccessOfFlags(flags), st.st_mode);
  LockDirClaim claim;
  if (share == DosError::None) {
    share = ClaimLockDirs(AbsoluteName(path, named_dir_), mode, claim);
  }
  if (share != DosError::None) {
    Sys.close(fd);
    // Its access denied is another open's share mode, or a lock it holds.
    return share == DosError::AccessDenied ? DosError::SharingViolation : share;
  }
  open_[fd] = OpenFile{};
  open_[fd].lock_dirs = std::move(claim);
  handle = fd;
  return DosError::None;
}

DosError PosixDosFiles::Refused(DosError cause) {
  extended_ = cause;
  // Open reports a sharing conflict as access denied; 59h tells the cause.
  return cause == DosError::SharingViolation ? DosError::AccessDenied : cause;
}

DosError PosixDosFiles::ExtendedError() { return extended_; }

DosError PosixDosFiles::Open(std::string_view name, uint8_t mode, int& handle) {
  handle = -1;
  const uint8_t access = AccessOf(mode);
  int flags = 0;
  if (!FlagsForAccess(access, flags)) return DosError::InvalidAccess;
  const Resolved path = ResolveForOpen(name);
  // Root could write a file without write bits; DOS refuses every writer.
  if (WantsWrite(access) && IsReadOnly(path)) {
    return Refused(DosError::AccessDenied);
  }
  const DosError opened =
      Refused(OpenHandle(path.path, flags, mode, FileKinds::Regular, handle));
  if (opened == DosError::None) NoteHandle(handle, flags);
  return opened;
}

// Appending: O_APPEND moves every write to the end of the file in the same
// step as the write, so lines that several nodes append at the same moment
// follow each other instead of landing on the same bytes.
DosError PosixDosFiles::OpenForAppend(std::string_view name, uint8_t mode,
                                      int& handle) {
  handle = -1;
  const uint8_t access = AccessOf(mode);
  int flags = 0;
  // Appending needs write access.
  if (!WantsWrite(access) || !FlagsForAccess(access, flags)) {
    return DosError::InvalidAccess;
  }
  const Resolved path = ResolveForOpen(name);
  if (IsReadOnly(path)) return Refused(DosError::AccessDenied);
  const DosError opened = Refused(OpenHandle(
      path.path, flags | O_APPEND, mode, FileKinds::RegularOrDevice, handle));
  if (opened == DosError::None) NoteHandle(handle, flags | O_APPEND);
  return opened;
}

namespace {

// One append of CutAndAppend: where its bytes went and what they changed,
// so that a failure can put the file back as it was.
struct AppendStep {
  int fd = -1;
  off_t size = 0;           // the file's size before the step
  bool cut = false;         // the bytes were written at a mark
  off_t at = 0;             // where the bytes went
  std::string old_bytes;    // the bytes from the mark on, before the step
  std::size_t put = 0;      // how many of the bytes went
  std::size_t changed = 0;  // how many of the old bytes no longer are

  // Plain writes at the mark for a moment (the guard keeps our nodes'
  // appends out), `flags` to be set again after; false when they cannot be.
  bool StopAppending(int& flags) const {
    flags = Sys.fcntl_flags(fd, F_GETFL, 0);
    return flags >= 0 && Sys.fcntl_flags(fd, F_SETFL, flags & ~O_APPEND) == 0;
  }

  // Under the guard: the file as it was before the step.
  void PutBack() const {
    struct stat st;
    if (cut) {
      // The old bytes where they were, and nothing past the old end.
      int flags = -1;
      const std::size_t back = std::min(changed, old_bytes.size());
      std::size_t written = 0;
      if (back > 0 && StopAppending(flags) &&
          Sys.lseek(fd, at, SEEK_SET) == at) {
        WriteAll(fd, old_bytes.data(), back, written);
      }
      if (Sys.fstat(fd, &st) == 0 && st.st_size > size) {
        static_cast<void>(Sys.ftruncate(fd, size));
      }
      if (flags >= 0) Sys.fcntl_flags(fd, F_SETFL, flags);
      return;
    }
    // The bytes taken off again while they are still the file's last.
    if (put > 0 && at >= 0 && Sys.fstat(fd, &st) == 0 &&
        st.st_size == at + static_cast<off_t>(put)) {
      static_cast<void>(Sys.ftruncate(fd, at));
    }
  }
};

}  // namespace

// The log's line, with the cut at its end-of-file mark, as one step. A
// node that cut the mark under one guard and appended under another could
// cut away a line that another node appended in between; a node that took
// back a partial line outside any guard could cut the line of a node that
// came after it. So the tail is read, the mark written over, the file cut
// to its new end and, on a failure, put back, all under the one flock guard
// that our nodes and dosemu2 take around every transfer. The bytes from the
// mark on are written over in place rather than cut off first, so that a
// line at least as long as them changes the file in a single write, and a
// failure puts back only the bytes it wrote over (which fit where they
// were, even under a file-size limit). The flush comes after the guard:
// other nodes see the line at once, and a flush that a busy disk makes take
// a second must not hold them for as long; when it fails, the line is taken
// back under the guard again while the file still ends with it.
DosError PosixDosFiles::CutAndAppend(int handle, std::string_view bytes,
                                     char mark, std::size_t window) {
  struct stat st;
  if (Sys.fstat(handle, &st) != 0) return FromErrno(ErrnoContext::Other);
  if (!S_ISREG(st.st_mode)) {
    // A device (a terminal, a serial line, /dev/null) has no end to seek to
    // and nothing to cut or take back: the bytes go out as they are.
    std::size_t put = 0;
    if (!WriteAll(handle, bytes.data(), bytes.size(), put)) {
      return FailedWrite(put);
    }
    return Commit(handle);
  }
  AppendStep step;
  step.fd = handle;
  {
    TransferGuard guard(handle, GuardOf(handle));
    if (!guard.taken()) return DosError::AccessDenied;
    // The size and the tail as they are under the guard.
    if (Sys.fstat(handle, &st) != 0) return FromErrno(ErrnoContext::Other);
    step.size = st.st_size;
    const off_t tail = std::min(step.size, static_cast<off_t>(window));
    std::string last(static_cast<std::size_t>(tail), '\0');
    const DosError locked = CheckTransfer(
        handle, step.size - tail, tail + static_cast<int64_t>(bytes.size()));
    if (locked != DosError::None) return locked;
    std::size_t got = 0;
    if (tail > 0 && (Sys.lseek(handle, step.size - tail, SEEK_SET) < 0 ||
                     !ReadAll(handle, last.data(), last.size(), got))) {
      return FromErrno(ErrnoContext::Read);
    }
    last.resize(got);
    const std::size_t found = last.find(mark);
    step.cut = found != std::string::npos;
    step.at =
        step.cut ? step.size - tail + static_cast<off_t>(found) : step.size;
    if (step.cut) step.old_bytes = last.substr(found);
    // Without a mark the bytes are appended, so that a writer that takes no
    // guard at all is followed instead of overwritten.
    int flags = 0;
    if (step.cut && !step.StopAppending(flags)) {
      return FromErrno(ErrnoContext::Other);
    }
    DosError e = DosError::None;
    if (step.cut && Sys.lseek(handle, step.at, SEEK_SET) != step.at) {
      e = FromErrno(ErrnoContext::Write);
    } else if (!WriteAll(handle, bytes.data(), bytes.size(), step.put)) {
      e = FailedWrite(step.put);
    }
    if (!step.cut) {
      // Where they landed.
      const off_t end = Sys.lseek(handle, 0, SEEK_CUR);
      step.at = end >= 0 ? end - static_cast<off_t>(step.put) : -1;
    }
    step.changed = step.put;
    const off_t new_end = step.at + static_cast<off_t>(bytes.size());
    if (e == DosError::None && step.cut && new_end < step.size) {
      // The old bytes past the new end go.
      if (Sys.ftruncate(handle, new_end) != 0) {
        e = FromErrno(ErrnoContext::Write);
      } else {
        step.changed = step.old_bytes.size();
      }
    }
    if (step.cut) Sys.fcntl_flags(handle, F_SETFL, flags);
    if (e != DosError::None) {
      step.PutBack();
      return e;
    }
  }
  // A line that the run reports as written is on the disk.
  const DosError e = Commit(handle);
  if (e != DosError::None) {
    TransferGuard guard(handle, GuardOf(handle));
    const off_t new_end = step.at + static_cast<off_t>(bytes.size());
    // Not when another node's line follows: that one stays.
    if (guard.taken() && Sys.fstat(handle, &st) == 0 && st.st_size == new_end) {
      step.PutBack();
    }
  }
  return e;
}

DosError PosixDosFiles::Create(std::string_view name, int& handle) {
  handle = -1;
  const Resolved path = ResolveForOpen(name);
  if (IsReadOnly(path)) return DosError::AccessDenied;
  // Opened without truncating first: a file that another node holds in a
  // deny mode must be refused before any of its bytes are lost.
  int fd = -1;
  const DosError opened =
      Refused(OpenHandle(path.path, O_RDWR | O_CREAT,
                         OpenModeByte(kAccessReadWrite, kShareCompatibility),
                         FileKinds::Regular, fd));
  if (opened != DosError::None) return opened;
  NoteHandle(fd, O_RDWR | O_CREAT);
  if (Sys.ftruncate(fd, 0) != 0) {
    const DosError e = FromErrno(ErrnoContext::Write);
    Close(fd);
    return e;
  }
  handle = fd;
  return DosError::None;
}

DosError PosixDosFiles::Delete(std::string_view name) {
  const Resolved path = ResolveForOpen(name);
  // DOS deletes no file with the read-only attribute.
  if (IsReadOnly(path)) return DosError::AccessDenied;
  if (Sys.unlink(path.path.c_str()) != 0) return FromErrno(ErrnoContext::Open);
  return DosError::None;
}

DosError PosixDosFiles::Read(int handle, void* buffer, std::size_t count,
                             std::size_t& got) {
  got = 0;
  const off_t start = Sys.lseek(handle, 0, SEEK_CUR);
  if (start < 0) return FromErrno(ErrnoContext::Read);
  // The guard is held for the check and the transfer only.
  TransferGuard guard(handle, GuardOf(handle));
  if (!guard.taken()) return DosError::AccessDenied;
  const DosError locked =
      CheckTransfer(handle, start, static_cast<int64_t>(count));
  if (locked != DosError::None) return locked;
  auto* bytes = static_cast<char*>(buffer);
  while (got < count) {
    const ssize_t n = Sys.read(handle, bytes + got, count - got);
    if (n < 0) return got > 0 ? DosError::None : FromErrno(ErrnoContext::Read);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return DosError::None;
}

DosError PosixDosFiles::Write(int handle, const void* buffer, std::size_t count,
                              std::size_t& put) {
  put = 0;
  const off_t start = Sys.lseek(handle, 0, SEEK_CUR);
  if (start < 0) return FromErrno(ErrnoContext::Write);
  {
    // The guard is held for the check and the transfer only.
    TransferGuard guard(handle, GuardOf(handle));
    if (!guard.taken()) return DosError::AccessDenied;
    if (count == 0) {
      // DOS cuts the file at the file position on a write of no bytes.
      if (Sys.ftruncate(handle, start) != 0) {
        return FromErrno(ErrnoContext::Write);
      }
      return DosError::None;
    }
    const DosError locked =
        CheckTransfer(handle, start, static_cast<int64_t>(count));
    if (locked != DosError::None) return locked;
    const auto* bytes = static_cast<const char*>(buffer);
    while (put < count) {
      const ssize_t n = Sys.write(handle, bytes + put, count - put);
      if (n < 0) {
        if (put == 0) return FromErrno(ErrnoContext::Write);
        break;
      }
      if (n == 0) break;
      put += static_cast<std::size_t>(n);
    }
    if (put > 0 && put < count) DropCutAppend(handle, put);
  }
  return DosError::None;
}

DosError PosixDosFiles::Seek(int handle, int64_t offset, SeekFrom from,
                             int64_t& position) {
  int whence = SEEK_SET;
  off_t host_offset = offset;
  switch (from) {
    case SeekFrom::Start:
      // DOS takes the offset from the start as an unsigned 32-bit number.
      host_offset = static_cast<off_t>(static_cast<uint32_t>(offset));
      break;
    case SeekFrom::Current:
      whence = SEEK_CUR;
      break;
    case SeekFrom::End:
      whence = SEEK_END;
      break;
  }
  const off_t at = Sys.lseek(handle, host_offset, whence);
  if (at < 0) return FromErrno(ErrnoContext::Other);
  position = at;
  return DosError::None;
}

DosError PosixDosFiles::Close(int handle) {
  // Closing the only descriptor of the open file releases its share-mode
  // slots and every region lock it holds; its marks in the lock directories
  // go first.
  open_.erase(handle);
  ReleaseOpenInDirectory(handle);
  if (Sys.close(handle) != 0 && errno != EINTR) {
    return FromErrno(ErrnoContext::Write);
  }
  return DosError::None;
}

DosError PosixDosFiles::LockRegion(int handle, LockOp op, uint32_t offset,
                                   uint32_t length) {
  TransferGuard guard(handle, GuardOf(handle));
  if (!guard.taken()) return DosError::LockViolation;
  return ChangeRegionLock(handle, AccessOfHandle(handle), op, offset, length);
}

GuardKind PosixDosFiles::GuardOf(int handle) {
  const auto known = open_.find(handle);
  if (known == open_.end() || known->second.flags < 0) {
    return GuardKindOf(handle);
  }
  // A failed fstatfs is not kept: the next transfer asks again.
  if (known->second.guard == GuardKind::Unknown) {
    known->second.guard = GuardKindOf(handle);
  }
  return known->second.guard;
}

OpenAccess PosixDosFiles::AccessOfHandle(int handle) {
  const auto known = open_.find(handle);
  return known != open_.end() && known->second.flags >= 0
             ? AccessOfFlags(known->second.flags)
             : AccessOfOpen(handle);
}

void PosixDosFiles::NoteHandle(int handle, int flags) {
  OpenFile& file = open_[handle];
  file.flags = flags;
  file.guard = GuardKind::Unknown;
}

DosError PosixDosFiles::FindFirst(std::string_view name, uint8_t attr_mask) {
  const std::string path = HostSeparators(name);
  const std::string dir = DirectoryOf(path);
  const std::string base = BaseNameOf(path);
  bool found = false;
  const bool readable =
      ForEachEntry(dir, [&](std::string_view entry, unsigned char type) {
        if (!SameIgnoringCase(entry, base)) return false;
        bool is_dir = type == DT_DIR;
        if (type == DT_UNKNOWN || type == DT_LNK) {
          struct stat st;
          const std::string full = dir + "/" + std::string(entry);
          is_dir = Sys.stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        // Ordinary files match any mask; directories only a mask that asks for
        // them.
        found = !is_dir || (attr_mask & kAttrDirectory) != 0;
        return found;
      });
  if (found) return DosError::None;
  if (!readable) {
    // A directory that is not there, or an error while it was read.
    return errno == ENOENT || errno == ENOTDIR ? DosError::PathNotFound
                                               : FromErrno(ErrnoContext::Other);
  }
  return DosError::NoMoreFiles;
}

bool PosixDosFiles::SelectDrive(char) {
  // A Linux host has one tree and no drive letters: no drive becomes current.
  return false;
}

DosError PosixDosFiles::ChangeDir(std::string_view path) {
  const std::string host = HostSeparators(path);
  // The directory as named, so that files are named in the lock directories
  // by the path the sysop gave, symlinks and all.
  std::string named = AbsoluteName(host, named_dir_);
  if (Sys.chdir(host.c_str()) != 0) return FromErrno(ErrnoContext::Path);
  named_dir_ = std::move(named);
  return DosError::None;
}

}  // namespace platform::posix
