#pragma once
// The DOS file services on Linux: one open() per DOS handle, names matched
// without regard to case, DOS error numbers from one errno table.

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/posix/lock_dirs.h"
#include "platform/posix/share_emulation.h"

namespace platform::posix {

/// The host name for a DOS name: "\" becomes "/", and the last component is
/// matched against its directory without regard to case, the exact spelling
/// first. A name with no match comes back as written.
std::string ResolveName(std::string_view dos_name);

/// ResolveName, or the error of a search of the directory that failed (a
/// failed opendir, fstat or getdents), so no second spelling is made.
DosError ResolveExistingName(std::string_view dos_name, std::string& path);

/// True when `path` names a file with the read-only attribute: no write
/// permission bits at all. Such a file refuses writers, root included.
bool HasReadOnlyAttribute(const std::string& path);
/// The same for a file whose stat is at hand.
bool HasReadOnlyAttribute(const struct stat& st);

/// Writes `count` bytes at the file position of `fd`, through short writes;
/// `put` says how many went. On a failure errno tells why (ENOSPC for a
/// write that took nothing).
bool WriteAll(int fd, const char* bytes, std::size_t count, std::size_t& put);
/// The answer of a write that stopped after `put` bytes: its errno, or a
/// short write once some went.
DosError FailedWrite(std::size_t put);

/// The kinds of file that an open accepts besides directories, which DOS
/// never opens.
enum class FileKinds { Regular, RegularOrDevice };

/// The owner, group and permission bits that a replacement takes over from
/// the file it replaces; `old_file` false where there is none.
struct ReplacedAttributes {
  bool old_file = false;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool operator==(const ReplacedAttributes&) const = default;
};

class PosixDosFiles : public DosFiles {
 public:
  PosixDosFiles() = default;
  PosixDosFiles(const PosixDosFiles&) = delete;
  PosixDosFiles& operator=(const PosixDosFiles&) = delete;
  uint8_t VersionMajor() override;
  DosError Open(std::string_view name, uint8_t mode, int& handle) override;
  DosError Create(std::string_view name, int& handle) override;
  DosError Read(int handle, void* buffer, std::size_t count,
                std::size_t& got) override;
  DosError Write(int handle, const void* buffer, std::size_t count,
                 std::size_t& put) override;
  DosError Seek(int handle, int64_t offset, SeekFrom from,
                int64_t& position) override;
  DosError Close(int handle) override;
  DosError LockRegion(int handle, LockOp op, uint32_t offset,
                      uint32_t length) override;
  DosError FindFirst(std::string_view name, uint8_t attr_mask) override;
  DosError OpenForAppend(std::string_view name, uint8_t mode,
                         int& handle) override;
  /// Under the flock guard from the read of the tail to the write, so no
  /// other node of ours (or dosemu2's) appends or cuts in between; the mark's
  /// bytes are written over in place and put back in place on a failure.
  DosError CutAndAppend(int handle, std::string_view bytes, char mark,
                        std::size_t window) override;
  DosError Delete(std::string_view name) override;
  DosError CreateReplacement(std::string_view target, std::string& temp_name,
                             int& handle) override;
  DosError CommitReplacement(int handle, std::string_view temp_name,
                             std::string_view target) override;
  DosError CreateReplacementWith(std::string_view target,
                                 std::string_view bytes, NewFile how,
                                 std::string& temp_name, int& handle) override;
  DosError FullName(std::string_view name, std::string& full) override;
  DosError Commit(int handle) override;
  bool SelectDrive(char letter) override;
  DosError ChangeDir(std::string_view path) override;
  DosError ExtendedError() override;

 private:
  /// Keeps the cause of a failed open for ExtendedError and gives the
  /// answer of 3Dh: a sharing conflict is access denied.
  DosError Refused(DosError cause);

  DosError extended_ = DosError::None;

  /// The working directory as the program named it at its last ChangeDir,
  /// so that files are named in the lock directories by the path the sysop
  /// gave, symlinks and all; empty before the first.
  std::string named_dir_;

  /// Opens `path` with the open(2) `flags` as a DOS handle in the sharing
  /// mode of the DOS `mode` byte, never blocking, and keeps its OpenFile. A
  /// directory, or a file of another kind than `kinds` (a FIFO, a device),
  /// is refused with file not found; an open that the share modes of other
  /// opens refuse with SharingViolation.
  DosError OpenHandle(const std::string& path, int flags, uint8_t mode,
                      FileKinds kinds, int& handle);

  /// How a replacement made by CreateReplacement is put in place.
  struct Replacement {
    std::string target;  // the host path of the file to replace, links followed
    bool unnamed = false;      // an O_TMPFILE file, linked in at the commit
    bool in_place = false;     // the target itself, written over
    bool flushed = false;      // made ahead and flushed, nothing written since
    ReplacedAttributes given;  // a file made ahead was given
  };

  /// The file a replacement replaces, and whether an unnamed new file can
  /// take its place (no other hard link).
  struct ReplacedFile {
    std::string path;  // links followed
    bool exists = false;
    bool unnamed_possible = false;
  };
  /// Finds the file that `target` names; AccessDenied for one with the
  /// read-only attribute or no file at all.
  DosError FindReplaced(std::string_view target, ReplacedFile& file);
  /// Opens the new file beside `file`, or `file` itself to be written over.
  DosError OpenReplacement(const ReplacedFile& file, std::string& temp_name,
                           int& handle);
  /// Opens `file` itself to be written over.
  DosError OpenInPlace(const ReplacedFile& file, int& handle);
  /// Makes the new file for `file` ahead of its commit (NewFile::Ahead).
  DosError MakeAhead(const ReplacedFile& file, std::string_view bytes,
                     int& handle);
  /// Writes `bytes` over the start of the file `handle` written in place;
  /// when that fails, the old bytes are put back, and the file keeps its
  /// old length.
  DosError WriteInPlace(int handle, std::string_view bytes);

  /// What the host keeps of one open DOS handle, until it is closed. For a
  /// handle that Open, OpenForAppend or Create made, what does not change
  /// while it is open, so that its transfers do not ask again: the open(2)
  /// flags it was made with, and its file system's guard (asked at its first
  /// use).
  struct OpenFile {
    int flags = -1;  // -1: not kept, asked at each use
    GuardKind guard = GuardKind::Unknown;
    /// The new file of a replacement, or the target written in place.
    std::optional<Replacement> replacement;
    /// Its share mode in dosemu2's lock directories.
    LockDirClaim lock_dirs;
  };
  std::map<int, OpenFile> open_;  // by handle

  /// The guard kind of `handle`'s file system: asked once for a handle with
  /// facts, and at every call for any other.
  GuardKind GuardOf(int handle);
  /// The access of `handle`: from its facts, else asked.
  OpenAccess AccessOfHandle(int handle);
  /// Keeps the facts of the new handle `handle`, opened with `flags`.
  void NoteHandle(int handle, int flags);
};

}  // namespace platform::posix
