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
// The trees. Each dosemu2 since June 2023 keeps them so; they differ only in
// where <base> is:
//   - today's dosemu2, not setuid: /tmp/dosemu2_<uid>, the user's own;
//   - 2.0pre9-1 and 2.0pre9-2: /tmp itself (/tmp/dosemu2_sh, /tmp/dosemu2_ex,
//     one set for all users: usable by whoever made it first);
//   - today's dosemu2 installed setuid to the user "dosemu2" (make install,
//     the packages): /tmp/dosemu2_<uid>_<suid>, the user's, but dosemu2_sh/
//     and dosemu2_ex/ and every mark in them are dosemu2's own (0755, 0770),
//     so another program of the user can list the marks and lstat them but
//     can neither open nor add one.
// A program that is not dosemu2 takes part in the first two fully, and in the
// setuid tree by looking only: a mark there counts as held when /proc/locks
// shows a flock on its inode (a holder keeps one while it lives). Its own
// opens cannot be made seen there, and it cannot keep a node from renaming
// the file it has open; the record locks still hold (share_emulation.cpp).
//
// How this program takes part.
//   - In today's tree only when <base> exists as a directory of this user:
//     otherwise no dosemu2 of the user runs, and nothing is created or
//     checked. In /tmp itself (2.0pre9-1/-2) always, as those nodes do, when
//     /tmp is sticky; dosemu2_sh and dosemu2_ex there only when they are this
//     user's or missing (then it makes them).
//   - Nothing is made through a path someone else chose. A tree, dosemu2_sh,
//     dosemu2_ex and each mark are opened with O_NOFOLLOW | O_DIRECTORY and
//     checked by fstat (the owner, and no write bit for group or others;
//     /tmp sticky); every name below is then taken relative to a descriptor
//     so checked (openat, mkdirat, renameat, unlinkat), so a symlink or a
//     directory that another user plants is never entered. A tree that fails
//     the check is left alone, as if it were not there.
//   - A parent (dosemu2_sh, dosemu2_ex) that its last holder removes between
//     our mkdir and our rename into it is made again, kJoinTries at most, as
//     dosemu2 does.
//   - A file whose name is too long for a mark (a component of NAME_MAX
//     bytes) is opened by no dosemu2 node (dosemu2 refuses its own open of
//     it), so nothing is claimed for it.
//   - Every wait is bounded: the mutex and each mark are tried without
//     blocking, again every few milliseconds, for kLockWaitMs. The mutex
//     is held for a few system calls and a mark is held exclusively only for
//     a check, so a longer wait means a holder that has stopped; the open is
//     then refused with access denied, as a conflict would be.
//   - A mark that cannot be made (a full disk, a damaged tree) refuses the
//     open too: an open that dosemu2 cannot see is not made.
//   - The name is the file's directory as realpath() resolves it, then the
//     file's name as found on disk. dosemu2 takes each drive root through
//     realpath() and the components below it as they are on disk, so the two
//     names differ only where a symlink lies below a drive's root.
//
// Known gaps.
//   - flock on a local directory reaches the processes of one machine, and
//     the tree is one user's: a dosemu2 of another user, or on another
//     machine, is not seen.
//   - Beside a setuid dosemu2 the door's opens are not seen (see above), and
//     a node's claim made between the door's look and its open is not seen.
//   - A compatibility read-only open of a read-only file counts as deny write
//     in the slot locks and as compatibility here, as dosemu2 counts it.

#include "platform/posix/lock_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/posix/file_modes.h"
#include "platform/posix/paths.h"
#include "platform/posix/share_emulation.h"
#include "platform/posix/syscalls.h"
#include "platform/share_rules.h"

namespace platform::posix {

LockDirState LockDirs;
std::string LockDirsTmp = "/tmp";

SharedFd::~SharedFd() {
  if (fd >= 0) Sys.close(fd);
}

namespace {

constexpr std::string_view kMarks = "dosemu2_sh";
constexpr std::string_view kMutexes = "dosemu2_ex";
constexpr std::string_view kLockPrefix = "LCK..";

// How often a claim starts again when the mark it joins, or the parent it
// renames into, goes away under it.
constexpr int kJoinTries = 20;
// The longest suffix of a temporary directory: ".noncompat" and ".XXXXXX".
constexpr std::size_t kLongestSuffix = 10 + 7;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return Sys.stat(a.c_str(), &sa) == 0 && Sys.stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string KernelCwd() {
  char buffer[PATH_MAX];
  return Sys.getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer)
                                                      : "/";
}

// The working directory as the program named it, while it still names the
// directory the process is in.
std::string CurrentDir(std::string_view named_dir) {
  const std::string named(named_dir);
  if (!named.empty() && SameFile(named, ".")) return named;
  return KernelCwd();
}

void CloseQuietly(int& fd) {
  if (fd >= 0) Sys.close(fd);
  fd = -1;
}

bool OnlyOwnerWrites(const struct stat& st) {
  return OnlyOwnerMayWrite(st.st_mode);
}

// The directory `name` below `dir` (AT_FDCWD: a path), never through a
// symlink, when `fits` accepts what fstat says of it; -1 otherwise (errno
// ENOENT when it is missing, EPERM when it is someone else's).
template <typename Fits>
int OpenCheckedDir(int dir, const std::string& name, Fits fits) {
  const int fd = Sys.openat(dir, name.c_str(), kDirFlags, 0);
  if (fd < 0) return -1;
  struct stat st;
  if (Sys.fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !fits(st)) {
    Sys.close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// This user's, and no one else may write it: others never, the group only
// when it is the user's own (dosemu2 makes its marks 0770, and a umask of 002
// gives its directories 0775).
bool OwnDir(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & S_IWOTH) == 0 &&
         ((st.st_mode & S_IWGRP) == 0 || st.st_gid == getegid());
}

// Six letters or digits, different at each call.
std::string RandomSuffix() {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t state = 0;
  if (state == 0) {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    state = (static_cast<uint64_t>(now.tv_nsec) << 20) ^
            static_cast<uint64_t>(now.tv_sec) ^
            (static_cast<uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15ull;
  }
  std::string out;
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out += kChars[state % (sizeof kChars - 1)];
  }
  return out;
}

// A tree that this process writes in: today's or 2.0pre9-1/-2's.
struct Tree {
  std::shared_ptr<SharedFd> fd;
};

void Release(HeldDir& held) {
  if (held.dir_fd >= 0 && !held.lock_leaf.empty()) {
    Sys.unlinkat(held.dir_fd, held.lock_leaf.c_str(), 0);
  }
  CloseQuietly(held.lock_fd);
  // Fails while another holder's file is in it.
  if (held.parent && !held.name.empty()) {
    Sys.unlinkat(held.parent->fd, held.name.c_str(), AT_REMOVEDIR);
  }
  CloseQuietly(held.dir_fd);
  // The parent goes when that left it empty, as dosemu2 has it.
  if (held.tree && !held.parent_name.empty()) {
    Sys.unlinkat(held.tree->fd, held.parent_name.c_str(), AT_REMOVEDIR);
  }
  held = {};
}

enum class Took { Yes, Refused, Foreign };

// dosemu2_sh or dosemu2_ex of `tree`, made when it is missing.
std::shared_ptr<SharedFd> OpenParent(const Tree& tree,
                                     const std::string& parent, bool make,
                                     Took& why) {
  why = Took::Refused;
  int fd = OpenCheckedDir(tree.fd->fd, parent, OwnDir);
  // Another node's release may remove it again between our mkdir and our
  // open: made again, a bounded number of times.
  for (int tries = 0; fd < 0 && errno == ENOENT && make && tries < kJoinTries;
       ++tries) {
    if (Sys.mkdirat(tree.fd->fd, parent.c_str(), 0755) != 0 &&
        errno != EEXIST) {
      return nullptr;
    }
    fd = OpenCheckedDir(tree.fd->fd, parent, OwnDir);
  }
  if (fd < 0) {
    if (errno == EPERM) why = Took::Foreign;
    return nullptr;
  }
  return std::make_shared<SharedFd>(fd);
}

// Takes the mark or mutex `mark` in `parent_name` of `tree` with flock `op`
// (LOCK_SH or LOCK_EX) for the process `pid` (this one), through a temporary
// directory <tree>/<mark>.XXXXXX; Refused when it cannot, with nothing of it
// left behind, and Foreign when the parent is another user's.
Took TakeDir(const Tree& tree, const std::string& parent_name,
             const std::string& mark, int op, pid_t pid, HeldDir& held) {
  held = {};
  for (int tries = 0; tries < kJoinTries; ++tries) {
    Took why = Took::Refused;
    std::shared_ptr<SharedFd> parent =
        OpenParent(tree, parent_name, true, why);
    if (!parent) return why;
    std::string temp;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
      temp = mark + "." + RandomSuffix();
      made = Sys.mkdirat(tree.fd->fd, temp.c_str(), 0700);
      if (made != 0 && errno != EEXIST) return Took::Refused;
    }
    if (made != 0) return Took::Refused;
    int temp_fd = OpenCheckedDir(tree.fd->fd, temp, OwnDir);
    if (temp_fd < 0) {
      Sys.unlinkat(tree.fd->fd, temp.c_str(), AT_REMOVEDIR);
      return Took::Refused;
    }
    const std::string leaf = std::string(kLockPrefix) + std::to_string(pid) +
                             "_" + RandomSuffix();
    held.lock_fd =
        Sys.openat(temp_fd, leaf.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0600);
    // The file is new and no one else's: the flock is granted at once.
    if (held.lock_fd < 0 || Sys.flock(held.lock_fd, LOCK_EX | LOCK_NB) != 0) {
      if (held.lock_fd >= 0) Sys.unlinkat(temp_fd, leaf.c_str(), 0);
      CloseQuietly(held.lock_fd);
      Sys.close(temp_fd);
      Sys.unlinkat(tree.fd->fd, temp.c_str(), AT_REMOVEDIR);
      return Took::Refused;
    }
    const std::string joined = mark + "/" + leaf;
    bool ok = Sys.renameat(tree.fd->fd, temp.c_str(), parent->fd,
                           mark.c_str()) == 0;
    if (!ok && (errno == ENOTEMPTY || errno == EEXIST)) {
      // The mark is there with other holders' files: our file joins them.
      ok = Sys.renameat(temp_fd, leaf.c_str(), parent->fd, joined.c_str()) ==
           0;
      if (ok) Sys.unlinkat(tree.fd->fd, temp.c_str(), AT_REMOVEDIR);
    }
    if (!ok) {
      // The mark, or the parent itself, went away under us (its last holder
      // left): start again, the parent made anew. Anything else ends it.
      const bool again = errno == ENOENT;
      Sys.unlinkat(temp_fd, leaf.c_str(), 0);
      CloseQuietly(held.lock_fd);
      Sys.close(temp_fd);
      Sys.unlinkat(tree.fd->fd, temp.c_str(), AT_REMOVEDIR);
      if (again) continue;
      return Took::Refused;
    }
    Sys.close(temp_fd);
    held.tree = tree.fd;
    held.parent = parent;
    held.parent_name = parent_name;
    held.name = mark;
    held.lock_leaf = leaf;
    // Our file is in the mark, so the directory cannot go away meanwhile.
    held.dir_fd = OpenCheckedDir(parent->fd, mark, OwnDir);
    if (held.dir_fd >= 0 && TakeWithinLockWait([&] {
          return Sys.flock(held.dir_fd, op | LOCK_NB);
        })) {
      return Took::Yes;
    }
    Release(held);
    return Took::Refused;
  }
  return Took::Refused;
}

// True when another open holds the mark `mark` of `tree`: its exclusive
// flock cannot be taken. A mark that cannot be looked at counts as held.
bool MarkHeld(const Tree& tree, const std::string& mark) {
  Took why = Took::Refused;
  std::shared_ptr<SharedFd> parent =
      OpenParent(tree, std::string(kMarks), false, why);
  if (!parent) return errno != ENOENT;
  const int fd = OpenCheckedDir(parent->fd, mark, OwnDir);
  if (fd < 0) return errno != ENOENT;
  const bool held = Sys.flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!held) Sys.flock(fd, LOCK_UN);
  Sys.close(fd);
  return held;
}

// The uid of the user a setuid dosemu2 runs as; -1 when there is none.
long SetuidUser() {
  if (LockDirs.suid == -1) {
    const passwd* user = getpwnam("dosemu2");
    LockDirs.suid = user != nullptr ? static_cast<long>(user->pw_uid) : -2;
  }
  return LockDirs.suid >= 0 ? LockDirs.suid : -1;
}

// The marks of a setuid dosemu2's tree, to look at: its dosemu2_sh, the
// user's tree holding it; -1 when there is none to trust.
int OpenSetuidMarks(const std::string& tmp) {
  const long suid = SetuidUser();
  if (suid < 0 || tmp.empty()) return -1;
  const std::string tree = tmp + "/dosemu2_" + std::to_string(getuid()) +
                           "_" + std::to_string(suid);
  // dosemu2 gives the group (dosemu2's) write through an ACL.
  const int tree_fd = OpenCheckedDir(AT_FDCWD, tree, [](const struct stat& st) {
    return st.st_uid == getuid() && (st.st_mode & S_IWOTH) == 0;
  });
  if (tree_fd < 0) return -1;
  const int marks = OpenCheckedDir(
      tree_fd, std::string(kMarks), [suid](const struct stat& st) {
        return static_cast<long>(st.st_uid) == suid && OnlyOwnerWrites(st);
      });
  Sys.close(tree_fd);
  return marks;
}

// True when the mark `mark` in the setuid tree's dosemu2_sh (`marks`) is
// held: it is a directory of dosemu2's and a live process holds a flock on
// it. A mark that cannot be looked at counts as held.
bool SetuidMarkHeld(int marks, const std::string& mark, uid_t suid) {
  struct stat st;
  if (Sys.fstatat(marks, mark.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno != ENOENT;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != suid) return false;
  return FlockHeldOn(st);
}

// Calls `visit(name)` for each entry of the directory `fd` but "." and "..";
// closes `fd`.
template <typename Visit>
void ForEachNameIn(int fd, Visit visit) {
  if (fd < 0) return;
  DIR* d = Sys.fdopendir(fd);
  if (d == nullptr) {
    Sys.close(fd);
    return;
  }
  // All the names first: a visit may remove an entry.
  std::vector<std::string> names;
  ForEachEntryOf(d, [&](std::string_view name, unsigned char) {
    names.emplace_back(name);
    return false;
  });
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

// The LCK.. file `name` in the directory `dir`, opened without following a
// symlink and without waiting (a FIFO of the name would wait for a writer);
// -1 when it is no regular file.
int OpenLockFile(int dir, const std::string& name) {
  const int fd = Sys.openat(dir, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return -1;
  struct stat st;
  if (Sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Sys.close(fd);
    return -1;
  }
  return fd;
}

// True when a live holder keeps the LCK.. file `name` of `dir` under flock.
bool LockFileLive(int dir, const std::string& name) {
  const int fd = OpenLockFile(dir, name);
  if (fd < 0) return false;
  const bool live = Sys.flock(fd, LOCK_SH | LOCK_NB) != 0;
  Sys.close(fd);
  return live;
}

// The directories under `base` that may hold LCK.. files, with their kind:
// `visit(kind, name, dir)` with `dir` open (closed after the call). Only real
// directories are entered, never a symlink.
template <typename Visit>
void ForEachLockDir(const std::string& base, Visit visit) {
  const int base_fd = Sys.openat(AT_FDCWD, base.c_str(), kDirFlags, 0);
  if (base_fd < 0) return;
  const std::pair<std::string_view, const char*> kTrees[] = {
      {kMarks, "mark"}, {kMutexes, "mutex"}};
  for (const auto& tree : kTrees) {
    const int parent =
        Sys.openat(base_fd, std::string(tree.first).c_str(), kDirFlags, 0);
    if (parent < 0) continue;
    const int listed = Sys.dup(parent);
    ForEachNameIn(listed, [&](const std::string& name) {
      const int dir = Sys.openat(parent, name.c_str(), kDirFlags, 0);
      if (dir < 0) return;
      visit(tree.second, name, parent, dir);
      Sys.close(dir);
    });
    Sys.close(parent);
  }
  // Claims under way, or cut short by a kill, in their temporary directories.
  const int listed = Sys.dup(base_fd);
  ForEachNameIn(listed, [&](const std::string& name) {
    if (name == kMarks || name == kMutexes) return;
    const int dir = Sys.openat(base_fd, name.c_str(), kDirFlags, 0);
    if (dir < 0) return;
    visit("temp", name, base_fd, dir);
    Sys.close(dir);
  });
  Sys.close(base_fd);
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

std::string LockDirTmp() {
  if (!LockDirs.tmp.empty()) return LockDirs.tmp;
  return LockDirs.base.empty() ? LockDirsTmp : std::string();
}

std::string DefaultLockDirBase() {
  // The program never changes its user, so the name is made once.
  if (LockDirs.default_base.empty()) {
    const std::string tmp = LockDirs.tmp.empty() ? LockDirsTmp : LockDirs.tmp;
    LockDirs.default_base = tmp + "/dosemu2_" + std::to_string(getuid());
  }
  return LockDirs.default_base;
}

std::string LockDirBase() {
  return LockDirs.base.empty() ? DefaultLockDirBase() : LockDirs.base;
}

bool LockDirsInUse(const std::string& base) {
  struct stat st;
  return Sys.fstatat(AT_FDCWD, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode) && OwnDir(st);
}

std::string AbsoluteName(std::string_view path, std::string_view named_dir) {
  std::string joined(path);
  if (joined.empty() || joined[0] != '/') {
    joined = CurrentDir(named_dir) + "/" + joined;
  }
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

std::string LockDirName(std::string_view absolute_path) {
  std::string name(absolute_path);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

std::string DosemuName(std::string_view path) {
  const std::string absolute = AbsoluteName(path);
  std::string resolved;
  if (BaseNameOf(absolute).empty() || !WithRealDirectory(absolute, resolved)) {
    return absolute;
  }
  return resolved;
}

bool FlockHeldOn(const struct stat& st) {
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%lu", major(st.st_dev),
                minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
  const int fd = Sys.open("/proc/locks", O_RDONLY, 0);
  if (fd < 0) return true;  // cannot look: counts as held
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = Sys.read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  Sys.close(fd);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // "N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INO 0 EOF"; a waiter's line has
    // "->" before FLOCK and holds nothing.
    std::vector<std::string> fields;
    std::size_t f = 0;
    while (f < line.size()) {
      const std::size_t next = line.find_first_of(" \t", f);
      const std::size_t stop = next == std::string::npos ? line.size() : next;
      if (stop > f) fields.push_back(line.substr(f, stop - f));
      f = stop + 1;
    }
    if (fields.size() < 6 || fields[1] != "FLOCK") continue;
    if (fields[5] == want) return true;
  }
  return false;
}

DosError ClaimLockDirs(std::string_view path, uint8_t mode,
                       LockDirClaim& claim) {
  ReleaseLockDirs(claim);
  if (AccessOf(mode) > kAccessReadWrite || SharingOf(mode) > kShareDenyNone) {
    return DosError::InvalidAccess;
  }
  const std::string name = LockDirName(DosemuName(path));
  // dosemu2 refuses its own opens of a file it cannot name a mark for.
  if (name.size() + kLongestSuffix > NAME_MAX) return DosError::None;

  // The trees this process writes in.
  std::vector<Tree> trees;
  const std::string base = LockDirBase();
  if (LockDirsInUse(base)) {
    const int fd = OpenCheckedDir(AT_FDCWD, base, OwnDir);
    if (fd >= 0) trees.push_back({std::make_shared<SharedFd>(fd)});
  }
  const std::string tmp = LockDirTmp();
  if (!tmp.empty()) {
    // /tmp: sticky, so no one else removes or renames what is ours in it.
    const int fd =
        OpenCheckedDir(AT_FDCWD, tmp, [](const struct stat& st) {
          return OwnDir(st) || ((st.st_mode & S_ISVTX) != 0 &&
                                (st.st_uid == 0 || st.st_uid == geteuid()));
        });
    if (fd >= 0) trees.push_back({std::make_shared<SharedFd>(fd)});
  }
  const int setuid_marks = OpenSetuidMarks(tmp);
  const long suid = SetuidUser();
  if (trees.empty() && setuid_marks < 0) return DosError::None;

  // The mutexes keep every other open of the file out between the check and
  // the claim. A tree whose parent is another user's is left alone.
  const pid_t pid = getpid();
  std::vector<Tree> used;
  std::vector<HeldDir> mutexes;
  DosError result = DosError::None;
  for (const Tree& tree : trees) {
    HeldDir mutex;
    const Took took =
        TakeDir(tree, std::string(kMutexes), name, LOCK_EX, pid, mutex);
    if (took == Took::Foreign) continue;
    if (took != Took::Yes) {
      result = DosError::AccessDenied;
      break;
    }
    used.push_back(tree);
    mutexes.push_back(std::move(mutex));
  }
  claim.owner = pid;
  const SlotPlan plan = PlanFor(OpenKind(mode));
  for (std::size_t slot = 0;
       result == DosError::None && slot < kMarkSuffixes.size(); ++slot) {
    if ((plan.refused_by & (1u << slot)) == 0) continue;
    const std::string mark = name + std::string(kMarkSuffixes[slot]);
    bool held = setuid_marks >= 0 &&
                SetuidMarkHeld(setuid_marks, mark, static_cast<uid_t>(suid));
    for (const Tree& tree : used) held = held || MarkHeld(tree, mark);
    if (held) result = DosError::AccessDenied;
  }
  if (setuid_marks >= 0) Sys.close(setuid_marks);
  // The slots of this open, then the mark of the open itself.
  for (const Tree& tree : used) {
    for (std::size_t slot = 0;
         result == DosError::None && slot <= kMarkSuffixes.size(); ++slot) {
      const bool is_open_mark = slot == kMarkSuffixes.size();
      if (!is_open_mark && (plan.holds & (1u << slot)) == 0) continue;
      const std::string mark =
          name + (is_open_mark ? "" : std::string(kMarkSuffixes[slot]));
      HeldDir held;
      if (TakeDir(tree, std::string(kMarks), mark, LOCK_SH, pid, held) !=
          Took::Yes) {
        result = DosError::AccessDenied;
        break;
      }
      claim.held.push_back(std::move(held));
    }
  }
  for (auto mutex = mutexes.rbegin(); mutex != mutexes.rend(); ++mutex) {
    Release(*mutex);
  }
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

std::vector<LockFileSeen> ListLockFiles(const std::string& base) {
  std::vector<LockFileSeen> seen;
  ForEachLockDir(base, [&](const char* kind, const std::string& name, int,
                           int dir) {
    bool any = false;
    ForEachNameIn(Sys.dup(dir), [&](const std::string& entry) {
      if (!IsLockFileName(entry)) return;
      any = true;
      seen.push_back({kind, name, PidOf(entry), LockFileLive(dir, entry)});
    });
    if (!any) seen.push_back({kind, name, -1, false});
  });
  return seen;
}

int CollectStaleLockFiles(const std::string& base) {
  int removed = 0;
  ForEachLockDir(base, [&](std::string_view kind, const std::string& name,
                           int parent, int dir) {
    bool any_stale = false;
    ForEachNameIn(Sys.dup(dir), [&](const std::string& entry) {
      if (!IsLockFileName(entry) || LockFileLive(dir, entry)) return;
      // Only regular files: what another program put there stays.
      const int fd = OpenLockFile(dir, entry);
      if (fd < 0) return;
      Sys.close(fd);
      if (Sys.unlinkat(dir, entry.c_str(), 0) == 0) ++removed;
      any_stale = true;
    });
    // A mark or mutex left empty has no holder; a temporary directory only
    // goes when the claim that made it is known to be dead, since a live one
    // is empty for a moment before its LCK.. file is made.
    if (any_stale || kind != "temp") {
      Sys.unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
  });
  return removed;
}

}  // namespace platform::posix
