// parvex12.exe run as a Windows process, beside other nodes that are Windows
// processes of their own, in one Wine server (or on Windows itself).

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "binary_runner.h"
#include "demo_bbs.h"
#include "fakes.h"
#include "other_node_win32.h"

namespace {

constexpr int kCaller = 1;  // NEWCOMER: level 10, 45 minutes
constexpr int kRecord = 315;

const char kUsage[] =
    " Program Usage ... Parvex12 newlevel addTime Path Path\r\n"
    " Example:  Parvex12 20 30 e:\\sf\\work e:\\sf\\kest\r\n"
    " Program Halting...\a\r\n";

// The report of a complete run for the demo caller, as the console shows it.
const char kReport[] =
    "NEWCOMER Now has a securitylevel of..: 20\r\n"
    "NEWCOMER Will have 75 Minutes This Call\r\n";

class WindowsEndToEnd : public ::testing::Test {
 protected:
  WindowsEndToEnd() {
    demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), kCaller);
    before = Users();
  }
  std::string Path(const char* sub) const {
    return (dir.path() / sub).string();
  }
  std::vector<std::string> Args() const {
    return {"20", "30", Path("sys"), Path("node1")};
  }
  // The program with its real waits.
  e2e::BinaryRun Run(const std::vector<std::string>& args) {
    return e2e::RunBinary(args, dir.path() / "node1", false);
  }
  // The same program with every wait a fiftieth, where the waits do not matter.
  e2e::BinaryRun RunFast(const std::vector<std::string>& args) {
    e2e::Child child =
        e2e::Spawn(e2e::FastBinaryPath(), args, dir.path() / "node1");
    return e2e::Collect(child);
  }
  std::string Users() const { return dir.Get("sys/SFUSERS.DAT"); }
  std::string UsersPath() const { return Path("sys\\SFUSERS.DAT"); }
  int Level(int caller) const {
    const std::string u = Users();
    return static_cast<int16_t>(
        static_cast<uint8_t>(u[caller * kRecord + 114]) |
        static_cast<uint8_t>(u[caller * kRecord + 115]) << 8);
  }

  fakes::ScratchDir dir;
  std::string before;
};

TEST_F(WindowsEndToEnd, UsageForTooFewArguments) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{}, {"20", "30", "sys"}}) {
    SCOPED_TRACE(args.size());
    const auto run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, kUsage);
  }
}

TEST_F(WindowsEndToEnd, CompleteRunWithDriveLetterPaths) {
  // The scratch directory's own paths begin with their drive letter.
  ASSERT_EQ(Path("sys")[1], ':');
  const auto run = Run(Args());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find(kReport), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\r\r"), std::string::npos);  // nothing doubled
  EXPECT_EQ(Level(kCaller), 20);
  EXPECT_EQ(Users().size(), before.size());
  const std::string log = dir.Get("sys/HeySysOp.Log");
  EXPECT_NE(log.find("NEWCOMER Was Upgraded to a 20 Via The VORN\r\n"),
            std::string::npos);
  // The drop file keeps its spelling: SFDOORS.DAT, no second file.
  int drop_files = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(dir.path() / "node1")) {
    ++drop_files;
    EXPECT_EQ(e.path().filename().string(), "SFDOORS.DAT");
  }
  EXPECT_EQ(drop_files, 1);
}

TEST_F(WindowsEndToEnd, DropFileErrors) {
  std::filesystem::remove(dir.path() / "node1" / "SFDOORS.DAT");
  auto run = RunFast(Args());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Data file not found!\r\nHalting!!!\a\r\n");
  std::filesystem::create_directory(dir.path() / "node1" / "SFDOORS.DAT");
  run = RunFast(Args());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output,
            "An error occurred reading SFDOORS.DAT!\r\nHalting!!!\a\r\n");
  EXPECT_EQ(Users(), before);
}

TEST_F(WindowsEndToEnd, MissingDirectoryIs3AndMissingDriveIs15) {
  const char drive = fakes::AbsentDrive('E');
  ASSERT_NE(drive, 0);
  const struct {
    std::string path;
    int code;
  } cases[] = {{Path("missing"), 3},
               {std::string(1, drive) + ":\\sf\\work", 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto run = RunFast({"20", "30", c.path, Path("node1")});
    EXPECT_EQ(run.exit_code, c.code);
    char want[32];
    std::snprintf(want, sizeof want, "Runtime error %03d at ", c.code);
    const std::regex line(std::string(want) +
                          "[0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$");
    EXPECT_TRUE(std::regex_search(run.output, line)) << run.output;
  }
  EXPECT_EQ(Users(), before);
}

TEST_F(WindowsEndToEnd, DenyAllNodeIsWaitedFor) {
  node::OtherNode holder(node::OpensWith(UsersPath(), 0x12));  // deny all
  ASSERT_TRUE(holder.held()) << holder.answer();
  e2e::Child run =
      e2e::Spawn(e2e::FastBinaryPath(), Args(), dir.path() / "node1");
  // The short-wait build tries every 10 ms and gives up only after ten
  // seconds: while the holder has the file, the program is still there.
  Sleep(1500);
  const DWORD still = WaitForSingleObject(run.process, 0);
  holder.Release();
  const e2e::BinaryRun done = e2e::Collect(run);
  EXPECT_EQ(still, static_cast<DWORD>(WAIT_TIMEOUT));  // it was still waiting
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(done.output.find("In Use"), std::string::npos);
  EXPECT_EQ(Level(kCaller), 20);
}

TEST_F(WindowsEndToEnd, LockOnTheCallersRecordWhenTheWriteComesRefusesIt) {
  e2e::Child run = e2e::Spawn(e2e::BinaryPath(), Args(), dir.path() / "node1");
  std::string so_far;
  // The program waits a second after this notice before it locks the record.
  ASSERT_TRUE(e2e::WaitForOutput(run, "Please Wait...\r\n", so_far));
  node::OtherNode locker(
      node::LocksRegion(UsersPath(), kCaller * kRecord + 114, 2));
  ASSERT_TRUE(locker.held()) << locker.answer();
  const e2e::BinaryRun done = e2e::Collect(run, so_far);
  EXPECT_EQ(done.exit_code, 1);
  const std::string tail =
      "Please Wait...\r\n Unable to Update UsersFile \r\n Program Halting... "
      "\r\n";
  ASSERT_GE(done.output.size(), tail.size());
  EXPECT_EQ(done.output.substr(done.output.size() - tail.size()), tail);
  EXPECT_EQ(Users(), before);
}

TEST_F(WindowsEndToEnd, LockOnAnotherRecordDoesNotMatter) {
  node::OtherNode locker(node::LocksRegion(UsersPath(), 2 * kRecord, kRecord));
  ASSERT_TRUE(locker.held()) << locker.answer();
  e2e::Child run =
      e2e::Spawn(e2e::FastBinaryPath(), Args(), dir.path() / "node1");
  const e2e::BinaryRun done = e2e::Collect(run);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(Level(kCaller), 20);
  EXPECT_EQ(Users().substr(2 * kRecord), before.substr(2 * kRecord));
}

}  // namespace
