// Replacing a file whole on Linux, through a new file beside it.
//
// The new contents go into a file of their own in the target's directory:
// an unnamed one (O_TMPFILE) where the file system offers it, so a run that
// is killed leaves nothing behind, else one under a temporary name. It gets
// the old file's owner, group and permission bits, is flushed to the disk
// with them, is linked in under a temporary name (the unnamed one) and
// renamed over the target; then the directory is flushed, so the new entry
// is on the disk too. rename() swaps the directory entry in one step, so a
// reader sees the old file or the new one, never a part of either.
//
// A temporary name is "<target>.N.tmp", the first N free. A run killed while
// its new file has such a name leaves it behind, so a run that finds a name
// taken removes the temporaries beside the target that no live run is
// using: a run holds a lock on one byte of its new file (an OFD lock far
// past any byte that DOS or dosemu2 locks) from before the file has a name
// until after the rename, and a file not changed for a minute is past the
// moment between the creation of a named file and its lock. Only one run
// clears a directory at a time (flock on the directory), so two of them
// never remove a name that a third has just taken. Names taken by live runs
// are passed over: a run never fails for lack of a free name.
//
// The BBS knows the file by its name, and sometimes by more: a symbolic link
// is kept, and its target replaced (the new file is made beside the target).
// A file with more than one hard link, or in a directory that takes no new
// file, or on a disk with no room for the new file's bytes, while the file
// itself can be written, is written in place instead (written over, cut to
// its new length, flushed), as DOS would; that is not one step, but a write
// that fails puts the old bytes back.
//
// The new file can also be made ahead of its commit, while the program waits
// anyway: an unnamed file that no one can see, given the old file's owner,
// group and permission bits, written and flushed then. Its commit has
// nothing left to flush while the old file's owner, group and permission
// bits are still those it was given.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/open_mode.h"
#include "platform/posix/dos_files_posix.h"
#include "platform/posix/error_map_posix.h"
#include "platform/posix/paths.h"
#include "platform/posix/syscalls.h"

namespace platform::posix {
namespace {

// How many temporary names a replacement tries before it gives up; another
// name is taken only while the earlier ones are in use by live runs.
constexpr long kTempNameTries = 1000000;

// The byte of a new file that its run holds locked while the file is in use
// (from before it has a name to after the rename): past the share-mode
// slots at 0x100000000 + 0 to 15, where no DOS program and no dosemu2 lock
// reaches.
constexpr off_t kInUseByte = 0x100000000LL + 64;

// A temporary file not changed for this long is past the moment between its
// creation under a name and its lock.
constexpr time_t kStaleSeconds = 60;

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

// Marks the new file `handle` as in use by this run: a lock on its in-use
// byte, held until the handle is closed. Where the file system has no such
// locks, other runs cannot see it either, and keep the file.
void MarkInUse(int handle) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kInUseByte;
  lock.l_len = 1;
  Sys.fcntl_lock(handle, F_OFD_SETLK, &lock);
}

// True when `name` is a temporary name of a replacement of `base`:
// "<base>.N.tmp".
bool IsTemporaryName(const std::string& name, const std::string& base) {
  const std::string suffix = ".tmp";
  if (name.size() <= base.size() + 1 + suffix.size() ||
      name.compare(0, base.size(), base) != 0 || name[base.size()] != '.' ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::size_t digits = base.size() + 1;
  const std::size_t end = name.size() - suffix.size();
  return std::all_of(name.begin() + static_cast<long>(digits),
                     name.begin() + static_cast<long>(end),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// True when the temporary file `path` was left by a run that is gone: a
// file of one name, not changed for kStaleSeconds, whose in-use byte no one
// holds. Anything else is kept, and so is every file that cannot be asked.
bool LeftByAGoneRun(const std::string& path) {
  const int fd =
      Sys.open(path.c_str(),
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st, named;
  timespec now;
  struct flock probe = {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kInUseByte;
  probe.l_len = 1;
  const bool gone =
      Sys.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      clock_gettime(CLOCK_REALTIME, &now) == 0 &&
      st.st_mtim.tv_sec <= now.tv_sec - kStaleSeconds &&
      Sys.fcntl_lock(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK &&
      // The name still names the file that was asked.
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
      named.st_ino == st.st_ino;
  Sys.close(fd);
  return gone;
}

// Removes the temporary files beside `target` that runs now gone left
// behind. Only one run clears a directory at a time; while another does,
// this one leaves it to that one.
void RemoveStaleTemporaries(const std::string& target) {
  const std::string dir = DirectoryOf(target);
  const std::string base = BaseNameOf(target);
  const int dir_fd =
      Sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir_fd < 0) return;
  if (Sys.flock(dir_fd, LOCK_EX | LOCK_NB) == 0) {
    ForEachEntry(dir, [&](std::string_view entry, unsigned char) {
      const std::string name(entry);
      if (!IsTemporaryName(name, base)) return false;
      const std::string path = dir + "/" + name;
      if (LeftByAGoneRun(path)) Sys.unlink(path.c_str());
      return false;
    });
  }
  Sys.close(dir_fd);  // releases the flock
}

// Makes something under the first free temporary name beside `target`:
// `make(name)` answers true when it made it, else false with errno set
// (EEXIST: the name is taken). The name made comes back in `made`; 0, or the
// errno of the first failure that is not a taken name.
template <typename Make>
int UnderAFreeName(const std::string& target, Make make, std::string& made) {
  bool cleared = false;
  for (long n = 0; n < kTempNameTries; ++n) {
    const std::string candidate = target + "." + std::to_string(n) + ".tmp";
    if (make(candidate)) {
      made = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
    if (!cleared) {
      // A name taken: perhaps left by a run that was killed.
      cleared = true;
      RemoveStaleTemporaries(target);
      n = -1;
    }
  }
  return EEXIST;
}

// The owner, group and permission bits of the file `model`; none when it
// does not exist.
DosError AttributesOf(const std::string& model, ReplacedAttributes& given) {
  given = {};
  struct stat st;
  if (Sys.stat(model.c_str(), &st) != 0) {
    // No old file: the new one keeps the ordinary bits it was created with.
    return errno == ENOENT ? DosError::None : FromErrno(ErrnoContext::Other);
  }
  given.old_file = true;
  given.owner = st.st_uid;
  given.group = st.st_gid;
  given.mode = st.st_mode & kPermissionBits;
  return DosError::None;
}

// Gives the open file `handle` the owner, group and permission bits of the
// old file (a door run as root must not leave a file that the BBS cannot
// read); nothing changes where there is no old file. An owner or a group
// that the process may not give is left as it is.
DosError GiveAttributes(int handle, const ReplacedAttributes& given) {
  if (!given.old_file) return DosError::None;
  // Before the permission bits: a change of owner clears set-id bits.
  if (Sys.fchown(handle, given.owner, given.group) != 0) {
    if (errno != EPERM) return FromErrno(ErrnoContext::Other);
    // A member of the old file's group may still give it that group.
    if (Sys.fchown(handle, static_cast<uid_t>(-1), given.group) != 0 &&
        errno != EPERM) {
      return FromErrno(ErrnoContext::Other);
    }
  }
  if (Sys.fchmod(handle, given.mode) != 0) {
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
  const int err = UnderAFreeName(
      target,
      [&](const std::string& name) {
        return Sys.linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                          AT_SYMLINK_FOLLOW) == 0;
      },
      linked);
  if (err == 0) return DosError::None;
  if (err == EEXIST)
    return DosError::AccessDenied;  // as DOS answers a full directory
  errno = err;
  return FromErrno(ErrnoContext::Write);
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
                                              NewFile how,
                                              std::string& temp_name,
                                              int& handle) {
  handle = -1;
  temp_name.clear();
  ReplacedFile file;
  DosError e = FindReplaced(target, file);
  if (e != DosError::None) return e;
  if (how == NewFile::Ahead) return MakeAhead(file, bytes, handle);
  e = OpenReplacement(file, temp_name, handle);
  if (e != DosError::None) return e;
  if (open_[handle].replacement->in_place) return WriteInPlace(handle, bytes);
  e = WriteWhole(handle, bytes.data(), bytes.size());
  if (e != DosError::ShortWrite || !file.exists) return e;
  // No room on the disk for the new file's bytes, while the old file's own
  // blocks may take them: the old file is written in place instead, as DOS
  // would. The new file goes first, so that its blocks are free again.
  if (!temp_name.empty()) Sys.unlink(ResolveName(temp_name).c_str());
  temp_name.clear();
  Close(handle);
  handle = -1;
  e = OpenInPlace(file, handle);
  if (e != DosError::None) return e;
  return WriteInPlace(handle, bytes);
}

DosError PosixDosFiles::MakeAhead(const ReplacedFile& file,
                                  std::string_view bytes, int& handle) {
  // Only an unnamed file is unseen until its commit.
  if (!file.unnamed_possible) return DosError::InvalidFunction;
  Replacement plan;
  plan.target = file.path;
  plan.unnamed = true;
  plan.flushed = true;
  DosError e = AttributesOf(file.path, plan.given);
  if (e != DosError::None) return e;
  const int fd =
      Sys.open(DirectoryOf(file.path).c_str(), O_TMPFILE | O_RDWR, 0666);
  if (fd < 0) return DosError::InvalidFunction;
  MarkInUse(fd);
  // The owner, group and permission bits before the flush, which puts them
  // on the disk with the bytes.
  e = GiveAttributes(fd, plan.given);
  std::size_t put = 0;
  if (e == DosError::None && !WriteAll(fd, bytes.data(), bytes.size(), put)) {
    e = FailedWrite(put);
  }
  if (e == DosError::None) e = Flush(fd);
  if (e != DosError::None) {
    Sys.close(fd);
    return e;
  }
  handle = fd;
  open_[fd].replacement = plan;
  return DosError::None;
}

DosError PosixDosFiles::FullName(std::string_view name, std::string& full) {
  full.clear();
  std::string path;
  const DosError e = ResolveExistingName(name, path);
  if (e != DosError::None) return e;
  if (!WithRealDirectory(path, full)) {
    full.clear();
    return FromErrno(ErrnoContext::Path);
  }
  return DosError::None;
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
  Replacement plan;
  plan.target = file.path;
  int fd = -1;
  int refused = 0;
  if (file.unnamed_possible) {
    // Unnamed, where the file system offers it.
    fd = Sys.open(DirectoryOf(plan.target).c_str(), O_TMPFILE | O_RDWR, 0666);
    plan.unnamed = fd >= 0;
    if (fd < 0 && DirectoryRefusesNewFiles(errno)) refused = errno;
    if (fd < 0 && refused == 0) {
      // Beside the target, so that the rename stays within one file system.
      const int err = UnderAFreeName(
          plan.target,
          [&](const std::string& name) {
            fd = Sys.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            return fd >= 0;
          },
          temp_name);
      if (err == EEXIST) return DosError::AccessDenied;
      if (err != 0 && !DirectoryRefusesNewFiles(err)) {
        errno = err;
        return FromErrno(ErrnoContext::Open);
      }
      refused = err;
    }
    if (fd >= 0) MarkInUse(fd);
  }
  if (fd < 0) {
    // More than one name, or no room for a new one: the file itself.
    if (!file.exists) {
      errno = refused;
      return FromErrno(ErrnoContext::Open);
    }
    return OpenInPlace(file, handle);
  }
  handle = fd;
  open_[fd].replacement = plan;
  return DosError::None;
}

DosError PosixDosFiles::OpenInPlace(const ReplacedFile& file, int& handle) {
  Replacement plan;
  plan.target = file.path;
  plan.in_place = true;
  int fd = -1;
  const DosError e = Refused(OpenHandle(
      plan.target, O_RDWR, OpenModeByte(kAccessReadWrite, kShareCompatibility),
      FileKinds::Regular, fd));
  if (e != DosError::None) return e;
  handle = fd;
  open_[fd].replacement = plan;
  return DosError::None;
}

DosError PosixDosFiles::WriteInPlace(int handle, std::string_view bytes) {
  // The old bytes that the new ones go over, and the old length.
  int64_t position = 0;
  DosError e = Seek(handle, 0, SeekFrom::End, position);
  if (e != DosError::None) return e;
  const int64_t old_size = position;
  std::string old(static_cast<std::size_t>(std::min<int64_t>(
                      old_size, static_cast<int64_t>(bytes.size()))),
                  '\0');
  std::size_t got = 0;
  e = Seek(handle, 0, SeekFrom::Start, position);
  if (e == DosError::None) e = Read(handle, old.data(), old.size(), got);
  if (e == DosError::None && got < old.size()) e = DosError::ReadFault;
  if (e == DosError::None) e = Seek(handle, 0, SeekFrom::Start, position);
  if (e != DosError::None) return e;
  e = WriteWhole(handle, bytes.data(), bytes.size());
  if (e == DosError::None) return e;
  // Put back as it was: the old bytes where the new ones went, and the old
  // length. The file keeps the blocks they had.
  if (Seek(handle, 0, SeekFrom::Start, position) == DosError::None &&
      WriteWhole(handle, old.data(), old.size()) == DosError::None) {
    Sys.ftruncate(handle, static_cast<off_t>(old_size));
  }
  return e;
}

DosError PosixDosFiles::CommitReplacement(int handle,
                                          std::string_view temp_name,
                                          std::string_view target) {
  Replacement plan;
  const auto known = open_.find(handle);
  if (known != open_.end() && known->second.replacement) {
    plan = *known->second.replacement;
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
  // The owner, group and permission bits first, so that the flush puts them
  // on the disk with the bytes. A file made ahead has them on the disk
  // already, unless the old file's have changed since.
  ReplacedAttributes given;
  DosError e = AttributesOf(plan.target, given);
  const bool flushed = plan.flushed && given == plan.given;
  if (e == DosError::None && !flushed) e = GiveAttributes(handle, given);
  if (e == DosError::None && !flushed) e = Flush(handle);
  std::string from = temp_name.empty() ? "" : ResolveName(temp_name);
  if (e == DosError::None && plan.unnamed) {
    e = LinkIn(handle, plan.target, from);
  }
  // The handle is closed before the rename, so that a failed close (a
  // network file system's last word on the bytes) keeps the old file; a
  // second descriptor of the same open file keeps the mark of a file in use
  // until its temporary name is gone.
  const int mark = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  const DosError closed = Close(handle);
  if (e == DosError::None) e = closed;
  if (e == DosError::None) e = Rename(from, plan.target);
  // A name this commit gave is taken away again.
  if (e != DosError::None && plan.unnamed && !from.empty()) {
    Sys.unlink(from.c_str());
  }
  if (mark >= 0) ::close(mark);
  if (e != DosError::None) return e;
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
