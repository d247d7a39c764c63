// The built program against other programs' locks, a stopped node, odd file
// types and interrupted system calls: every run ends by itself, with the
// message of its cause, and each file is as it was or completely new.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "binary_runner.h"
#include "other_node.h"

namespace proof {
namespace {

constexpr int kCaller = 1;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string UsersPath(const Bbs& bbs) {
  return (bbs.System() / "SFUSERS.DAT").string();
}
std::string LogPath(const Bbs& bbs) {
  return (bbs.System() / "HeySysOp.Log").string();
}
std::string DropPath(const Bbs& bbs) {
  return (bbs.Node(kCaller) / "SFDOORS.DAT").string();
}

// How far a run got: which of the three files it changed.
struct Reached {
  bool users = false;
  bool drop_file = false;
  bool log = false;
};

// Checks a finished run: its exit code, the end of its output, and which
// files it changed; each file must be old or completely new.
void ExpectRun(const Bbs& bbs, const e2e::BinaryRun& run, int code,
               const std::string& tail, Reached reached) {
  EXPECT_EQ(run.exit_code, code) << run.output;
  EXPECT_TRUE(EndsWith(run.output, tail)) << run.output;
  EXPECT_EQ(bbs.Upgrades(kCaller), reached.users ? 1 : 0);
  EXPECT_EQ(bbs.DropFileIsOld(kCaller), !reached.drop_file);
  EXPECT_EQ(bbs.LogLines(kCaller), reached.log ? 1 : 0);
  bbs.ExpectOnlyRecordChanged(kCaller);
}

const char kUsersInUse[] = "SFUSERS.DAT In Use\nProgram Halting...\a\n";
const char kDropUnreadable[] =
    "An error occurred reading SFDOORS.DAT!\nHalting!!!\a\n";
const char kLogRefused[] = "Unable to Update HeySysOp Log\n";
const char kReport[] = "CALLER 1 Will have 71 Minutes This Call\n";

// A lock another program keeps on a file for as long as it likes.
struct ForeignLock {
  const char* what;
  std::function<std::function<bool()>(const Bbs&)> lock;
  const char* tail;
  Reached reached;
};

const ForeignLock kForeignLocks[] = {
    {"ClassicWriteLockOnTheUsersFile",
     [](const Bbs& b) { return node::ClassicLock(UsersPath(b), 0, 0); },
     kUsersInUse,
     {}},
    {"ClassicReadLockOnTheUsersFile",
     [](const Bbs& b) { return node::ClassicReadLock(UsersPath(b), 0, 0); },
     kUsersInUse,
     {}},
    {"FlockOnTheUsersFile",
     [](const Bbs& b) { return node::FlockWholeFile(UsersPath(b)); },
     kUsersInUse,
     {}},
    {"ClassicWriteLockOnTheDropFile",
     [](const Bbs& b) { return node::ClassicLock(DropPath(b), 0, 0); },
     kDropUnreadable,
     {}},
    {"FlockOnTheLog",
     [](const Bbs& b) { return node::FlockWholeFile(LogPath(b)); },
     kLogRefused,
     {true, true, false}},
};

void PrintTo(const ForeignLock& c, std::ostream* os) { *os << c.what; }

class ForeignLockTest : public ::testing::TestWithParam<ForeignLock> {};

// A lock that is never let go is a refusal: the users file is tried for ten
// seconds, the drop file and the log end with their open-failure messages.
TEST_P(ForeignLockTest, EndsWithTheRefusalMessage) {
  Bbs bbs(3);
  node::OtherNode holder(GetParam().lock(bbs));
  ASSERT_TRUE(holder.held());
  e2e::Child child = e2e::SpawnBounded(e2e::FastBinaryPath(), bbs.Args(kCaller),
                                       bbs.Node(kCaller));
  const e2e::BinaryRun run = e2e::Collect(child);
  ExpectRun(bbs, run, 1, GetParam().tail, GetParam().reached);
  bbs.ExpectNoStrayFiles(kCaller);
}

INSTANTIATE_TEST_SUITE_P(NoHang, ForeignLockTest,
                         ::testing::ValuesIn(kForeignLocks),
                         [](const auto& info) {
                           return std::string(info.param.what);
                         });

// A node stopped inside its write of the users file holds the guard and its
// record lock; another node gives up on the file after its ten seconds.
TEST(NoHang, NodeStoppedInsideItsWrite) {
  Bbs bbs(3);
  e2e::Child stopped =
      e2e::SpawnTraced({"-P", UsersPath(bbs), "-e", "trace=write", "-e",
                        "inject=write:signal=SIGSTOP:when=1"},
                       e2e::FastBinaryPath(), bbs.Args(2), bbs.Node(2));
  std::string trace;
  ASSERT_TRUE(e2e::WaitForTrace(stopped, "stopped by SIGSTOP", trace));
  e2e::Child other = e2e::SpawnBounded(e2e::FastBinaryPath(), bbs.Args(kCaller),
                                       bbs.Node(kCaller));
  const e2e::BinaryRun run = e2e::Collect(other);
  e2e::SignalGroup(stopped, SIGKILL);
  e2e::Collect(stopped);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(EndsWith(run.output, kUsersInUse)) << run.output;
  EXPECT_EQ(bbs.Upgrades(kCaller), 0);
  EXPECT_TRUE(bbs.DropFileIsOld(kCaller));
  EXPECT_EQ(bbs.LogLines(kCaller), 0);
}

// The guard held for good after the door has opened the users file, by a
// flock that another program takes or by another node stopped inside its
// write: each try of the door's first read spends a second on it, and the
// record's two seconds end the wait after two tries (three when the clock's
// hundredths round the second one down), not after forty. The door is
// stopped at its first positioning in the file while the guard is taken,
// then let go on.
TEST(NoHang, GuardHeldAfterTheOpenEndsTheRecordWaitInTwoSeconds) {
  for (const bool stopped_node : {false, true}) {
    SCOPED_TRACE(stopped_node ? "a node stopped inside its write"
                              : "a flock of another program");
    Bbs bbs(3);
    e2e::Child child = e2e::SpawnTraced(
        {"-P", UsersPath(bbs), "-e", "trace=lseek", "-e",
         "inject=lseek:signal=SIGSTOP:when=1"},
        e2e::FastBinaryPath(), bbs.Args(kCaller), bbs.Node(kCaller));
    std::string trace;
    ASSERT_TRUE(e2e::WaitForTrace(child, "stopped by SIGSTOP", trace));
    std::optional<node::OtherNode> holder;
    e2e::Child other;
    if (stopped_node) {
      // Caller 2's upgrade, stopped at its write: it holds the guard and
      // its own record's lock.
      other = e2e::SpawnTraced({"-P", UsersPath(bbs), "-e", "trace=write", "-e",
                                "inject=write:signal=SIGSTOP:when=1"},
                               e2e::FastBinaryPath(), bbs.Args(2), bbs.Node(2));
      std::string other_trace;
      ASSERT_TRUE(e2e::WaitForTrace(other, "stopped by SIGSTOP", other_trace));
    } else {
      holder.emplace(node::FlockWholeFile(UsersPath(bbs)));
      ASSERT_TRUE(holder->held());
    }
    e2e::SignalGroup(child, SIGCONT);
    // The rest of strace's report, to its end (a NUL never comes).
    std::string after;
    EXPECT_FALSE(e2e::WaitForTrace(child, std::string(1, '\0'), after));
    const e2e::BinaryRun run = e2e::Collect(child);
    if (stopped_node) {
      e2e::SignalGroup(other, SIGKILL);
      e2e::Collect(other);
    }
    // Each try of the read positions the file first; the first positioning
    // is the one it was stopped at.
    int tries = 1;
    for (std::size_t at = 0;
         (at = after.find("SEEK_SET)", at)) != std::string::npos; ++at) {
      ++tries;
    }
    EXPECT_GE(tries, 2) << after;
    EXPECT_LE(tries, 3) << after;
    EXPECT_EQ(run.exit_code, 5) << run.output;
    EXPECT_NE(run.output.find("Runtime error 005 at "), std::string::npos)
        << run.output;
    EXPECT_EQ(bbs.Upgrades(kCaller), 0);
    EXPECT_TRUE(bbs.DropFileIsOld(kCaller));
    EXPECT_EQ(bbs.LogLines(kCaller), 0);
  }
}

// A flush of the users record that fails (EIO from fdatasync), once or with
// the flush of the put-back too: the run reports it, and the record is as it
// was, so that a run again adds the minutes once.
TEST(NoHang, FailedFlushOfTheUsersRecordLeavesItAsItWas) {
  for (const char* when : {"1", "1+"}) {
    SCOPED_TRACE(std::string("flushes failing: ") + when);
    Bbs bbs(3);
    e2e::Child child = e2e::SpawnTraced(
        {"-P", UsersPath(bbs), "-e", "trace=fdatasync", "-e",
         std::string("inject=fdatasync:error=EIO:when=") + when},
        e2e::FastBinaryPath(), bbs.Args(kCaller), bbs.Node(kCaller));
    const e2e::BinaryRun run = e2e::Collect(child);
    ExpectRun(bbs, run, 1,
              "Please Wait...\n Unable to Update UsersFile \n"
              " Program Halting... \n",
              {});
  }
}

// Something other than a file under a BBS file's name.
struct OddFile {
  const char* what;
  std::function<void(const Bbs&)> make;
  int code;
  const char* tail;
  Reached reached;
};

void MakeFifo(const std::string& path) {
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
}

void LinkTo(const std::string& target, const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::create_symlink(target, path);
}

const OddFile kOddFiles[] = {
    {"FifoAsTheDropFile",
     [](const Bbs& b) { MakeFifo(DropPath(b)); },
     1,
     kDropUnreadable,
     {}},
    {"DropFileLinkedToDevZero",
     [](const Bbs& b) { LinkTo("/dev/zero", DropPath(b)); },
     1,
     kDropUnreadable,
     {}},
    {"FifoAsTheUsersFile",
     [](const Bbs& b) { MakeFifo(UsersPath(b)); },
     1,
     "SFUSERS.DAT Not found\nProgram Halting...\a\n",
     {}},
    {"DirectoryAsTheUsersFile",
     [](const Bbs& b) {
       std::filesystem::remove(UsersPath(b));
       std::filesystem::create_directory(UsersPath(b));
     },
     1,
     "SFUSERS.DAT Not found\nProgram Halting...\a\n",
     {}},
    {"UsersFileLinkedToDevZero",
     [](const Bbs& b) { LinkTo("/dev/zero", UsersPath(b)); },
     1,
     "SFUSERS.DAT Not found\nProgram Halting...\a\n",
     {}},
    {"FifoAsTheLog",
     [](const Bbs& b) { MakeFifo(LogPath(b)); },
     1,
     kLogRefused,
     {true, true, false}},
    // A sysop switches the log off by linking it to /dev/null.
    {"LogLinkedToDevNull",
     [](const Bbs& b) { LinkTo("/dev/null", LogPath(b)); },
     0,
     kReport,
     {true, true, false}},
};

void PrintTo(const OddFile& c, std::ostream* os) { *os << c.what; }

class OddFileTest : public ::testing::TestWithParam<OddFile> {};

TEST_P(OddFileTest, TakesTheOpenFailurePathAtOnce) {
  Bbs bbs(3);
  GetParam().make(bbs);
  e2e::Child child = e2e::SpawnBounded(e2e::FastBinaryPath(), bbs.Args(kCaller),
                                       bbs.Node(kCaller));
  const e2e::BinaryRun run = e2e::Collect(child);
  EXPECT_EQ(run.exit_code, GetParam().code) << run.output;
  EXPECT_TRUE(EndsWith(run.output, GetParam().tail)) << run.output;
  EXPECT_EQ(run.output.find("In Use"), std::string::npos);
  if (std::filesystem::is_regular_file(
          std::filesystem::symlink_status(UsersPath(bbs)))) {
    EXPECT_EQ(bbs.Upgrades(kCaller), GetParam().reached.users ? 1 : 0);
  }
  if (std::filesystem::is_regular_file(DropPath(bbs)) &&
      !std::filesystem::is_symlink(DropPath(bbs))) {
    EXPECT_EQ(bbs.DropFileIsOld(kCaller), !GetParam().reached.drop_file);
  }
}

INSTANTIATE_TEST_SUITE_P(NoHang, OddFileTest, ::testing::ValuesIn(kOddFiles),
                         [](const auto& info) {
                           return std::string(info.param.what);
                         });

// A system call interrupted by a signal (EINTR) at each of its calls in turn:
// every run completes as if nothing had happened.
struct Interrupted {
  const char* call;
  // The file whose calls are interrupted; empty: every call of that name.
  std::function<std::string(const Bbs&)> path;
};

const Interrupted kInterrupted[] = {
    {"openat", UsersPath}, {"openat", DropPath},   {"openat", LogPath},
    {"lseek", UsersPath},  {"fcntl", UsersPath},   {"flock", UsersPath},
    {"fsync", nullptr},    {"fdatasync", nullptr}, {"rename", nullptr},
    {"fchmod", nullptr},   {"chdir", nullptr},
};

void PrintTo(const Interrupted& c, std::ostream* os) { *os << c.call; }

class InterruptedCallTest : public ::testing::TestWithParam<Interrupted> {};

TEST_P(InterruptedCallTest, IsMadeAgain) {
  Bbs bbs(3);
  const std::string call = GetParam().call;
  int injected = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(call + " call " + std::to_string(n));
    bbs.Restore();
    std::vector<std::string> options = {
        "-e", "trace=" + call, "-e",
        "inject=" + call + ":error=EINTR:when=" + std::to_string(n)};
    if (GetParam().path) {
      // The descriptors by the whole path, the opens by the name they use.
      const std::filesystem::path path = GetParam().path(bbs);
      options.insert(options.begin(),
                     {"-P", path.string(), "-P", path.filename().string()});
    }
    e2e::Child child = e2e::SpawnTraced(options, e2e::FastBinaryPath(),
                                        bbs.Args(kCaller), bbs.Node(kCaller));
    std::string trace;
    const bool hit = e2e::WaitForTrace(child, "(INJECTED)", trace);
    const e2e::BinaryRun run = e2e::Collect(child);
    if (!hit) break;  // the run makes fewer than n such calls
    ++injected;
    ExpectRun(bbs, run, 0, kReport, {true, true, true});
    bbs.ExpectNoStrayFiles(kCaller);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(injected, 0);
}

INSTANTIATE_TEST_SUITE_P(NoHang, InterruptedCallTest,
                         ::testing::ValuesIn(kInterrupted),
                         [](const auto& info) {
                           return std::string(info.param.call) + "_" +
                                  std::to_string(info.index);
                         });

// A users file that refuses writers for a reason of its own is not "in use":
// after the ten seconds of tries the message names the cause.
TEST(NoHang, ReadOnlyUsersFileIsNamedAsSuch) {
  const struct {
    const char* why;
    bool traced;
  } cases[] = {{"no write permission bits", false},
               {"read-only file system", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Bbs bbs(3);
    e2e::Child child;
    if (c.traced) {
      child = e2e::SpawnTraced({"-P", "SFUSERS.DAT", "-e", "trace=openat", "-e",
                                "inject=openat:error=EROFS"},
                               e2e::FastBinaryPath(), bbs.Args(kCaller),
                               bbs.Node(kCaller));
    } else {
      chmod(UsersPath(bbs).c_str(), 0444);
      child = e2e::SpawnBounded(e2e::FastBinaryPath(), bbs.Args(kCaller),
                                bbs.Node(kCaller));
    }
    const e2e::BinaryRun run = e2e::Collect(child);
    ExpectRun(bbs, run, 1, "SFUSERS.DAT Is Read-Only\nProgram Halting...\a\n",
              {});
  }
}

// A run killed after the new drop file is written and flushed, before it
// takes the old one's place, leaves the old drop file and nothing else:
// killed while the new file is made ahead during the update's wait (its
// flush), and just before the new file is linked in.
TEST(NoHang, RunKilledBeforeTheRenameLeavesNoTemporaryFile) {
  struct Case {
    const char* call;
    int upgrades;  // whether the users file was upgraded by then
  };
  for (const Case& c : {Case{"fsync", 0}, Case{"linkat", 1}}) {
    SCOPED_TRACE(c.call);
    Bbs bbs(3);
    e2e::Child child = e2e::SpawnTraced(
        {"-e", std::string("trace=") + c.call, "-e",
         std::string("inject=") + c.call + ":signal=SIGKILL:when=1"},
        e2e::FastBinaryPath(), bbs.Args(kCaller), bbs.Node(kCaller));
    const e2e::BinaryRun run = e2e::Collect(child);
    EXPECT_EQ(run.exit_code, 128 + SIGKILL) << run.output;
    EXPECT_EQ(bbs.Upgrades(kCaller), c.upgrades);
    EXPECT_TRUE(bbs.DropFileIsOld(kCaller));
    bbs.ExpectNoStrayFiles(kCaller);
  }
}

// The search of the door directory for the drop file's spelling fails at
// each of its reads in turn (EIO from getdents64): the run ends with the
// runtime error, and no second drop file appears beside the old one.
TEST(NoHang, FailedDirectorySearchMakesNoSecondDropFile) {
  Bbs bbs(3);
  // The drop file is first read in a directory of its own, so that only the
  // door directory's searches meet the fault.
  const std::filesystem::path start = bbs.Root() / "start";
  int injected = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    bbs.Restore();
    std::filesystem::remove_all(start);
    std::filesystem::create_directory(start);
    std::filesystem::copy(bbs.Node(kCaller) / "SFDOORS.DAT", start);
    e2e::Child child = e2e::SpawnTraced(
        {"-P", bbs.Node(kCaller).string(), "-e", "trace=getdents64", "-e",
         "inject=getdents64:error=EIO:when=" + std::to_string(n)},
        e2e::FastBinaryPath(), bbs.Args(kCaller), start);
    std::string trace;
    const bool hit = e2e::WaitForTrace(child, "(INJECTED)", trace);
    const e2e::BinaryRun run = e2e::Collect(child);
    bbs.ExpectNoStrayFiles(kCaller);
    if (!hit) break;
    ++injected;
    // A read whose failure changes nothing may let the run complete.
    if (run.exit_code != 0) {
      EXPECT_TRUE(bbs.DropFileIsOld(kCaller));
      EXPECT_NE(run.output.find("Runtime error 162 at "), std::string::npos)
          << run.output;
      EXPECT_EQ(run.exit_code, 162);
    } else {
      EXPECT_FALSE(bbs.DropFileIsOld(kCaller));
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(injected, 0);
}

// Runs the fast binary under strace with its output in the file `out`.
e2e::Child SpawnWithOutputIn(const Bbs& bbs, const std::string& out,
                             const std::vector<std::string>& strace_options) {
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > " + out,
                                   e2e::FastBinaryPath()};
  const std::vector<std::string> door = bbs.Args(kCaller);
  args.insert(args.end(), door.begin(), door.end());
  return e2e::SpawnTraced(strace_options, "/bin/sh", args, bbs.Node(kCaller));
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An output that takes nothing for a moment (EAGAIN, as a full non-blocking
// pipe answers) gets all of the text once it takes it again.
TEST(NoHang, ConsoleThatRefusesForAMomentLosesNothing) {
  Bbs bbs(3);
  e2e::Child plain = e2e::SpawnBounded(e2e::FastBinaryPath(), bbs.Args(kCaller),
                                       bbs.Node(kCaller));
  const std::string want = e2e::Collect(plain).output;
  ASSERT_NE(want.find(kReport), std::string::npos);
  bbs.Restore();
  const std::string out = (bbs.Root() / "out").string();
  e2e::Child child = SpawnWithOutputIn(bbs, out,
                                       {"-P", out, "-e", "trace=write", "-e",
                                        "inject=write:error=EAGAIN:when=1..3"});
  const e2e::BinaryRun run = e2e::Collect(child);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(FileText(out), want);
  EXPECT_EQ(bbs.Upgrades(kCaller), 1);
}

// A console that is gone changes neither the file work nor the exit code.
TEST(NoHang, ConsoleThatIsGoneChangesNothing) {
  for (const bool closed_pipe : {true, false}) {
    SCOPED_TRACE(closed_pipe ? "a pipe whose reader is gone (EPIPE)"
                             : "an output that fails (EIO)");
    Bbs bbs(3);
    e2e::Child child;
    if (closed_pipe) {
      child = e2e::SpawnBounded(e2e::FastBinaryPath(), bbs.Args(kCaller),
                                bbs.Node(kCaller));
      close(child.output_fd);
      child.output_fd = open("/dev/null", O_RDONLY);
    } else {
      const std::string out = (bbs.Root() / "out").string();
      child = SpawnWithOutputIn(
          bbs, out,
          {"-P", out, "-e", "trace=write", "-e", "inject=write:error=EIO"});
    }
    const e2e::BinaryRun run = e2e::Collect(child);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(bbs.Upgrades(kCaller), 1);
    EXPECT_FALSE(bbs.DropFileIsOld(kCaller));
    EXPECT_EQ(bbs.LogLines(kCaller), 1);
  }
}

}  // namespace
}  // namespace proof
