// Whole runs through the program's entry point, with a fake console and clock.

#include "driver/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "demo_bbs.h"
#include "driver/user_record.h"
#include "fakes.h"
#include "runtime/console_text.h"
#include "usage_text.h"

namespace {

using fakes::RunDoor;
using platform::TextColours;

constexpr TextColours kStart{-1, -1, false};

const std::string kUsage = fakes::UsageText();

TEST(RunProgram, TooFewArgumentsShowUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"20"}, {"20", "30", "sys"}, {"20", "", "30", " "}}) {
    SCOPED_TRACE(args.size());
    fakes::TestHost host;
    EXPECT_EQ(RunDoor(args), 1);
    EXPECT_EQ(host.console.Transcript(), kUsage);
    EXPECT_FALSE(host.console.Cleared());
    EXPECT_TRUE(host.clock.delays.empty());
    EXPECT_EQ(host.console.ColoursOf(" Program Usage"), kStart);
    EXPECT_EQ(host.console.ColoursOf(" Example:"), kStart);
    EXPECT_EQ(host.console.ColoursOf(" Program Halting..."),
              (TextColours{14, -1, true}));
    EXPECT_EQ(runtime::Crt.colours, (TextColours{15, -1, false}));
    EXPECT_TRUE(host.console.finished);
  }
}

class WholeRun : public ::testing::Test {
 protected:
  WholeRun() {
    std::filesystem::create_directories(dir.path() / "sys");
    std::filesystem::create_directories(dir.path() / "door");
    std::filesystem::current_path(dir.path() / "door");
  }
  std::string Path(const char* sub) const {
    return (dir.path() / sub).string();
  }
  fakes::TestHost host;
  fakes::ScratchDir dir;
};

TEST_F(WholeRun, NoDropFileIsReportedAndNothingIsTouched) {
  EXPECT_EQ(RunDoor({"20", "30", Path("sys"), Path("door")}), 1);
  EXPECT_EQ(host.console.Transcript(), "Data file not found!\nHalting!!!\a\n");
  EXPECT_EQ(std::filesystem::current_path(), dir.path() / "door");
}

TEST_F(WholeRun, DirectoryNamedLikeTheDropFile) {
  std::filesystem::create_directory(dir.path() / "door" / "SFDOORS.DAT");
  EXPECT_EQ(RunDoor({"20", "30", Path("sys"), Path("door")}), 1);
  EXPECT_EQ(host.console.Transcript(),
            "An error occurred reading SFDOORS.DAT!\nHalting!!!\a\n");
}

TEST_F(WholeRun, DirectoryErrorsEndWithTheRuntimeError) {
  dir.Put("door/SFDOORS.DAT", "1\r\nBOB\r\n");
  // Where drive letters are real (Windows), letters that name no drive.
  const std::string e(1, fakes::AbsentDrive('e'));
  const std::string z(1, fakes::AbsentDrive('Z'));
  const struct {
    std::string system_path;
    int code;
    const char* text;
  } cases[] = {
      {Path("missing"), 3, "Runtime error 003 at "},
      {e + ":\\sf\\work", 15, "Runtime error 015 at "},
      {z + ":", 15, "Runtime error 015 at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system_path);
    host.console.pieces.clear();
    std::filesystem::current_path(dir.path() / "door");
    EXPECT_EQ(RunDoor({"20", "30", c.system_path, Path("door")}), c.code);
    ASSERT_FALSE(host.console.pieces.empty());
    const auto& last = host.console.pieces.back();
    EXPECT_EQ(last.kind, fakes::FakeConsole::Piece::Raw);
    EXPECT_EQ(last.text.rfind(c.text, 0), 0u) << last.text;
  }
}

// A door path of 128 characters whose first 127 name another node's
// directory ("node12" cut to "node1"): the run ends there, and the other
// node's drop file stays as it is.
TEST_F(WholeRun, PathLongerThan127EndsWithRuntimeError3) {
  const std::string deep = Path("d") + "/" + std::string(127, 'x');
  std::string node12 = deep.substr(0, 127 - 5) + "node12";
  ASSERT_EQ(node12.size(), 128u) << "the scratch directory is too deep";
  const std::string node1 = node12.substr(0, 127);
  ASSERT_EQ(node1.substr(node1.size() - 5), "node1");
  const std::string other_drop = "7\r\nOTHER CALLER\r\n";
  std::filesystem::create_directories(node1);
  std::filesystem::create_directories(node12);
  std::ofstream(node1 + "/SFDOORS.DAT", std::ios::binary) << other_drop;
  demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), 1);
  std::filesystem::copy_file(dir.path() / "node1" / "SFDOORS.DAT",
                             std::filesystem::path(node12) / "SFDOORS.DAT");
  std::filesystem::current_path(node12);
  EXPECT_EQ(RunDoor({"20", "30", Path("sys"), node12}), 3);
  const std::string text = host.console.Transcript();
  EXPECT_NE(text.find("Runtime error 003 at "), std::string::npos) << text;
  std::ifstream in(node1 + "/SFDOORS.DAT", std::ios::binary);
  const std::string now((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(now, other_drop);
}

// A drop file without a line 1 (empty, or a Ctrl-Z first) would upgrade
// record 0, often the sysop's: it is reported as unreadable, in the start
// directory and in the door directory alike, and nothing is written.
TEST_F(WholeRun, DropFileWithoutALine1IsUnreadable) {
  const struct {
    const char* what;
    std::string start, door;
  } cases[] = {
      {"empty in the start directory", "", "1\r\nNEWCOMER\r\n"},
      {"a Ctrl-Z first in the start directory",
       "\x1a"
       "1\r\nNEWCOMER\r\n",
       "1\r\nNEWCOMER\r\n"},
      {"empty in the door directory", "1\r\nNEWCOMER\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    demo::MakeDemoBbs(dir.path(), demo::DemoUsers(), 1);
    const std::string users = dir.Get("sys/SFUSERS.DAT");
    const std::string log = dir.Get("sys/HeySysOp.Log");
    dir.Put("start/SFDOORS.DAT", c.start);
    dir.Put("node1/SFDOORS.DAT", c.door);
    std::filesystem::current_path(dir.path() / "start");
    host.console.pieces.clear();
    EXPECT_EQ(RunDoor({"20", "30", Path("sys"), Path("node1")}), 1);
    const std::string text = host.console.Transcript();
    EXPECT_TRUE(text.ends_with(
        "An error occurred reading SFDOORS.DAT!\nHalting!!!\a\n"))
        << text;
    // The users file is upgraded before the door directory is read.
    EXPECT_EQ(dir.Get("sys/SFUSERS.DAT") == users, !c.door.empty());
    EXPECT_EQ(dir.Get("node1/SFDOORS.DAT"), c.door);
    EXPECT_EQ(dir.Get("sys/HeySysOp.Log"), log);
  }
}

TEST_F(WholeRun, ClearsThenWaitsBeforeTheTitle) {
  dir.Put("door/SFDOORS.DAT", "1\r\nBOB\r\n");
  RunDoor({"20", "30", Path("missing"), Path("door")});
  ASSERT_FALSE(host.console.pieces.empty());
  EXPECT_EQ(host.console.pieces.front().kind, fakes::FakeConsole::Piece::Clear);
  ASSERT_FALSE(host.clock.delays.empty());
  EXPECT_EQ(host.clock.delays.front(), 750u);
}

TEST(AttentionTones, FiveRisingTonesThenSilence) {
  fakes::TestHost host;
  const uint64_t start = host.clock.now_ms;
  driver::AttentionTones();
  ASSERT_EQ(host.speaker.tones.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(host.speaker.tones[i].hz, 700u + 100u * i);
    EXPECT_EQ(host.speaker.tones[i].at_ms, start + 100u * i);
  }
  EXPECT_EQ(host.speaker.tones[5].hz, 0u);
  EXPECT_EQ(host.clock.now_ms - start, 500u);
}

}  // namespace
