// The built program beside other nodes, other programs' locks and signals:
// every file is always either as it was or completely new.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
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
  static const std::regex lines("(CALLER [0-9]+ Was Upgraded to a 20 Via The VORN\r\n)*");
  EXPECT_TRUE(std::regex_match(log.substr(bbs.OldLog().size()), lines)) << log;
}

constexpr off_t kRecord = 315;

std::string Users(const Bbs& bbs) { return (bbs.System() / "SFUSERS.DAT").string(); }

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

TEST(Proof, SameCallerTwiceAtOnceKeepsBothAdditions) {
  Bbs bbs(3);
  // Two node directories for the one caller, as two lines would have.
  std::filesystem::copy(bbs.Node(1), bbs.Root() / "second");
  std::vector<std::string> second_args = bbs.Args(1);
  second_args[3] = (bbs.Root() / "second").string();
  Child a = e2e::Spawn(e2e::BinaryPath(), bbs.Args(1), bbs.Node(1));
  Child b = e2e::Spawn(e2e::BinaryPath(), second_args, bbs.Root() / "second");
  const BinaryRun run_a = e2e::Collect(a);
  const BinaryRun run_b = e2e::Collect(b);
  EXPECT_EQ(run_a.exit_code, 0) << run_a.output;
  EXPECT_EQ(run_b.exit_code, 0) << run_b.output;
  EXPECT_EQ(bbs.Upgrades(1), 2);
  bbs.ExpectOnlyRecordChanged(1);
  EXPECT_EQ(bbs.LogLines(1), 2);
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
  EXPECT_NE(done.output.find(" Unable to Update UsersFile \n Program Halting... \n"),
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
  EXPECT_NE(run.output.find("Runtime error 005 at "), std::string::npos) << run.output;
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
  Child ref = e2e::Spawn(e2e::FastBinaryPath(), reference.Args(1), reference.Node(1));
  const std::string want = e2e::Collect(ref).output;

  node::OtherNode holder(node::OpensWith(Users(bbs), 0x12));  // deny all
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  Child run = e2e::Spawn(e2e::FastBinaryPath(), bbs.Args(1), bbs.Node(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(bbs.Upgrades(1), 0);
  holder.Release();
  const BinaryRun done = e2e::Collect(run);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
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
      children.push_back(
          e2e::Spawn(e2e::FastBinaryPath(), bbses[i]->Args(1), bbses[i]->Node(1)));
      kills.push_back({point_us(random), i});
    }
    std::sort(kills.begin(), kills.end());
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [at, node] : kills) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(at));
      kill(children[node].pid, signal);
    }
    for (int i = 0; i < kNodes; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + " node " + std::to_string(i));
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
        if (run.exit_code == 128 + signal && expected_killed_code != run.exit_code) {
          // The signal came before the program had started to handle it:
          // nothing may have been touched yet.
          EXPECT_EQ(upgrades, 0);
          EXPECT_TRUE(drop_old);
        } else {
          EXPECT_EQ(run.exit_code, expected_killed_code) << run.output;
        }
        // The steps run in order: nothing later is done before something earlier.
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

TEST(Proof, SigintAtManyPoints) { SignalAtManyPoints(SIGINT, 8, 255); }
TEST(Proof, SigtermAtManyPoints) { SignalAtManyPoints(SIGTERM, 8, 255); }
TEST(Proof, SigkillAtRandomPoints) { SignalAtManyPoints(SIGKILL, 40, 128 + SIGKILL); }

}  // namespace
}  // namespace proof
