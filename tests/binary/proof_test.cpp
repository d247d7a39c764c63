// The built program beside other nodes, other programs' locks and signals:
// every file is always either as it was or completely new.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "bbs_fixture.h"
#include "binary_runner.h"
#include "other_node.h"

namespace proof {
namespace {

using e2e::BinaryRun;
using e2e::Child;

// The log after its earlier lines holds whole upgrade lines only.
void ExpectLogWhole(const Bbs& bbs) {
  const std::string log = bbs.Log();
  ASSERT_EQ(log.rfind(bbs.OldLog(), 0), 0u);
  static const std::regex lines(
      "(CALLER [0-9]+ Was Upgraded to a 20 Via The VORN\r\n)*");
  EXPECT_TRUE(std::regex_match(log.substr(bbs.OldLog().size()), lines)) << log;
}

constexpr off_t kRecord = 315;

std::string Users(const Bbs& bbs) {
  return (bbs.System() / "SFUSERS.DAT").string();
}

TEST(Proof, EightNodesAtOnce) {
  Bbs bbs(8);
  std::vector<Child> children;
  for (int caller = 0; caller < 8; ++caller) {
    children.push_back(
        e2e::Spawn(e2e::FastBinaryPath(), bbs.Args(caller), bbs.Node(caller)));
  }
  for (int caller = 0; caller < 8; ++caller) {
    SCOPED_TRACE(caller);
    const BinaryRun run = e2e::Collect(children[caller]);
    const int upgrades = bbs.Upgrades(caller);
    if (run.exit_code == 0) {
      EXPECT_EQ(upgrades, 1);
      EXPECT_FALSE(bbs.DropFileIsOld(caller));
      EXPECT_EQ(bbs.LogLines(caller), 1);
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_NE(run.output.find("In Use"), std::string::npos) << run.output;
      EXPECT_EQ(upgrades, 0);
      EXPECT_EQ(bbs.LogLines(caller), 0);
    }
    bbs.ExpectNoStrayFiles(caller);
  }
  ExpectLogWhole(bbs);
}

// The trace line of a refused lock or read of caller 1's record: a lock
// that F_OFD_SETLK refuses, or F_OFD_GETLK reporting another's lock.
constexpr char kRecordRefused[] =
    "l_type=F_WRLCK, l_whence=SEEK_SET, l_start=315, l_len=315";

// strace's filter for the calls on the users file of `bbs`.
std::vector<std::string> OnUsersFile(const Bbs& bbs,
                                     std::vector<std::string> more) {
  std::vector<std::string> options = {"-P", Users(bbs)};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// Two nodes upgrade the same caller at the same instant: the second meets
// the first one's record lock at its first read, or at its own lock. The
// first node is stopped while it holds the lock, and goes on only once the
// second has been refused, so the meeting happens on every run; another
// node's lock is held for a moment only and is waited for.
TEST(Proof, SameCallerTwiceAtOnceKeepsBothAdditions) {
  for (const bool at_first_read : {true, false}) {
    SCOPED_TRACE(at_first_read ? "meeting at the first read"
                               : "meeting at the lock");
    Bbs bbs(3);
    std::filesystem::copy(bbs.Node(1), bbs.Root() / "second");
    std::vector<std::string> second_args = bbs.Args(1);
    second_args[3] = (bbs.Root() / "second").string();
    // The second node: stopped after its first read (at the seek that
    // follows it, the 3rd on the file) when it is to meet the lock at its own
    // locking; its refusals show in its trace. A node is stopped only
    // between two calls of the DOS layer, never while it holds the guard.
    std::vector<std::string> second_options =
        OnUsersFile(bbs, {"-e", "trace=fcntl,lseek"});
    if (!at_first_read) {
      second_options.insert(second_options.end(),
                            {"-e", "inject=lseek:signal=SIGSTOP:when=3"});
    }
    Child b = e2e::SpawnTraced(second_options, e2e::BinaryPath(), second_args,
                               bbs.Root() / "second");
    std::string b_trace;
    if (!at_first_read) {
      ASSERT_TRUE(e2e::WaitForTrace(b, "stopped by SIGSTOP", b_trace));
    }
    // The first node stops while it holds the lock: after its fresh read, at
    // the seek before its write (the 5th on the file).
    Child a = e2e::SpawnTraced(
        OnUsersFile(bbs, {"-e", "trace=lseek", "-e",
                          "inject=lseek:signal=SIGSTOP:when=5"}),
        e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1));
    std::string a_trace;
    ASSERT_TRUE(e2e::WaitForTrace(a, "stopped by SIGSTOP", a_trace));
    if (!at_first_read) e2e::SignalGroup(b, SIGCONT);
    ASSERT_TRUE(e2e::WaitForTrace(b, kRecordRefused, b_trace)) << b_trace;
    e2e::SignalGroup(a, SIGCONT);
    const BinaryRun run_a = e2e::Collect(a);
    const BinaryRun run_b = e2e::Collect(b);
    EXPECT_EQ(run_a.exit_code, 0) << run_a.output;
    EXPECT_EQ(run_b.exit_code, 0) << run_b.output;
    EXPECT_EQ(bbs.Upgrades(1), 2);
    bbs.ExpectOnlyRecordChanged(1);
    EXPECT_EQ(bbs.LogLines(1), 2);
  }
}

// Another node upgrades the same caller right after this run's unlock. The
// check that the file holds this run's values is made under the lock, so the
// other node's write cannot fall before it: the run stops right before its
// check (the seek to the record, the 7th on the file), and the other node
// writes as soon as the record lock lets it.
TEST(Proof, ReadBackIsCheckedBeforeAnotherNodeCanWrite) {
  Bbs bbs(3);
  Child a =
      e2e::SpawnTraced(OnUsersFile(bbs, {"-e", "trace=lseek", "-e",
                                         "inject=lseek:signal=SIGSTOP:when=7"}),
                       e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1));
  std::string trace;
  ASSERT_TRUE(e2e::WaitForTrace(a, "stopped by SIGSTOP", trace));
  // The other node: lock the record, add its upgrade, unlock.
  const int fd = open(Users(bbs).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto other_upgrade = [&](int cmd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kRecord;
    lock.l_len = kRecord;
    if (fcntl(fd, cmd, &lock) != 0) return false;
    std::string record(kRecord, '\0');
    EXPECT_EQ(pread(fd, record.data(), kRecord, kRecord), kRecord);
    const int minutes =
        static_cast<int16_t>(static_cast<uint8_t>(record[134]) |
                             static_cast<uint8_t>(record[135]) << 8) +
        kAddTime;
    record[114] = static_cast<char>(kNewLevel);
    record[115] = 0;
    record[134] = static_cast<char>(minutes & 0xFF);
    record[135] = static_cast<char>((minutes >> 8) & 0xFF);
    EXPECT_EQ(pwrite(fd, record.data(), kRecord, kRecord), kRecord);
    lock.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &lock);
    return true;
  };
  const bool wrote_at_once = other_upgrade(F_OFD_SETLK);
  e2e::SignalGroup(a, SIGCONT);
  const BinaryRun run = e2e::Collect(a);
  // Refused while this run held the lock: it writes after the run.
  if (!wrote_at_once) {
    EXPECT_TRUE(other_upgrade(F_OFD_SETLKW));
  }
  close(fd);
  EXPECT_FALSE(wrote_at_once) << "the record was not locked before the check";
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("Unable to change Security Level"),
            std::string::npos);
  EXPECT_EQ(bbs.Upgrades(1), 2);
  EXPECT_FALSE(bbs.DropFileIsOld(1));
  EXPECT_EQ(bbs.LogLines(1), 1);
}

TEST(Proof, ClassicLockOnTheRecordWhenTheWriteComes) {
  Bbs bbs(3);
  Child run = e2e::Spawn(e2e::BinaryPath(), bbs.Args(1), bbs.Node(1));
  std::string so_far;
  // The write follows this line by a second.
  ASSERT_TRUE(e2e::WaitForOutput(run, "Please Wait...", so_far));
  node::OtherNode lock(node::ClassicLock(Users(bbs), kRecord, kRecord));
  ASSERT_TRUE(lock.held());
  const BinaryRun done = e2e::Collect(run, so_far);
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_NE(
      done.output.find(" Unable to Update UsersFile \n Program Halting... \n"),
      std::string::npos)
      << done.output;
  EXPECT_EQ(bbs.Upgrades(1), 0);
  EXPECT_TRUE(bbs.DropFileIsOld(1));
  EXPECT_EQ(bbs.LogLines(1), 0);
}

TEST(Proof, ClassicLockBeforeTheFirstReadIsRuntimeError5) {
  Bbs bbs(3);
  node::OtherNode lock(node::ClassicLock(Users(bbs), kRecord, kRecord));
  ASSERT_TRUE(lock.held());
  const BinaryRun run = e2e::RunBinary(bbs.Args(1), bbs.Node(1), false);
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_NE(run.output.find("Runtime error 005 at "), std::string::npos)
      << run.output;
  EXPECT_EQ(bbs.Upgrades(1), 0);
}

TEST(Proof, ClassicLockOnAnotherRecordHasNoEffect) {
  Bbs bbs(3);
  node::OtherNode lock(node::ClassicLock(Users(bbs), 2 * kRecord, kRecord));
  ASSERT_TRUE(lock.held());
  Child run = e2e::Spawn(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1));
  const BinaryRun done = e2e::Collect(run);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(bbs.Upgrades(1), 1);
  bbs.ExpectOnlyRecordChanged(1);
}

TEST(Proof, DenyAllNodeIsWaitedForSilently) {
  Bbs bbs(3);
  // A reference run shows what the console says when nobody is in the way.
  Bbs reference(3);
  Child ref =
      e2e::Spawn(e2e::FastBinaryPath(), reference.Args(1), reference.Node(1));
  const std::string want = e2e::Collect(ref).output;

  node::OtherNode holder(node::OpensWith(Users(bbs), 0x12));  // deny all
  ASSERT_TRUE(holder.held());
  node::OpenWatch opens(Users(bbs));
  Child run = e2e::Spawn(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1));
  // Three refused attempts: the program is trying again, and silently.
  ASSERT_TRUE(opens.WaitForOpens(3));
  EXPECT_EQ(bbs.Upgrades(1), 0);
  holder.Release();
  const BinaryRun done = e2e::Collect(run);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(done.output, want);
  EXPECT_EQ(bbs.Upgrades(1), 1);
}

// Ends runs at many points with `signal` and checks the files after each.
void SignalAtManyPoints(int signal, int rounds, int expected_killed_code) {
  constexpr int kNodes = 8;
  std::vector<std::unique_ptr<Bbs>> bbses;
  for (int i = 0; i < kNodes; ++i) bbses.push_back(std::make_unique<Bbs>(2));
  std::mt19937 random(12345 + signal);
  std::uniform_int_distribution<int> point_us(0, 160000);
  int ended_early = 0, completed = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::pair<int, int>> kills;  // (microseconds, node)
    std::vector<Child> children;
    for (int i = 0; i < kNodes; ++i) {
      bbses[i]->Restore();
      children.push_back(e2e::Spawn(e2e::FastBinaryPath(), bbses[i]->Args(1),
                                    bbses[i]->Node(1)));
      kills.push_back({point_us(random), i});
    }
    std::sort(kills.begin(), kills.end());
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [at, node] : kills) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(at));
      kill(children[node].pid, signal);
    }
    for (int i = 0; i < kNodes; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + " node " +
                   std::to_string(i));
      const BinaryRun run = e2e::Collect(children[i]);
      const Bbs& bbs = *bbses[i];
      const int upgrades = bbs.Upgrades(1);
      EXPECT_TRUE(upgrades == 0 || upgrades == 1);
      const bool drop_old = bbs.DropFileIsOld(1);
      const int log_lines = bbs.LogLines(1);
      ExpectLogWhole(bbs);
      if (run.exit_code == 0) {
        ++completed;
        EXPECT_EQ(upgrades, 1);
        EXPECT_FALSE(drop_old);
        EXPECT_EQ(log_lines, 1);
      } else {
        ++ended_early;
        if (run.exit_code == 128 + signal &&
            expected_killed_code != run.exit_code) {
          // The signal came before the program had started to handle it:
          // nothing may have been touched yet.
          EXPECT_EQ(upgrades, 0);
          EXPECT_TRUE(drop_old);
        } else {
          EXPECT_EQ(run.exit_code, expected_killed_code) << run.output;
        }
        // The steps run in order: nothing later is done before something
        // earlier.
        EXPECT_TRUE(upgrades != 0 || drop_old);
        EXPECT_TRUE(!drop_old || log_lines == 0);
      }
      if (signal != SIGKILL) bbs.ExpectNoStrayFiles(1);
    }
  }
  // The points must reach both before and after the end of a run.
  EXPECT_GT(ended_early, 0);
  ::testing::Test::RecordProperty("ended_early", ended_early);
  ::testing::Test::RecordProperty("completed", completed);
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Where no thread can be made (a limit on processes, a failing clone3), the
// run does the helpers' work itself: on a terminal, where the display plugin
// and the speaker are both prepared during the first wait, and redirected,
// where only the speaker is.
TEST(Proof, WithoutHelperThreadsTheRunGoesOn) {
  if (e2e::FastBinaryPath().find("/emulated/") != std::string::npos) {
    GTEST_SKIP() << "the emulator cannot start without threads of its own";
  }
  const std::vector<std::string> no_threads = {
      "-e", "trace=clone,clone3", "-e", "inject=clone,clone3:error=EAGAIN"};
  for (const bool on_terminal : {true, false}) {
    SCOPED_TRACE(on_terminal ? "on a terminal" : "redirected");
    Bbs bbs(3);
    BinaryRun run;
    std::string trace;
    if (on_terminal) {
      const std::filesystem::path report = bbs.Root() / "trace";
      std::vector<std::string> command = {"-f", "-qq", "-o", report.string()};
      command.insert(command.end(), no_threads.begin(), no_threads.end());
      command.push_back("--");
      command.push_back(e2e::FastBinaryPath());
      const std::vector<std::string> args = bbs.Args(1);
      command.insert(command.end(), args.begin(), args.end());
      // LeakSanitizer cannot work under a tracer; the sanitizers' other
      // checks stay on.
      const char* asan = std::getenv("ASAN_OPTIONS");
      const std::string asan_options =
          "ASAN_OPTIONS=" +
          (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
          "detect_leaks=0";
      run = e2e::RunOnTerminal("/usr/bin/strace", command, bbs.Node(1),
                               {asan_options});
      trace = Slurp(report);
      std::filesystem::remove(report);
      // The picture was shown all the same.
      EXPECT_NE(run.output.find("\x1b[?1049h"), std::string::npos);
    } else {
      Child child = e2e::SpawnTraced(no_threads, e2e::FastBinaryPath(),
                                     bbs.Args(1), bbs.Node(1));
      e2e::WaitForTrace(child, "(INJECTED)", trace);
      run = e2e::Collect(child);
    }
    EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(bbs.Upgrades(1), 1);
    EXPECT_FALSE(bbs.DropFileIsOld(1));
    EXPECT_EQ(bbs.LogLines(1), 1);
  }
}

// A plugin runs with the program's rights, often root's: a copy of the
// program in a folder that others can write loads no plugin planted there,
// and runs without it; in a folder only its owner can write it loads it.
TEST(Proof, APluginIsLoadedOnlyFromAFolderNoOneElseCanWrite) {
  if (e2e::FastBinaryPath().find("/emulated/") != std::string::npos) {
    GTEST_SKIP() << "the program runs through an emulator from the build tree";
  }
  const struct {
    const char* what;
    mode_t mode;
    bool loaded;
  } cases[] = {
      {"the owner's", 0755, true},
      {"its group's too", 0775, false},
      {"anyone's", 0777, false},
      {"anyone's, sticky like /tmp", 01777, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs(3);
    const std::filesystem::path folder = bbs.Root() / "bin";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(e2e::FastBinaryPath(), folder / "parvex12");
    std::filesystem::copy_file(PARVEX12_PLANTED_PLUGIN,
                               folder / "parvex12_display.so");
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    const std::filesystem::path mark = bbs.Root() / "planted plugin ran";
    const BinaryRun run = e2e::RunOnTerminal(
        (folder / "parvex12").string(), bbs.Args(1), bbs.Node(1),
        {"PARVEX12_PLANTED_MARK=" + mark.string()});
    EXPECT_EQ(std::filesystem::exists(mark), c.loaded);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(bbs.Upgrades(1), 1);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    std::filesystem::remove_all(folder);
    std::filesystem::remove(mark);
  }
}

// Hang-up is how a caller leaves: SIGHUP takes the way out that SIGINT and
// SIGTERM take, during the wait before the write (the real binary, whose
// wait lasts a second): exit code 255 and every file as it was. The three
// runs go at once.
TEST(Proof, EveryBreakSignalEndsTheRunBeforeTheWrite) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::vector<std::unique_ptr<Bbs>> bbses;
  std::vector<Child> children;
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    bbses.push_back(std::make_unique<Bbs>(3));
    children.push_back(
        e2e::Spawn(e2e::BinaryPath(), bbses[i]->Args(1), bbses[i]->Node(1)));
  }
  // Each run is signalled as soon as it says it waits; then all are
  // collected.
  std::vector<std::string> so_far(std::size(signals));
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    ASSERT_TRUE(e2e::WaitForOutput(children[i], "Please Wait...", so_far[i]));
    kill(children[i].pid, signals[i]);
  }
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    SCOPED_TRACE(strsignal(signals[i]));
    const BinaryRun run = e2e::Collect(children[i], so_far[i]);
    EXPECT_EQ(run.exit_code, 255) << run.output;
    const Bbs& bbs = *bbses[i];
    EXPECT_EQ(bbs.Upgrades(1), 0);
    EXPECT_TRUE(bbs.DropFileIsOld(1));
    EXPECT_EQ(bbs.LogLines(1), 0);
    bbs.ExpectNoStrayFiles(1);
  }
}

// strace's options that keep a run away from this machine's own lock
// directories, so that its only rename is the drop file's (renameat where
// the C library has no rename call, as on arm64).
std::vector<std::string> NoLockDirs(const Bbs& bbs,
                                    std::vector<std::string> more) {
  std::vector<std::string> options = {
      "-E", "PARVEX12_TEST_LOCK_DIR_BASE=" + (bbs.Root() / "no base").string()};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// Sets the time of the last change of `path` an hour back.
void AgeAnHour(const std::filesystem::path& path) {
  struct timeval then;
  gettimeofday(&then, nullptr);
  then.tv_sec -= 3600;
  const struct timeval times[2] = {then, then};
  EXPECT_EQ(utimes(path.c_str(), times), 0) << path;
}

// The new drop file's owner, group and permission bits go to the disk with
// its bytes: they are given before its flush (made ahead during the wait
// after "Now Updating"), and the commit after the last wait flushes only
// the directory.
TEST(Proof, TheNewDropFileGetsItsOwnerAndBitsBeforeItsFlush) {
  Bbs bbs(3);
  Child run =
      e2e::SpawnTraced(NoLockDirs(bbs, {"-e", "trace=fchown,fchmod,fsync"}),
                       e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1));
  std::string trace;
  e2e::WaitForTrace(run, "the end of the report", trace);
  const BinaryRun done = e2e::Collect(run);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  std::string calls;
  static const std::regex call("(fchown|fchmod|fsync)\\(");
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), call);
       it != std::sregex_iterator(); ++it) {
    calls += (*it)[1].str() + " ";
  }
  EXPECT_EQ(calls, "fchown fchmod fsync fsync ") << trace;
}

// A run killed between linking its new drop file in and the rename leaves
// the temporary name behind. A later run, with every name it used to try
// taken by such leftovers, removes them and completes; a run stopped between
// its link and its rename keeps its own temporary name through another
// run's clearing, and completes when it goes on.
TEST(Proof, TemporariesOfKilledRunsAreRemovedAndLiveOnesKept) {
  const std::string door = e2e::FastBinaryPath();
  Bbs bbs(3);
  const std::filesystem::path node = bbs.Node(1);
  Child killed = e2e::SpawnTraced(
      NoLockDirs(bbs,
                 {"-e", "trace=rename,renameat,renameat2", "-e",
                  "inject=rename,renameat,renameat2:signal=SIGKILL:when=1"}),
      door, bbs.Args(1), node);
  EXPECT_EQ(e2e::Collect(killed).exit_code, 128 + SIGKILL);
  EXPECT_EQ(bbs.Upgrades(1), 1);
  EXPECT_TRUE(bbs.DropFileIsOld(1));
  ASSERT_TRUE(std::filesystem::exists(node / "SFDOORS.DAT.0.tmp"));
  for (int n = 1; n < 100; ++n) {
    std::filesystem::copy_file(
        node / "SFDOORS.DAT.0.tmp",
        node / ("SFDOORS.DAT." + std::to_string(n) + ".tmp"));
  }
  for (int n = 0; n < 100; ++n) {
    AgeAnHour(node / ("SFDOORS.DAT." + std::to_string(n) + ".tmp"));
  }
  Child next = e2e::SpawnTraced(NoLockDirs(bbs, {"-e", "trace=none"}), door,
                                bbs.Args(1), node);
  const BinaryRun done = e2e::Collect(next);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(bbs.Upgrades(1), 2);
  EXPECT_EQ(bbs.LogLines(1), 1);
  bbs.ExpectNoStrayFiles(1);

  // Stopped between its link and its rename (right after the link: a
  // stopping signal takes effect once the call is made), and its name made
  // to look old.
  Child stopped =
      e2e::SpawnTraced(NoLockDirs(bbs, {"-e", "trace=linkat", "-e",
                                        "inject=linkat:signal=SIGSTOP:when=1"}),
                       door, bbs.Args(1), node);
  std::string trace;
  ASSERT_TRUE(e2e::WaitForTrace(stopped, "stopped by SIGSTOP", trace));
  const std::filesystem::path live = node / "SFDOORS.DAT.0.tmp";
  ASSERT_TRUE(std::filesystem::exists(live));
  AgeAnHour(live);
  Child beside = e2e::SpawnTraced(NoLockDirs(bbs, {"-e", "trace=none"}), door,
                                  bbs.Args(1), node);
  const BinaryRun beside_done = e2e::Collect(beside);
  EXPECT_EQ(beside_done.exit_code, 0) << beside_done.output;
  EXPECT_TRUE(std::filesystem::exists(live));
  e2e::SignalGroup(stopped, SIGCONT);
  const BinaryRun stopped_done = e2e::Collect(stopped);
  EXPECT_EQ(stopped_done.exit_code, 0) << stopped_done.output;
  EXPECT_EQ(bbs.Upgrades(1), 4);
  bbs.ExpectNoStrayFiles(1);
}

TEST(Proof, SigintAtManyPoints) { SignalAtManyPoints(SIGINT, 8, 255); }
TEST(Proof, SigtermAtManyPoints) { SignalAtManyPoints(SIGTERM, 8, 255); }
TEST(Proof, SigkillAtRandomPoints) {
  SignalAtManyPoints(SIGKILL, 40, 128 + SIGKILL);
}

}  // namespace
}  // namespace proof
