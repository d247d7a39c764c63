// Complete upgrade runs on the demo BBS: the console report, the users record,
// the rewritten drop file and the new log line, byte for byte.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "binary_runner.h"
#include "demo_bbs.h"
#include "fakes.h"
#include "runtime/console_text.h"

namespace {

using fakes::RunDoor;

const char kOldLog[] = "SYSOP Was Upgraded to a 255 Via The VORN\r\n";

// What the console shows for caller `number` raised from `old_level` to
// `level` with `minutes` minutes in all.
std::string Report(int number, const std::string& name, int old_level,
                   int level, int minutes) {
  return "UserNumber... :" + std::to_string(number) + "\n" +
         "User....: " + name + "\n" +
         "Old SecurityLevel... : " + std::to_string(old_level) + "\n" +
         std::string(42, ' ') + "\n" +
         "Now Updating Users File & Door Data File... Please Wait...\n" + name +
         " Now has a securitylevel of..: " + std::to_string(level) + "\n" +
         name + " Will have " + std::to_string(minutes) +
         " Minutes This Call\n";
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The users file of the demo BBS with `changed` in place of user `index`.
std::string UsersFile(int index, const demo::DemoUser& changed) {
  std::vector<demo::DemoUser> users = demo::DemoUsers();
  users.at(static_cast<std::size_t>(index)) = changed;
  std::string bytes;
  for (std::size_t i = 0; i < users.size(); ++i) {
    bytes += demo::UserRecordBytes(users[i], static_cast<int>(i));
  }
  return bytes;
}

class FullRun : public ::testing::Test {
 protected:
  FullRun() {
    demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), 1);
    std::filesystem::current_path(dir.path() / "node1");
  }
  std::string Path(const char* sub) const {
    return (dir.path() / sub).string();
  }
  std::vector<std::string> Args(const char* level = "20",
                                const char* add_time = "30") const {
    return {level, add_time, Path("sys"), Path("node1")};
  }
  fakes::TestHost host;
  fakes::ScratchDir dir;
};

TEST_F(FullRun, UpgradesTheCallerEverywhere) {
  EXPECT_EQ(RunDoor(Args()), 0);
  EXPECT_EQ(host.console.Transcript(), Report(1, "NEWCOMER", 10, 20, 75));
  EXPECT_EQ(dir.Get("sys/SFUSERS.DAT"), UsersFile(1, {"NEWCOMER", 20, 75}));
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"),
            demo::DropFileBytes(1, "NEWCOMER", 75, 20));
  EXPECT_EQ(
      dir.Get("sys/HeySysOp.Log"),
      std::string(kOldLog) + "NEWCOMER Was Upgraded to a 20 Via The VORN\r\n");
  EXPECT_FALSE(dir.Exists("node1/sfdoors.dat"));
  EXPECT_EQ(std::filesystem::current_path(), dir.path() / "node1");
  EXPECT_EQ(runtime::Crt.colours, (platform::TextColours{2, 0, false}));
  EXPECT_TRUE(host.console.finished);
}

TEST_F(FullRun, FixedWaits) {
  ASSERT_EQ(RunDoor(Args()), 0);
  // 750 ms before the title, 3000 ms on it, the five tones, 1000 ms after
  // the updating line and 500 ms after the report.
  EXPECT_EQ(host.clock.delays, (std::vector<unsigned>{750, 3000, 100, 100, 100,
                                                      100, 100, 1000, 500}));
  EXPECT_EQ(host.clock.TotalDelay(), 5750u);
}

TEST_F(FullRun, TextsThatAreNoNumbers) {
  EXPECT_EQ(RunDoor(Args("abc", "xyz")), 0);
  EXPECT_EQ(host.console.Transcript(), Report(1, "NEWCOMER", 10, 0, 45));
  EXPECT_EQ(dir.Get("sys/SFUSERS.DAT"), UsersFile(1, {"NEWCOMER", 0, 45}));
  std::string want = demo::DropFileBytes(1, "NEWCOMER", 45, 0);
  want.replace(want.find("\r\nTRUE\r\n0\r\n") + 8, 1, "abc");  // line 11
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"), want);
  EXPECT_EQ(
      dir.Get("sys/HeySysOp.Log"),
      std::string(kOldLog) + "NEWCOMER Was Upgraded to a 0 Via The VORN\r\n");
}

TEST_F(FullRun, OneDirectoryForEverything) {
  for (const char* name : {"SFUSERS.DAT", "HeySysOp.Log"}) {
    std::filesystem::rename(dir.path() / "sys" / name,
                            dir.path() / "node1" / name);
  }
  EXPECT_EQ(RunDoor({"20", "30", Path("node1"), Path("node1")}), 0);
  EXPECT_EQ(dir.Get("node1/SFUSERS.DAT"), UsersFile(1, {"NEWCOMER", 20, 75}));
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"),
            demo::DropFileBytes(1, "NEWCOMER", 75, 20));
  EXPECT_EQ(
      dir.Get("node1/HeySysOp.Log"),
      std::string(kOldLog) + "NEWCOMER Was Upgraded to a 20 Via The VORN\r\n");
}

TEST_F(FullRun, DropFileFoundAsSfmainDat) {
  std::filesystem::rename(dir.path() / "node1" / "SFDOORS.DAT",
                          dir.path() / "node1" / "SFMAIN.DAT");
  EXPECT_EQ(RunDoor(Args()), 0);
  EXPECT_EQ(dir.Get("node1/SFMAIN.DAT"),
            demo::DropFileBytes(1, "NEWCOMER", 45, 10));
  EXPECT_EQ(dir.Get("node1/sfdoors.dat"),
            demo::DropFileBytes(1, "NEWCOMER", 75, 20));
}

TEST_F(FullRun, MissingLogEndsTheRunAfterTheUpdates) {
  std::filesystem::remove(dir.path() / "sys" / "HeySysOp.Log");
  EXPECT_EQ(RunDoor(Args()), 1);
  EXPECT_EQ(host.console.Transcript(), Report(1, "NEWCOMER", 10, 20, 75) +
                                           "Unable to Update HeySysOp Log\n");
  EXPECT_EQ(dir.Get("sys/SFUSERS.DAT"), UsersFile(1, {"NEWCOMER", 20, 75}));
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"),
            demo::DropFileBytes(1, "NEWCOMER", 75, 20));
  EXPECT_FALSE(dir.Exists("sys/HeySysOp.Log"));
}

TEST_F(FullRun, ReadOnlyDropFileEndsTheRunWithError5) {
  std::filesystem::permissions(dir.path() / "node1" / "SFDOORS.DAT",
                               std::filesystem::perms(0444));
  EXPECT_EQ(RunDoor(Args()), 5);
  const std::string out = host.console.Transcript();
  const std::string report = Report(1, "NEWCOMER", 10, 20, 75);
  EXPECT_EQ(out.rfind(report + "Runtime error 005 at ", 0), 0u) << out;
  EXPECT_EQ(dir.Get("sys/SFUSERS.DAT"), UsersFile(1, {"NEWCOMER", 20, 75}));
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"),
            demo::DropFileBytes(1, "NEWCOMER", 45, 10));
  EXPECT_EQ(dir.Get("sys/HeySysOp.Log"), kOldLog);
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.path() / "node1"),
                    std::filesystem::directory_iterator()),
      1);
}

TEST_F(FullRun, FileSizeLimitLeavesEveryFileAsItWasOrCompletelyNew) {
  // Caller 0, whose record ends at byte 315, with a drop file of more than
  // 350 bytes: under a limit of 350 bytes a file the record write fits, the
  // drop file does not.
  demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), 0);
  std::string drop = demo::DropFileBytes(0, "SYSOP", 999, 255);
  drop.replace(drop.find("C:\\BBS\\NODE1"), 12, "C:\\" + std::string(252, 'P'));
  ASSERT_GT(drop.size(), 350u);
  dir.Put("node1/SFDOORS.DAT", drop);
  EXPECT_EQ(
      fakes::ExitCodeUnderFileSizeLimit(350, [&] { return RunDoor(Args()); }),
      101);
  EXPECT_EQ(dir.Get("sys/SFUSERS.DAT"), UsersFile(0, {"SYSOP", 20, 1029}));
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"), drop);
  EXPECT_EQ(dir.Get("sys/HeySysOp.Log"), kOldLog);
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.path() / "node1"),
                    std::filesystem::directory_iterator()),
      1);
}

// The built binary on the demo BBS, with its real waits.
class FullRunBinary : public ::testing::TestWithParam<bool> {
 protected:
  FullRunBinary() { demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), 2); }
  std::string Path(const char* sub) const {
    return (dir.path() / sub).string();
  }
  fakes::ScratchDir dir;
};

TEST_P(FullRunBinary, UpgradesTheCallerEverywhere) {
  e2e::BinaryRun run = e2e::RunBinary({"30", "15", Path("sys"), Path("node1")},
                                      dir.path() / "node1", GetParam());
  if (GetParam()) {
    // Every escape sequence of the console, in its place.
    const std::string report = Report(2, "ADA LOVELACE", 20, 30, 75);
    const std::size_t updating = report.find("Now Updating");
    const std::size_t green = report.find("ADA LOVELACE Now has");
    EXPECT_EQ(e2e::TerminalText(run.output),
              e2e::Sgr(-1) + "\x1b[2J\x1b[H" + report.substr(0, updating) +
                  e2e::Sgr(14, -1, true) +
                  report.substr(updating, green - updating) + e2e::Sgr(2) +
                  report.substr(green) + e2e::kResetSgr);
    run.output = e2e::PlainText(run.output);
  }
  EXPECT_EQ(run.exit_code, 0);
  // On a terminal the title screen comes first; the report follows it.
  EXPECT_TRUE(EndsWith(run.output, Report(2, "ADA LOVELACE", 20, 30, 75)))
      << run.output.substr(run.output.size() > 600 ? run.output.size() - 600
                                                   : 0);
  if (!GetParam()) {
    EXPECT_EQ(run.output, Report(2, "ADA LOVELACE", 20, 30, 75));
  }
  EXPECT_EQ(dir.Get("sys/SFUSERS.DAT"), UsersFile(2, {"ADA LOVELACE", 30, 75}));
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"),
            demo::DropFileBytes(2, "ADA LOVELACE", 75, 30));
  EXPECT_EQ(dir.Get("sys/HeySysOp.Log"),
            std::string(kOldLog) +
                "ADA LOVELACE Was Upgraded to a 30 Via The VORN\r\n");
}

TEST_P(FullRunBinary, LogThatCannotBeClosedOnAFullDisk) {
  // The drop file of caller 0 is small and its record ends at byte 315; a
  // log already at the limit cannot take the new line.
  demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), 0);
  const std::string log(600, 'L');
  dir.Put("sys/HeySysOp.Log", log);
  // The limit and the ignored signal pass on to the binary.
  EXPECT_EQ(
      fakes::ExitCodeUnderFileSizeLimit(
          600,
          [&] {
            e2e::BinaryRun run =
                e2e::RunBinary({"20", "30", Path("sys"), Path("node1")},
                               dir.path() / "node1", GetParam());
            bool coloured = true;
            if (GetParam()) {
              // Green since the update; the reset follows the texts.
              coloured =
                  EndsWith(e2e::TerminalText(run.output),
                           " Minutes This Call\nProblem Closing HeySysOp Log "
                           "Program Halting... " +
                               std::string(e2e::kResetSgr));
              coloured =
                  coloured && e2e::TerminalText(run.output).find(e2e::Sgr(2)) !=
                                  std::string::npos;
              run.output = e2e::PlainText(run.output);
            }
            const bool ends_so =
                coloured &&
                EndsWith(run.output,
                         "Problem Closing HeySysOp Log Program Halting... ");
            return ends_so ? run.exit_code : 99;
          }),
      1);
  EXPECT_EQ(dir.Get("sys/SFUSERS.DAT"), UsersFile(0, {"SYSOP", 20, 1029}));
  EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"),
            demo::DropFileBytes(0, "SYSOP", 1029, 20));
  EXPECT_EQ(dir.Get("sys/HeySysOp.Log"), log);
}

INSTANTIATE_TEST_SUITE_P(Output, FullRunBinary, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "Terminal" : "Redirected";
                         });

}  // namespace
