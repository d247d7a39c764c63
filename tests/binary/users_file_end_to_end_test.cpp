// The built binary beside another node that holds the users file or locks
// the caller's record, on a terminal and redirected.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "binary_runner.h"
#include "demo_bbs.h"
#include "driver/user_record.h"
#include "fakes.h"
#include "other_node.h"

namespace {

using driver::kUserRecordSize;
using driver::UserRecord;
using node::OtherNode;

constexpr int kCaller = 1;  // NEWCOMER: level 10, 45 minutes

class UsersFileEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  UsersFileEndToEnd() {
    demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), kCaller);
    before = Users();
  }
  std::vector<std::string> Args() const {
    return {"20", "30", (dir.path() / "sys").string(),
            (dir.path() / "node1").string()};
  }
  e2e::BinaryRun Run() {
    e2e::BinaryRun run =
        e2e::RunBinary(Args(), dir.path() / "node1", GetParam());
    if (GetParam()) {
      terminal = e2e::TerminalText(run.output);
      run.output = e2e::PlainText(run.output);
    }
    return run;
  }
  std::string Users() const { return dir.Get("sys/SFUSERS.DAT"); }
  std::string UsersPath() const {
    return (dir.path() / "sys" / "SFUSERS.DAT").string();
  }
  UserRecord Caller() const {
    const std::string bytes =
        Users().substr(kCaller * kUserRecordSize, kUserRecordSize);
    UserRecord record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return record;
  }

  fakes::ScratchDir dir;
  std::string before;
  std::string terminal;  // on a terminal: the text with its escape sequences
};

// The end of a run's output, for a failure message (the title screen is long).
std::string Tail(const std::string& output) {
  return output.size() > 600 ? output.substr(output.size() - 600) : output;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_P(UsersFileEndToEnd, RecordLockedByAnotherProgramIsNeverWritten) {
  // A classic fcntl lock, as any program may take, on the caller's record.
  OtherNode locker(node::ClassicLock(UsersPath(), kCaller * 315, 315));
  ASSERT_TRUE(locker.held());
  const e2e::BinaryRun run = Run();
  EXPECT_EQ(run.exit_code, 5);
  const std::regex line("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
  EXPECT_TRUE(std::regex_search(run.output, line)) << Tail(run.output);
  EXPECT_EQ(run.output.find("UserNumber... :"), std::string::npos);
  EXPECT_EQ(Users(), before);
  if (GetParam()) {
    const std::regex shown(
        "^" + std::regex_replace(e2e::Sgr(-1), std::regex("\\["), "\\[") +
        "\x1b\\[2J\x1b\\[HRuntime error 005 at "
        "[0-9A-F]{4}:[0-9A-F]{4}\\.\n\x1b\\[0m$");
    EXPECT_TRUE(std::regex_search(terminal, shown)) << terminal;
  }
}

TEST_P(UsersFileEndToEnd, NodeHoldingTheFileIsWaitedFor) {
  OtherNode holder(node::OpensWith(UsersPath(), 0x12));  // read/write, deny all
  ASSERT_TRUE(holder.held());
  // Lets go while the program is still trying: once two of its attempts have
  // been refused, long before its ten seconds are over.
  node::OpenWatch opens(UsersPath());
  bool retried = false;
  std::thread release([&] {
    retried = opens.WaitForOpens(2);
    holder.Release();
  });
  const e2e::BinaryRun run = Run();
  release.join();
  EXPECT_TRUE(retried);
  EXPECT_EQ(run.exit_code, 0) << Tail(run.output);
  const std::string block =
      "UserNumber... :1\n"
      "User....: NEWCOMER\n"
      "Old SecurityLevel... : 10\n" +
      std::string(42, ' ') +
      "\n"
      "Now Updating Users File & Door Data File... Please Wait...\n"
      "NEWCOMER Now has a securitylevel of..: 20\n"
      "NEWCOMER Will have 75 Minutes This Call\n";
  EXPECT_NE(run.output.find(block), std::string::npos) << Tail(run.output);
  if (GetParam()) {
    const std::size_t updating = block.find("Now Updating");
    const std::size_t green = block.find("NEWCOMER Now has");
    EXPECT_EQ(terminal, e2e::Sgr(-1) + "\x1b[2J\x1b[H" +
                            block.substr(0, updating) + e2e::Sgr(14, -1, true) +
                            block.substr(updating, green - updating) +
                            e2e::Sgr(2) + block.substr(green) + e2e::kResetSgr);
  }
  EXPECT_EQ(run.output.find("In Use"), std::string::npos);
  EXPECT_EQ(driver::SecurityLevel(Caller()), 20);
  EXPECT_EQ(driver::Minutes(Caller()), 75);
  EXPECT_EQ(Users().size(), before.size());
}

INSTANTIATE_TEST_SUITE_P(Output, UsersFileEndToEnd,
                         ::testing::Values(false, true), [](const auto& info) {
                           return info.param ? "Terminal" : "Redirected";
                         });

class UsersFileBesideNodes : public UsersFileEndToEnd {};

TEST_F(UsersFileBesideNodes, LockTakenAfterTheFirstReadRefusesTheUpdate) {
  e2e::Child child =
      e2e::Spawn(e2e::BinaryPath(), Args(), dir.path() / "node1");
  std::string so_far;
  // The program waits a second after this notice before it locks the record.
  ASSERT_TRUE(e2e::WaitForOutput(child, "Please Wait...\n", so_far));
  OtherNode locker(node::ClassicLock(UsersPath(), kCaller * 315 + 114, 2));
  ASSERT_TRUE(locker.held());
  const e2e::BinaryRun run = e2e::Collect(child, so_far);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(EndsWith(run.output,
                       "Please Wait...\n Unable to Update UsersFile \n"
                       " Program Halting... \n"))
      << Tail(run.output);
  EXPECT_EQ(Users(), before);
}

TEST_F(UsersFileBesideNodes, FileHeldForTenSecondsEndsTheRun) {
  OtherNode holder(
      node::OpensWith(UsersPath(), 0x22));  // read/write, deny write
  ASSERT_TRUE(holder.held());
  // The build with short waits: the ten seconds are measured on the time of
  // day, so only the half-second pauses between attempts get shorter.
  e2e::Child child =
      e2e::Spawn(e2e::FastBinaryPath(), Args(), dir.path() / "node1");
  const e2e::BinaryRun run = e2e::Collect(child);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(
      EndsWith(run.output, "SFUSERS.DAT In Use\nProgram Halting...\a\n"))
      << Tail(run.output);
  EXPECT_EQ(run.output.find("UserNumber"), std::string::npos);
  EXPECT_EQ(Users(), before);
}

}  // namespace
