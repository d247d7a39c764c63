// The built program beside a node that keeps share modes in dosemu2's lock
// directories only, as the dosemu2 of today does (tools/lock_dirs_node).
// Each test has a lock-directory base of its own, given to the test build of
// the program through PARVEX12_TEST_LOCK_DIR_BASE, so they run at once.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "binary_runner.h"
#include "fakes.h"
#include "platform/posix/lock_dirs.h"

namespace proof {
namespace {

namespace fs = std::filesystem;
using e2e::BinaryRun;
using e2e::Child;

std::string NodeToolPath() {
  const char* path = std::getenv("PARVEX12_LOCK_DIRS_NODE");
  return path != nullptr ? path : PARVEX12_LOCK_DIRS_NODE;
}

std::string UsersPath(const Bbs& bbs) {
  return (bbs.System() / "SFUSERS.DAT").string();
}

// A lock-directory base of the test's own, as dosemu2 leaves it once it has
// run: the directory exists.
class LockDirBase {
 public:
  LockDirBase() { fs::create_directory(path()); }
  std::string path() const { return (dir_.path() / "dosemu2_0").string(); }
  std::vector<std::string> DoorEnv(unsigned divisor = 50) const {
    return {"PARVEX12_TEST_LOCK_DIR_BASE=" + path(),
            "PARVEX12_TEST_WAIT_DIVISOR=" + std::to_string(divisor)};
  }
  /// lock_dirs_node ARGS on this base, run to its end.
  BinaryRun Tool(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"--base", path()};
    all.insert(all.end(), args.begin(), args.end());
    Child child = e2e::Spawn(NodeToolPath(), all, dir_.path());
    return e2e::Collect(child);
  }

 private:
  fakes::ScratchDir dir_;
};

// The node of the helper program holding a file until Release.
class DirNode {
 public:
  DirNode(const LockDirBase& base, const std::string& file,
          const std::string& mode) {
    child_ = e2e::SpawnWith(NodeToolPath(),
                            {"--base", base.path(), "hold", file, mode}, "/",
                            {}, true);
    pid_ = child_.pid;
    e2e::WaitForOutput(child_, "\n", said_);
  }
  ~DirNode() { Release(); }
  bool held() const { return said_ == "held\n"; }
  int pid() const { return pid_; }
  void Release() {
    if (child_.pid >= 0) e2e::Collect(child_, said_);
  }

 private:
  Child child_;
  std::string said_;
  int pid_ = -1;
};

// The lines of `list` for the holder `pid`: "KIND NAME live|stale".
std::set<std::string> MarksOf(const std::string& listing, int pid) {
  std::set<std::string> marks;
  std::istringstream lines(listing);
  std::string kind, name, who, state;
  while (lines >> kind >> name >> who) {
    if (who == "-") continue;
    lines >> state;
    if (who == std::to_string(pid))
      marks.insert(kind + " " + name + " " + state);
  }
  return marks;
}

std::set<std::string> OpenMarks(const std::string& file,
                                const std::vector<std::string>& suffixes,
                                const std::string& state) {
  const std::string name = platform::posix::LockDirName(file);
  std::set<std::string> marks = {"mark " + name + " " + state};
  for (const std::string& suffix : suffixes) {
    marks.insert("mark " + name + suffix + " " + state);
  }
  return marks;
}

// Waits until `count` entries have appeared in the directory that `watch`
// watches (created or renamed into it); false when `run` ends first or a
// minute passes. What `run` says meanwhile goes into `so_far`.
bool WaitForArrivals(int watch, int count, Child& run, std::string& so_far) {
  alignas(inotify_event) char buffer[4096];
  int seen = 0;
  while (seen < count) {
    pollfd ready[2] = {{watch, POLLIN, 0}, {run.output_fd, POLLIN, 0}};
    if (poll(ready, 2, 60000) <= 0) return false;
    if (ready[1].revents != 0) {
      const ssize_t n = read(run.output_fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      so_far.append(buffer, static_cast<std::size_t>(n));
    }
    if (ready[0].revents == 0) continue;
    const ssize_t n = read(watch, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) ++seen;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return true;
}

TEST(BesideDosemu2, DenyAllIsWaitedForSilentlyThenTheRunCompletes) {
  Bbs reference(3);
  Child ref =
      e2e::Spawn(e2e::FastBinaryPath(), reference.Args(1), reference.Node(1));
  const std::string want = e2e::Collect(ref).output;

  Bbs bbs(3);
  LockDirBase base;
  DirNode holder(base, UsersPath(bbs), "0x12");  // deny all, read/write
  ASSERT_TRUE(holder.held());
  // Each attempt of the program to open the users file takes the file's
  // mutex, whose temporary directory appears in the base (dosemu2_ex goes
  // with the last mutex, as dosemu2 has it).
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(
      inotify_add_watch(watch, base.path().c_str(), IN_CREATE | IN_MOVED_TO),
      0);
  Child run = e2e::SpawnWith(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1),
                             base.DoorEnv(), false);
  std::string so_far;
  // Refused twice, and trying again.
  EXPECT_TRUE(WaitForArrivals(watch, 3, run, so_far)) << so_far;
  close(watch);
  EXPECT_EQ(bbs.Upgrades(1), 0);
  holder.Release();
  const BinaryRun done = e2e::Collect(run, so_far);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(done.output, want);  // nothing was said while it waited
  EXPECT_EQ(bbs.Upgrades(1), 1);
  EXPECT_EQ(base.Tool({"list"}).output, "");
}

TEST(BesideDosemu2, DenyAllHeldPastTenSecondsIsInUse) {
  Bbs bbs(3);
  LockDirBase base;
  DirNode holder(base, UsersPath(bbs), "0x12");
  ASSERT_TRUE(holder.held());
  Child run = e2e::SpawnWith(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1),
                             base.DoorEnv(), false);
  const int pid = run.pid;
  const BinaryRun done = e2e::Collect(run);
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_NE(done.output.find("SFUSERS.DAT In Use"), std::string::npos)
      << done.output;
  EXPECT_EQ(bbs.Upgrades(1), 0);
  EXPECT_TRUE(bbs.DropFileIsOld(1));
  // The program left no mark of its own; the holder's are all there is.
  const std::string listing = base.Tool({"list"}).output;
  EXPECT_TRUE(MarksOf(listing, pid).empty()) << listing;
  EXPECT_EQ(MarksOf(listing, holder.pid()),
            OpenMarks(UsersPath(bbs),
                      {".R", ".W", ".denyR", ".denyW", ".noncompat"}, "live"))
      << listing;
}

TEST(BesideDosemu2, CompatibilityBesideCompatibilityAndTheMarksOfTheUpdate) {
  Bbs bbs(3);
  LockDirBase base;
  const std::string users = UsersPath(bbs);
  DirNode holder(base, users, "0x02");  // compatibility, read/write
  ASSERT_TRUE(holder.held());
  // Real waits: the update keeps the users file open for 1.5 s after this.
  Child run = e2e::SpawnWith(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1),
                             base.DoorEnv(1), false);
  const int pid = run.pid;
  std::string so_far;
  ASSERT_TRUE(e2e::WaitForOutput(run, "Please Wait...", so_far));
  const std::string during = base.Tool({"list"}).output;
  // Another compatibility open is let in beside both; a deny mode is not.
  const BinaryRun compat = base.Tool({"hold", users, "0x02"});
  const BinaryRun deny_write = base.Tool({"hold", users, "0x22"});
  const BinaryRun done = e2e::Collect(run, so_far);
  const std::string after = base.Tool({"list"}).output;

  const std::set<std::string> door_marks =
      OpenMarks(users, {".R", ".W", ".compat"}, "live");
  EXPECT_EQ(MarksOf(during, pid), door_marks) << during;
  EXPECT_EQ(MarksOf(during, holder.pid()), door_marks) << during;
  EXPECT_EQ(compat.output, "held\nreleased\n");
  EXPECT_EQ(deny_write.output, "refused\n");
  EXPECT_EQ(deny_write.exit_code, 5);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(bbs.Upgrades(1), 1);
  EXPECT_EQ(bbs.LogLines(1), 1);
  EXPECT_TRUE(MarksOf(after, pid).empty()) << after;
  EXPECT_EQ(MarksOf(after, holder.pid()), door_marks) << after;
  holder.Release();
  EXPECT_EQ(base.Tool({"list"}).output, "");
}

TEST(BesideDosemu2, AKilledRunsMarksAreCollectedAndTheNextRunGoesAhead) {
  Bbs bbs(3);
  LockDirBase base;
  const std::string users = UsersPath(bbs);
  Child run = e2e::SpawnWith(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1),
                             base.DoorEnv(1), false);
  const int pid = run.pid;
  std::string so_far;
  ASSERT_TRUE(e2e::WaitForOutput(run, "Please Wait...", so_far));
  kill(pid, SIGKILL);
  EXPECT_EQ(e2e::Collect(run, so_far).exit_code, 128 + SIGKILL);
  EXPECT_EQ(bbs.Upgrades(1), 0);  // killed in the wait before the write

  const std::string left = base.Tool({"list"}).output;
  EXPECT_EQ(MarksOf(left, pid),
            OpenMarks(users, {".R", ".W", ".compat"}, "stale"))
      << left;
  EXPECT_EQ(base.Tool({"collect"}).output, "removed 4\n");
  EXPECT_EQ(base.Tool({"list"}).output, "");
  EXPECT_TRUE(fs::is_empty(base.path() + "/dosemu2_sh"));

  Child next = e2e::SpawnWith(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1),
                              base.DoorEnv(), false);
  const BinaryRun done = e2e::Collect(next);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(bbs.Upgrades(1), 1);
  EXPECT_EQ(base.Tool({"list"}).output, "");
}

TEST(BesideDosemu2, ABreakDuringTheUpdateLeavesNoMark) {
  // SIGINT and SIGHUP take the same way out as SIGTERM.
  for (const int signal : {SIGTERM}) {
    SCOPED_TRACE(signal);
    Bbs bbs(3);
    LockDirBase base;
    Child run = e2e::SpawnWith(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1),
                               base.DoorEnv(1), false);
    std::string so_far;
    ASSERT_TRUE(e2e::WaitForOutput(run, "Please Wait...", so_far));
    kill(run.pid, signal);
    EXPECT_EQ(e2e::Collect(run, so_far).exit_code, 255);
    EXPECT_EQ(base.Tool({"list"}).output, "");
  }
}

TEST(BesideDosemu2, TheDropFileAndTheLogHeldDenyAllFailAsTheyWouldOnDos) {
  const struct {
    const char* file;  // under the BBS's root
    const char* message;
    int upgrades;
  } kCases[] = {
      {"node1/SFDOORS.DAT", "An error occurred reading SFDOORS.DAT!", 0},
      {"sys/HeySysOp.Log", "Unable to Update HeySysOp Log", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    Bbs bbs(3);
    LockDirBase base;
    DirNode holder(base, (bbs.Root() / c.file).string(), "0x12");
    ASSERT_TRUE(holder.held());
    Child run = e2e::SpawnWith(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1),
                               base.DoorEnv(), false);
    const BinaryRun done = e2e::Collect(run);
    EXPECT_EQ(done.exit_code, 1);
    EXPECT_NE(done.output.find(c.message), std::string::npos) << done.output;
    EXPECT_EQ(bbs.Upgrades(1), c.upgrades);
    EXPECT_EQ(bbs.LogLines(1), 0);
  }
}

TEST(BesideDosemu2, WithoutTheBaseNothingIsCreated) {
  Bbs bbs(3);
  fakes::ScratchDir dir;
  const fs::path absent = dir.path() / "dosemu2_0";
  Child run =
      e2e::SpawnWith(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1),
                     {"PARVEX12_TEST_LOCK_DIR_BASE=" + absent.string()}, false);
  const BinaryRun done = e2e::Collect(run);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(bbs.Upgrades(1), 1);
  EXPECT_FALSE(fs::exists(absent));
}

// A signal that interrupts a call of the lock
// directories (EINTR, injected by strace at every other call on the tree, its
// parents and the marks of the three files) makes it again, through the
// retrying Sys table: the run completes and leaves nothing behind.
TEST(BesideDosemu2, InterruptedLockDirectoryCallsAreMadeAgain) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  Bbs bbs(3);
  LockDirBase base;
  std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null"};
  const std::string calls =
      "openat,mkdirat,renameat,renameat2,unlinkat,flock,newfstatat,fstat";
  args.insert(args.end(), {"-e", "trace=" + calls, "-e",
                           "inject=" + calls + ":error=EINTR:when=1+2", "-P",
                           base.path(), "-P", base.path() + "/dosemu2_sh", "-P",
                           base.path() + "/dosemu2_ex"});
  const std::string files[] = {UsersPath(bbs),
                               (bbs.System() / "HeySysOp.Log").string(),
                               (bbs.Node(1) / "SFDOORS.DAT").string()};
  for (const std::string& file : files) {
    const std::string name =
        platform::posix::LockDirName(platform::posix::DosemuName(file));
    for (const char* suffix :
         {"", ".compat", ".noncompat", ".denyR", ".denyW", ".R", ".W"}) {
      args.insert(args.end(),
                  {"-P", base.path() + "/dosemu2_sh/" + name + suffix});
    }
    args.insert(args.end(), {"-P", base.path() + "/dosemu2_ex/" + name});
  }
  args.push_back(e2e::FastBinaryPath());
  for (const std::string& a : bbs.Args(1)) args.push_back(a);
  // LeakSanitizer does not work under ptrace (as in SpawnTraced).
  std::vector<std::string> env = base.DoorEnv();
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") +
                (asan != nullptr ? std::string(asan) + ":" : "") +
                "detect_leaks=0");
  Child run = e2e::SpawnWith("/usr/bin/strace", args, bbs.Node(1), env, false);
  const BinaryRun done = e2e::Collect(run);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(bbs.Upgrades(1), 1);
  EXPECT_FALSE(bbs.DropFileIsOld(1));
  EXPECT_EQ(base.Tool({"list"}).output, "");
}

}  // namespace
}  // namespace proof
