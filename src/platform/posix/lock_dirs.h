#pragma once
// DOS share modes in the lock directories that dosemu2 keeps under
// /tmp/dosemu2_<uid>/, beside the one-byte slot locks of share_emulation.h.
// The convention, and what it does not cover, is described before the code in
// lock_dirs.cpp.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform::posix {

/// What the name of a mark appends for each share-mode slot (index = slot, as
/// in platform/share_rules.h); the bare name marks the open itself.
inline constexpr std::array<std::string_view, 6> kMarkSuffixes = {
    ".compat", ".noncompat", ".denyR", ".denyW", ".R", ".W"};

/// One mark or mutex directory held by this process: the directory, kept
/// open under flock, and the LCK.. file in it, kept open under flock(LOCK_EX).
struct HeldDir {
  std::string dir;
  std::string lock_file;
  int dir_fd = -1;
  int lock_fd = -1;
};

/// Everything that one open holds in the lock directories. Moving it moves
/// the holding; destroying it releases what it holds, in the process that
/// claimed it only (a forked child leaves its parent's marks alone).
class LockDirClaim {
 public:
  LockDirClaim() = default;
  ~LockDirClaim();
  LockDirClaim(LockDirClaim&& other) noexcept;
  LockDirClaim& operator=(LockDirClaim&& other) noexcept;
  LockDirClaim(const LockDirClaim&) = delete;
  LockDirClaim& operator=(const LockDirClaim&) = delete;

  std::vector<HeldDir> held;
  pid_t owner = -1;
};

/// The lock directories' process-wide state, with its start values.
struct LockDirState {
  /// The base directory; empty for /tmp/dosemu2_<uid>. Only tests set it.
  std::string base;
  /// The working directory as the program last named it (see
  /// NoteDirectoryChange); empty or out of date: the kernel's getcwd().
  std::string current_dir;
  /// What each open DOS handle holds.
  std::map<int, LockDirClaim> by_handle;
  /// DefaultLockDirBase, once it has been made.
  std::string default_base;
};
extern LockDirState LockDirs;

/// "/tmp/dosemu2_<uid>" for the user this process runs as.
std::string DefaultLockDirBase();
/// The base in force: LockDirs.base, or the default.
std::string LockDirBase();
/// True when `base` is a directory (not a symlink) of this process's user:
/// a dosemu2 of this user runs, or has run. Otherwise nothing is created.
bool LockDirsInUse(const std::string& base);

/// `path` as an absolute path, taken from the working directory as the
/// program named it; "." and ".." are resolved by the text, symlinks kept.
std::string AbsoluteName(std::string_view path);
/// Remembers the working directory after a successful chdir to `next`, which
/// AbsoluteName gave before the chdir.
void NoteDirectoryChange(std::string next);
/// The name of a file in the lock directories: its absolute path with every
/// "/" replaced by "\".
std::string LockDirName(std::string_view absolute_path);

/// Checks and claims, under the file's mutex, the share mode of DOS byte
/// `mode` for a new open of `path`, by the DOS rule. AccessDenied when
/// another open refuses it, or when the mutex or a mark stays held for
/// kLockWaitMs (share_emulation.h), or when a mark cannot be made;
/// InvalidAccess for a sharing mode above 4. Without a base in use it claims
/// nothing and answers None.
DosError ClaimLockDirs(std::string_view path, uint8_t mode,
                       LockDirClaim& claim);
/// Releases every mark of `claim` (LCK.. file removed, mark removed when no
/// other holder is in it); does nothing in another process than its owner.
void ReleaseLockDirs(LockDirClaim& claim);

/// ClaimLockDirs for the open DOS handle `handle`, kept until
/// ReleaseHandleLockDirs.
DosError ClaimHandleLockDirs(int handle, std::string_view path, uint8_t mode);
/// Releases what `handle` holds; nothing when it holds nothing.
void ReleaseHandleLockDirs(int handle);

/// One LCK.. file met under a base.
struct LockFileSeen {
  std::string kind;   // "mark", "mutex" or "temp" (a claim under way)
  std::string name;   // the directory it is in, as named under the base
  pid_t pid = -1;     // the pid in its name, -1 when there is none
  bool live = false;  // its holder keeps it under flock
};
/// Every LCK.. file under `base`, and a "-" entry (pid -1) for each mark or
/// mutex directory without one.
std::vector<LockFileSeen> ListLockFiles(const std::string& base);
/// Removes every LCK.. file under `base` that no live holder keeps under
/// flock, then each directory it leaves empty; the number of files removed.
int CollectStaleLockFiles(const std::string& base);

}  // namespace platform::posix
