#pragma once
// DOS share modes in the lock directories that dosemu2 keeps under
// /tmp/dosemu2_<uid>/, beside the one-byte slot locks of share_emulation.h.
// The convention, and what it does not cover, is described before the code in
// lock_dirs.cpp.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform::posix {

/// What the name of a mark appends for each share-mode slot (index = slot, as
/// in platform/share_rules.h); the bare name marks the open itself.
inline constexpr std::array<std::string_view, 6> kMarkSuffixes = {
    ".compat", ".noncompat", ".denyR", ".denyW", ".R", ".W"};

/// A descriptor shared by the marks that were made below it.
struct SharedFd {
  explicit SharedFd(int fd) : fd(fd) {}
  ~SharedFd();
  SharedFd(const SharedFd&) = delete;
  SharedFd& operator=(const SharedFd&) = delete;
  const int fd;
};

/// One mark or mutex directory held by this process: the directory, kept
/// open under flock, and the LCK.. file in it, kept open under flock(LOCK_EX).
/// Every name is taken below a directory held open (`tree`, `parent`), which
/// was checked to be this user's own and nobody else's to write.
struct HeldDir {
  std::shared_ptr<SharedFd> tree;    // where the temporary directories go
  std::shared_ptr<SharedFd> parent;  // dosemu2_sh or dosemu2_ex in it
  std::string parent_name;           // "dosemu2_sh" or "dosemu2_ex"
  std::string name;                  // the mark's name in `parent`
  std::string lock_leaf;             // the LCK.. file's name in the mark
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
  /// The tree of today's dosemu2; empty for <tmp>/dosemu2_<uid>. When a test
  /// sets it and not `tmp`, no other tree is looked at.
  std::string base;
  /// Where dosemu2 keeps its trees: empty for LockDirsTmp. The setuid tree
  /// <tmp>/dosemu2_<uid>_<suid> and the 2.0pre9-1/-2 directories
  /// <tmp>/dosemu2_sh and <tmp>/dosemu2_ex are found there.
  std::string tmp;
  /// The uid of the user that a setuid dosemu2 runs as; -1: the user
  /// "dosemu2" of the user database, looked up once (-2 when there is none).
  long suid = -1;
  /// DefaultLockDirBase, once it has been made.
  std::string default_base;
};
extern LockDirState LockDirs;
/// The `tmp` of a LockDirState that names none: "/tmp". Outside the state,
/// so that `LockDirs = {}` keeps it; the unit tests give each test its own.
extern std::string LockDirsTmp;

/// "<tmp>/dosemu2_<uid>" for the user this process runs as.
std::string DefaultLockDirBase();
/// The base in force: LockDirs.base, or the default.
std::string LockDirBase();
/// The directory in force where dosemu2's trees are ("/tmp"); empty when a
/// test named only a base.
std::string LockDirTmp();
/// True when `base` is a directory (not a symlink) of this process's user
/// that no one else may write: a dosemu2 of this user runs, or has run.
/// Otherwise nothing is created or looked at there.
bool LockDirsInUse(const std::string& base);

/// The name that dosemu2 gives the file `path`: its directory as realpath()
/// resolves it (dosemu2 resolves its drive roots so), then the file's name;
/// AbsoluteName when the directory cannot be resolved.
std::string DosemuName(std::string_view path);
/// True when a live process holds a flock on the file `st` describes, as
/// /proc/locks tells (the way to see a mark that may not be opened).
bool FlockHeldOn(const struct stat& st);

/// `path` as an absolute path, taken from the working directory as the
/// program named it, `named_dir` (empty, or no longer the directory the
/// process is in: the kernel's getcwd()); "." and ".." are resolved by the
/// text, symlinks kept.
std::string AbsoluteName(std::string_view path,
                         std::string_view named_dir = {});
/// The name of a file in the lock directories: its absolute path with every
/// "/" replaced by "\".
std::string LockDirName(std::string_view absolute_path);

/// Checks and claims, under the file's mutex, the share mode of DOS byte
/// `mode` for a new open of `path`, by the DOS rule, in every tree in use:
/// today's (<tmp>/dosemu2_<uid>), 2.0pre9-1/-2's (<tmp> itself), and, by
/// looking only, a setuid dosemu2's (<tmp>/dosemu2_<uid>_<suid>), whose
/// marks may not be made by another program. AccessDenied when another open
/// refuses it, or when the mutex or a mark stays held for kLockWaitMs
/// (share_emulation.h), or when a mark cannot be made; InvalidAccess for a
/// sharing mode above 4. Without a tree in use, or for a name too long for
/// dosemu2 to name a mark by (it opens no such file), it claims nothing and
/// answers None.
DosError ClaimLockDirs(std::string_view path, uint8_t mode,
                       LockDirClaim& claim);
/// Releases every mark of `claim` (LCK.. file removed, mark removed when no
/// other holder is in it); does nothing in another process than its owner.
void ReleaseLockDirs(LockDirClaim& claim);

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
