// DOS share modes in dosemu2's lock directories.
//
// dosemu2 keeps the share modes of its DOS opens not as locks on the file but
// as directories on the local disk, one tree per user:
//   <base>                     /tmp/dosemu2_<uid>
//   <base>/dosemu2_sh/<mark>/  a share-mode mark of some open of a file
//   <base>/dosemu2_ex/<name>/  the mutex of the opens of a file
// A file's <name> is its absolute host path with every "/" as "\". A mark is
// the name plus the slot it stands for (kMarkSuffixes: ".compat",
// ".noncompat", ".denyR", ".denyW", ".R", ".W"), or the bare name, which marks
// that the file is open at all.
//
// Holding a mark or the mutex. The holder makes a temporary directory
// <base>/<mark>.XXXXXX with a file LCK..<pid>_XXXXXX in it that it keeps open
// under flock(LOCK_EX). It renames the directory to the mark's path, or, when
// the mark exists already with other holders' files in it, renames only its
// file into the mark. Then it opens the mark directory and takes flock on it:
// LOCK_SH for a mark, LOCK_EX for the mutex. So a held mark is never empty and
// can never be removed under its holders. Releasing: the LCK.. file is
// unlinked and closed, the mark removed with rmdir (which fails while another
// holder's file is in it), the directory closed.
//
// Is a slot held? Taking flock(LOCK_EX | LOCK_NB) on its mark fails. A killed
// holder's flocks go with its descriptors, so it holds nothing any more; only
// its LCK.. files stay. One that flock(LOCK_SH | LOCK_NB) can take has no
// live holder, and the stale-file collection removes it.
//
// An open: the mutex; the slots checked and claimed by the DOS rule (PlanFor
// in platform/share_rules.h, the same rule as the slot locks on the file); the
// "open" mark; the mutex released. Compatibility is refused when noncompat is
// held, and claims compat and R and W for its access; a sharing mode is
// refused when compat is held, or a slot that denies its access, or an access
// that it denies, and claims noncompat, R and W, and denyR and denyW. Closing
// the handle releases every mark.
//
// How this program takes part.
//   - Only when <base> exists as a directory of this user: otherwise no
//     dosemu2 of the user runs, and nothing is created or checked. A base that
//     is a symlink, or another user's, is ignored too: anyone may create
//     names in /tmp, and nothing is made through a path someone else chose.
//   - Every wait is bounded: the mutex and each mark are tried without
//     blocking, again every few milliseconds, for kLockWaitMs. The mutex
//     is held for a few system calls and a mark is held exclusively only for
//     a check, so a longer wait means a holder that has stopped; the open is
//     then refused with access denied, as a conflict would be.
//   - A mark that cannot be made (a full disk, a damaged tree) refuses the
//     open too: an open that dosemu2 cannot see is not made.
//   - The name is the path as the program named it: the working directory as
//     given to the last change of directory, then the name of the file as
//     found on disk. dosemu2 names a file by its drive's root as configured
//     and the components below it, so a symlink in one of the two paths and
//     not in the other gives two names for one file, which see nothing of
//     each other.
//
// Known gaps.
//   - flock on a local directory reaches the processes of one machine, and
//     the tree is one user's: a dosemu2 of another user, or on another
//     machine, is not seen. A setuid dosemu2 keeps its tree in
//     /tmp/dosemu2_<uid>_<suid>, which is not looked at.
//   - A compatibility read-only open of a read-only file counts as deny write
//     in the slot locks and as compatibility here, as dosemu2 counts it.

#include "platform/posix/lock_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/posix/share_emulation.h"
#include "platform/share_rules.h"

namespace platform::posix {

LockDirState LockDirs;

namespace {

constexpr std::string_view kMarks = "dosemu2_sh";
constexpr std::string_view kMutexes = "dosemu2_ex";
constexpr std::string_view kLockPrefix = "LCK..";

// How often a claim starts again when the mark it joins goes away under it.
constexpr int kJoinTries = 20;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string KernelCwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : "/";
}

// The working directory as the program named it, while it still names the
// directory the process is in.
std::string CurrentDir() {
  if (!LockDirs.current_dir.empty() && SameFile(LockDirs.current_dir, ".")) {
    return LockDirs.current_dir;
  }
  return KernelCwd();
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void Release(HeldDir& held) {
  if (!held.lock_file.empty()) unlink(held.lock_file.c_str());
  CloseQuietly(held.lock_fd);
  if (!held.dir.empty()) rmdir(held.dir.c_str());
  CloseQuietly(held.dir_fd);
  held = {};
}

std::string LeafOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Takes the mark or mutex directory `dir` with flock `op` (LOCK_SH or
// LOCK_EX) for the process `pid` (this one), through a temporary directory
// <base>/<stem>.XXXXXX; false when it cannot, with nothing of it left behind.
bool TakeDir(const std::string& base, const std::string& dir,
             const std::string& stem, int op, pid_t pid, HeldDir& held) {
  held = {};
  for (int tries = 0; tries < kJoinTries; ++tries) {
    std::string temp = base + "/" + stem + ".XXXXXX";
    if (mkdtemp(temp.data()) == nullptr) return false;
    std::string lock =
        temp + "/" + std::string(kLockPrefix) + std::to_string(pid) + "_XXXXXX";
    held.lock_fd = mkostemp(lock.data(), O_CLOEXEC);
    // The file is new and no one else's: the flock is granted at once.
    if (held.lock_fd < 0 || flock(held.lock_fd, LOCK_EX | LOCK_NB) != 0) {
      if (held.lock_fd >= 0) unlink(lock.c_str());
      CloseQuietly(held.lock_fd);
      rmdir(temp.c_str());
      return false;
    }
    const std::string joined = dir + "/" + LeafOf(lock);
    if (rename(temp.c_str(), dir.c_str()) == 0) {
      held.lock_file = joined;
    } else if ((errno == ENOTEMPTY || errno == EEXIST) &&
               rename(lock.c_str(), joined.c_str()) == 0) {
      held.lock_file = joined;
      rmdir(temp.c_str());
    } else {
      // The mark went away between the two renames (its last holder left):
      // start again. Anything else ends the claim.
      const bool again = errno == ENOENT;
      unlink(lock.c_str());
      CloseQuietly(held.lock_fd);
      rmdir(temp.c_str());
      if (again) continue;
      return false;
    }
    held.dir = dir;
    // Our file is in the mark, so the directory cannot go away meanwhile.
    held.dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held.dir_fd >= 0 &&
        TakeWithinLockWait([&] { return flock(held.dir_fd, op | LOCK_NB); })) {
      return true;
    }
    Release(held);
    return false;
  }
  return false;
}

// True when another open holds the mark `dir`: its exclusive flock cannot be
// taken. A mark that cannot be looked at counts as held.
bool MarkHeld(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!held) flock(fd, LOCK_UN);
  close(fd);
  return held;
}

bool MakeDir(const std::string& path) {
  return mkdir(path.c_str(), 0700) == 0 ||
         (errno == EEXIST && IsDirectory(path));
}

// Calls `visit(name)` for each entry of `dir` but "." and "..".
template <typename Visit>
void ForEachName(const std::string& dir, Visit visit) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(d)) {
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    names.emplace_back(entry->d_name);
  }
  closedir(d);
  for (const std::string& name : names) visit(name);
}

bool IsLockFileName(std::string_view name) {
  return name.substr(0, kLockPrefix.size()) == kLockPrefix;
}

pid_t PidOf(std::string_view lock_name) {
  const std::string digits(lock_name.substr(kLockPrefix.size()));
  char* end = nullptr;
  const long pid = std::strtol(digits.c_str(), &end, 10);
  return end != digits.c_str() && *end == '_' ? static_cast<pid_t>(pid) : -1;
}

// True when a live holder keeps `path` under flock.
bool LockFileLive(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool live = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return live;
}

// The directories under `base` that may hold LCK.. files, with their kind.
template <typename Visit>
void ForEachLockDir(const std::string& base, Visit visit) {
  const std::pair<std::string_view, const char*> kTrees[] = {
      {kMarks, "mark"}, {kMutexes, "mutex"}};
  for (const auto& tree : kTrees) {
    const std::string parent = base + "/" + std::string(tree.first);
    ForEachName(parent, [&](const std::string& name) {
      visit(tree.second, name, parent + "/" + name);
    });
  }
  // Claims under way, or cut short by a kill, in their temporary directories.
  ForEachName(base, [&](const std::string& name) {
    if (name == kMarks || name == kMutexes) return;
    const std::string path = base + "/" + name;
    if (IsDirectory(path)) visit("temp", name, path);
  });
}

}  // namespace

LockDirClaim::~LockDirClaim() { ReleaseLockDirs(*this); }

LockDirClaim::LockDirClaim(LockDirClaim&& other) noexcept
    : held(std::move(other.held)), owner(other.owner) {
  other.held.clear();
}

LockDirClaim& LockDirClaim::operator=(LockDirClaim&& other) noexcept {
  if (this != &other) {
    ReleaseLockDirs(*this);
    held = std::move(other.held);
    owner = other.owner;
    other.held.clear();
  }
  return *this;
}

std::string DefaultLockDirBase() {
  // The program never changes its user, so the name is made once.
  if (LockDirs.default_base.empty()) {
    LockDirs.default_base = "/tmp/dosemu2_" + std::to_string(getuid());
  }
  return LockDirs.default_base;
}

std::string LockDirBase() {
  return LockDirs.base.empty() ? DefaultLockDirBase() : LockDirs.base;
}

bool LockDirsInUse(const std::string& base) {
  struct stat st;
  return lstat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == geteuid();
}

std::string AbsoluteName(std::string_view path) {
  std::string joined(path);
  if (joined.empty() || joined[0] != '/') joined = CurrentDir() + "/" + joined;
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string absolute;
  for (std::string_view part : parts) {
    absolute += '/';
    absolute += part;
  }
  return absolute.empty() ? "/" : absolute;
}

void NoteDirectoryChange(std::string next) {
  LockDirs.current_dir = std::move(next);
}

std::string LockDirName(std::string_view absolute_path) {
  std::string name(absolute_path);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

DosError ClaimLockDirs(std::string_view path, uint8_t mode,
                       LockDirClaim& claim) {
  ReleaseLockDirs(claim);
  if (AccessOf(mode) > kAccessReadWrite || SharingOf(mode) > kShareDenyNone) {
    return DosError::InvalidAccess;
  }
  const std::string base = LockDirBase();
  if (!LockDirsInUse(base)) return DosError::None;

  const std::string name = LockDirName(AbsoluteName(path));
  const std::string marks = base + "/" + std::string(kMarks);
  const std::string mutexes = base + "/" + std::string(kMutexes);
  if (!MakeDir(marks) || !MakeDir(mutexes)) return DosError::AccessDenied;

  // The mutex keeps every other open of the file out between the check and
  // the claim.
  const pid_t pid = getpid();
  HeldDir mutex;
  if (!TakeDir(base, mutexes + "/" + name, name, LOCK_EX, pid, mutex)) {
    return DosError::AccessDenied;
  }
  claim.owner = pid;
  const SlotPlan plan = PlanFor(OpenKind(mode));
  DosError result = DosError::None;
  for (std::size_t slot = 0; slot < kMarkSuffixes.size(); ++slot) {
    if ((plan.refused_by & (1u << slot)) == 0) continue;
    if (MarkHeld(marks + "/" + name + std::string(kMarkSuffixes[slot]))) {
      result = DosError::AccessDenied;
      break;
    }
  }
  // The slots of this open, then the mark of the open itself.
  for (std::size_t slot = 0;
       result == DosError::None && slot <= kMarkSuffixes.size(); ++slot) {
    const bool is_open_mark = slot == kMarkSuffixes.size();
    if (!is_open_mark && (plan.holds & (1u << slot)) == 0) continue;
    const std::string mark =
        name + (is_open_mark ? "" : std::string(kMarkSuffixes[slot]));
    HeldDir held;
    if (!TakeDir(base, marks + "/" + mark, mark, LOCK_SH, pid, held)) {
      result = DosError::AccessDenied;
      break;
    }
    claim.held.push_back(std::move(held));
  }
  Release(mutex);
  if (result != DosError::None) ReleaseLockDirs(claim);
  return result;
}

void ReleaseLockDirs(LockDirClaim& claim) {
  // A claim that holds nothing has nothing to release in any process.
  if (!claim.held.empty() && claim.owner == getpid()) {
    // The open mark first: it goes before the slots that it stands on.
    for (auto held = claim.held.rbegin(); held != claim.held.rend(); ++held) {
      Release(*held);
    }
  }
  claim.held.clear();
  claim.owner = -1;
}

DosError ClaimHandleLockDirs(int handle, std::string_view path, uint8_t mode) {
  LockDirClaim claim;
  const DosError result = ClaimLockDirs(path, mode, claim);
  if (result == DosError::None && !claim.held.empty()) {
    LockDirs.by_handle[handle] = std::move(claim);
  }
  return result;
}

void ReleaseHandleLockDirs(int handle) { LockDirs.by_handle.erase(handle); }

std::vector<LockFileSeen> ListLockFiles(const std::string& base) {
  std::vector<LockFileSeen> seen;
  ForEachLockDir(base, [&](const char* kind, const std::string& name,
                           const std::string& dir) {
    bool any = false;
    ForEachName(dir, [&](const std::string& entry) {
      if (!IsLockFileName(entry)) return;
      any = true;
      seen.push_back(
          {kind, name, PidOf(entry), LockFileLive(dir + "/" + entry)});
    });
    if (!any) seen.push_back({kind, name, -1, false});
  });
  return seen;
}

int CollectStaleLockFiles(const std::string& base) {
  int removed = 0;
  ForEachLockDir(base, [&](std::string_view kind, const std::string&,
                           const std::string& dir) {
    bool any_stale = false;
    ForEachName(dir, [&](const std::string& entry) {
      const std::string path = dir + "/" + entry;
      if (!IsLockFileName(entry) || LockFileLive(path)) return;
      if (unlink(path.c_str()) == 0) ++removed;
      any_stale = true;
    });
    // A mark or mutex left empty has no holder; a temporary directory only
    // goes when the claim that made it is known to be dead, since a live one
    // is empty for a moment before its LCK.. file is made.
    if (any_stale || kind != "temp") rmdir(dir.c_str());
  });
  return removed;
}

}  // namespace platform::posix
