// parvex12.exe run as a Windows process, beside other nodes that are Windows
// processes of their own, in one Wine server (or on Windows itself).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include "binary_runner.h"
#include "demo_bbs.h"
#include "fakes.h"
#include "other_node_win32.h"
#include "usage_text.h"

namespace {

// A path as the program takes its words: UTF-8.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

constexpr int kCaller = 1;  // NEWCOMER: level 10, 45 minutes
constexpr int kRecord = 315;

const std::string kUsage = fakes::UsageText("\r\n");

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
               // A device's name, not a folder: the path is not found.
               {Path("sys\\CON"), 3},
               {Path("sys\\NUL"), 3},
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

// Paths with letters outside the ANSI code page (Cyrillic beside Wine's
// code page 1252) and inside it: the command line is taken as Windows gives
// it, and every file opened by its wide name.
TEST_F(WindowsEndToEnd, PathsKeepEveryCharacter) {
  for (const wchar_t* name : {L"BBS\u0416", L"BBS\u00d6", L"\u9580BBS"}) {
    const std::filesystem::path root = dir.path() / name;
    SCOPED_TRACE(Utf8(root));
    demo::MakeDemoBbs(root, demo::DemoUsers(), kCaller);
    const std::vector<std::string> args = {"20", "30", Utf8(root / "sys"),
                                           Utf8(root / "node1")};
    e2e::Child child = e2e::Spawn(e2e::FastBinaryPath(), args, root / "node1");
    const e2e::BinaryRun run = e2e::Collect(child);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(kReport), std::string::npos) << run.output;
    std::ifstream log(root / "sys" / "HeySysOp.Log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("NEWCOMER Was Upgraded to a 20"), std::string::npos);
  }
}

// Another Windows program's lock on a file of the BBS, held while a run
// works beside it: every open of the run waits a bounded time and gives up
// with its own message. A lock that covers the slot mutex (4 GiB + 15) is the
// case that waited for as long as the lock lasted.
TEST_F(WindowsEndToEnd, ForeignLocksAreWaitedForABoundedTime) {
  constexpr uint64_t kWhole = ~0ULL;
  constexpr uint64_t kSlotMutex = 0x100000000ULL + 15;
  const struct {
    const char* file;
    uint64_t start;
    uint64_t length;
    const char* message;
    bool upgraded;
    // Far more than the run's bound (10 s of tries on the users file, a
    // second on the others), far less than a wait for the lock itself.
    DWORD ends_within_ms;
  } cases[] = {
      {"sys\\SFUSERS.DAT", 0, kWhole, "SFUSERS.DAT In Use", false, 40000},
      {"sys\\SFUSERS.DAT", kSlotMutex, 1, "SFUSERS.DAT In Use", false, 40000},
      {"sys\\HeySysOp.Log", 0, kWhole, "Unable to Update HeySysOp Log", true,
       15000},
      {"node1\\SFDOORS.DAT", 0, kWhole,
       "An error occurred reading SFDOORS.DAT!", false, 15000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.start));
    demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), kCaller);
    node::OtherNode locker(node::WindowsLocks(Path(c.file), c.start, c.length));
    ASSERT_TRUE(locker.held()) << locker.answer();
    e2e::Child run =
        e2e::Spawn(e2e::FastBinaryPath(), Args(), dir.path() / "node1");
    const DWORD ended = WaitForSingleObject(run.process, c.ends_within_ms);
    locker.Release();
    const e2e::BinaryRun done = e2e::Collect(run);
    EXPECT_EQ(ended, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(done.exit_code, 1);
    EXPECT_NE(done.output.find(c.message), std::string::npos) << done.output;
    EXPECT_EQ(Level(kCaller), c.upgraded ? 20 : 10);
  }
}

// A reader of the drop file that shares everything: Windows lets no file take
// its place, and the drop file is written over in place instead.
TEST_F(WindowsEndToEnd, DropFileOpenElsewhereIsRewrittenInPlace) {
  node::OtherNode reader(node::WindowsReads(Path("node1\\SFDOORS.DAT")));
  ASSERT_TRUE(reader.held()) << reader.answer();
  const auto run = RunFast(Args());
  reader.Release();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Level(kCaller), 20);
  // Line 7 has 30 more minutes, line 11 the new level.
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"),
            demo::DropFileBytes(kCaller, "NEWCOMER", 75, 20));
  EXPECT_NE(dir.Get("sys/HeySysOp.Log").find("NEWCOMER Was Upgraded"),
            std::string::npos);
  std::vector<std::string> names;
  for (const auto& e :
       std::filesystem::directory_iterator(dir.path() / "node1")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"SFDOORS.DAT"});
}

// Temporary files of the drop file's replacement: those a killed run left go,
// one that a run still has open, or that is younger than a run, stays.
TEST_F(WindowsEndToEnd, StaleTemporaryFilesOfTheRewriteAreRemoved) {
  const auto temp = [](int n) {
    return "node1/SFDOORS.DAT." + std::to_string(n) + ".tmp";
  };
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER hour_ago;
  hour_ago.LowPart = now.dwLowDateTime;
  hour_ago.HighPart = now.dwHighDateTime;
  hour_ago.QuadPart -= 3600ULL * 10000000ULL;
  const FILETIME old = {hour_ago.LowPart, hour_ago.HighPart};
  for (int n = 0; n < 100; ++n) {
    dir.Put(temp(n), "left by a killed run");
    if (n == 7) continue;  // just made: younger than a run
    const HANDLE h = CreateFileW((dir.path() / temp(n)).wstring().c_str(),
                                 FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
  }
  // As a run holds its own: read and write shared, deletion not.
  node::OtherNode running(
      node::OpensWith(Path("node1\\SFDOORS.DAT.3.tmp"), 0x42));
  ASSERT_TRUE(running.held()) << running.answer();
  const auto run = RunFast(Args());
  running.Release();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Level(kCaller), 20);
  std::vector<std::string> names;
  for (const auto& e :
       std::filesystem::directory_iterator(dir.path() / "node1")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SFDOORS.DAT", "SFDOORS.DAT.3.tmp",
                                             "SFDOORS.DAT.7.tmp"}));
}

}  // namespace
