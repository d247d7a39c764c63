#pragma once
// The DOS file and directory services (INT 21h) that the runtime is built on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

/// Attribute bits of a directory entry, as find-first takes them in its mask.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

/// Origin of a seek (INT 21h 42h, AL).
enum class SeekFrom { Start = 0, Current = 1, End = 2 };

/// What a region-lock call does (INT 21h 5Ch, AL).
enum class LockOp : uint8_t { Lock = 0, Unlock = 1 };

/// How CreateReplacementWith makes the new file.
enum class NewFile : uint8_t {
  /// Any way the host can: beside the target, or the target written over.
  AnyWay,
  /// Ahead of its commit, where no one sees it until then: given the
  /// target's owner, group and permission bits and put on the disk with its
  /// bytes at once, so that the commit has nothing left to flush while the
  /// target's stay the same. Nothing more is written through its handle.
  /// InvalidFunction, and nothing made, where the host cannot make it so.
  Ahead,
};

/// One method per DOS service. Names ignore case; the exact spelling is tried
/// first. Every method answers with a DOS error number and never ends the run
/// itself.
class DosFiles {
 public:
  virtual ~DosFiles() = default;

  /// 30h: the major DOS version number (0 for DOS 1).
  virtual uint8_t VersionMajor() = 0;

  /// 3Dh: opens an existing file with a DOS access-and-sharing byte.
  virtual DosError Open(std::string_view name, uint8_t mode, int& handle) = 0;
  /// 3Ch: creates a file with ordinary attributes, or empties an existing one.
  virtual DosError Create(std::string_view name, int& handle) = 0;
  /// 3Fh: reads up to `count` bytes at the file position; `got` says how many
  /// came.
  virtual DosError Read(int handle, void* buffer, std::size_t count,
                        std::size_t& got) = 0;
  /// 40h: writes `count` bytes at the file position; `put` says how many went.
  /// A count of 0 cuts the file at the file position, as DOS does.
  virtual DosError Write(int handle, const void* buffer, std::size_t count,
                         std::size_t& put) = 0;
  /// Write, where fewer than `count` bytes going is an error too: ShortWrite.
  DosError WriteWhole(int handle, const void* buffer, std::size_t count) {
    std::size_t put = 0;
    const DosError e = Write(handle, buffer, count, put);
    if (e == DosError::None && put < count) return DosError::ShortWrite;
    return e;
  }
  /// 42h: moves the file position; DOS reads the offset as 32 bits.
  virtual DosError Seek(int handle, int64_t offset, SeekFrom from,
                        int64_t& position) = 0;
  /// 3Eh: closes the handle (and flushes what the host still holds).
  virtual DosError Close(int handle) = 0;
  /// 5Ch: locks or unlocks `length` bytes at `offset`; InvalidFunction for
  /// an op that is neither.
  virtual DosError LockRegion(int handle, LockOp op, uint32_t offset,
                              uint32_t length) = 0;

  /// 4Eh: searches the current directory for `name`; the answer is the find
  /// status.
  virtual DosError FindFirst(std::string_view name, uint8_t attr_mask) = 0;

  /// 3Dh for appending: opens an existing file with a DOS access-and-sharing
  /// byte; every write then lands at the file's end, whatever the file
  /// position.
  virtual DosError OpenForAppend(std::string_view name, uint8_t mode,
                                 int& handle) = 0;
  /// Adds `bytes` at the end of the file that OpenForAppend opened as
  /// `handle`, after cutting the file at the first `mark` among its last
  /// `window` bytes: one step that no other node's append or cut comes
  /// between; then puts them on the disk. A device has no end and nothing is
  /// cut. On any failure (fewer bytes than all: ShortWrite) the file is left
  /// as it was, cut bytes and all, unless another node's bytes already
  /// follow. The default does it with the services above, as separate steps.
  virtual DosError CutAndAppend(int handle, std::string_view bytes, char mark,
                                std::size_t window);
  /// 41h: deletes the file.
  virtual DosError Delete(std::string_view name) = 0;

  /// The first half of replacing a file whole: creates a new, empty file
  /// with ordinary attributes beside `target` (beside the file a link names),
  /// to be written through `handle` and then put in its place by
  /// CommitReplacement; `temp_name` names it, and is empty while the new file
  /// has no name yet (the host links it in at the commit). A target that
  /// others know by more than one name, or whose directory takes no new file,
  /// is written in place through `handle` instead (not in one step); then
  /// `temp_name` is empty too. AccessDenied when `target` has the read-only
  /// attribute or is not a file; a failed search of the directory for the
  /// target's spelling is its error, and nothing is created.
  virtual DosError CreateReplacement(std::string_view target,
                                     std::string& temp_name, int& handle) = 0;
  /// CreateReplacement for new contents known whole: `bytes` are written
  /// through `handle` too (fewer of them: ShortWrite), the new file made the
  /// way `how` says. By default a file is never made ahead.
  virtual DosError CreateReplacementWith(std::string_view target,
                                         std::string_view bytes, NewFile how,
                                         std::string& temp_name, int& handle) {
    if (how == NewFile::Ahead) return DosError::InvalidFunction;
    const DosError e = CreateReplacement(target, temp_name, handle);
    if (e != DosError::None) return e;
    return WriteWhole(handle, bytes.data(), bytes.size());
  }
  /// The second half: puts what was written through `handle` on the disk,
  /// gives the file the owner, group and permission bits of `target` (when
  /// there is one, as far as the process may), closes `handle` and puts the
  /// new file in the place of `target` in one step, so `target` is always
  /// either the old file or the new one, and puts that change of the
  /// directory on the disk too. A `target` in any case keeps its spelling.
  /// `handle` is closed whatever the answer; on a failure before the new
  /// file takes the place, `target` is as it was and `temp_name` remains.
  virtual DosError CommitReplacement(int handle, std::string_view temp_name,
                                     std::string_view target) = 0;
  /// 60h: the full name of `name`: from the root, through the directories
  /// as they are, the last component in the spelling its directory has (the
  /// exact one first, as every service takes names). Two names of one file
  /// in one directory have the same full name. By default there is none:
  /// InvalidFunction.
  virtual DosError FullName(std::string_view name, std::string& full) {
    static_cast<void>(name);
    full.clear();
    return DosError::InvalidFunction;
  }
  /// 68h: puts the data written through `handle` on the disk: the bytes and
  /// the file's size, not its times.
  virtual DosError Commit(int handle) = 0;

  /// 0Eh then 19h: selects drive `letter` (A-Z) and tells whether it became
  /// current.
  virtual bool SelectDrive(char letter) = 0;
  /// 3Bh: changes the current directory; "\" and "/" both separate directories.
  virtual DosError ChangeDir(std::string_view path) = 0;
  /// 59h: the cause of the last open (3Dh, or for appending) that failed:
  /// SharingViolation when another open's share mode or a lock that another
  /// holds refused it (3Dh itself answers AccessDenied then), else its answer.
  virtual DosError ExtendedError() = 0;
};

}  // namespace platform
