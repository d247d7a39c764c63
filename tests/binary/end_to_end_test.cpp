// The built binary, run with its real waits, on a terminal and redirected.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "binary_runner.h"
#include "demo_bbs.h"
#include "fakes.h"
#include "usage_text.h"

namespace {

// The clear of the screen in the start colours, as a run begins.
std::string Cleared() { return e2e::Sgr(-1) + "\x1b[2J\x1b[H"; }

const std::string kUsage = fakes::UsageText();

class EndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  EndToEnd() {
    std::filesystem::create_directories(dir.path() / "sys");
    std::filesystem::create_directories(dir.path() / "door");
  }
  std::string Path(const char* sub) const {
    return (dir.path() / sub).string();
  }
  e2e::BinaryRun Run(const std::vector<std::string>& args) {
    e2e::BinaryRun run = e2e::RunBinary(args, dir.path() / "door", GetParam());
    if (GetParam()) {
      terminal = e2e::TerminalText(run.output);
      run.output = e2e::PlainText(run.output);
    }
    return run;
  }
  // On a terminal, the text with every escape sequence of the console, from
  // the clear of the screen (the title screen's part left out) on.
  void ExpectOnTerminal(const std::string& want) const {
    if (GetParam()) {
      EXPECT_EQ(terminal, want);
    }
  }
  fakes::ScratchDir dir;
  std::string terminal;
};

TEST_P(EndToEnd, UsageForTooFewArguments) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{}, {"20", "30", "sys"}}) {
    SCOPED_TRACE(args.size());
    const auto run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, kUsage);
    ExpectOnTerminal(e2e::Sgr(-1) + fakes::kUsageLine + "\n" +
                     fakes::kExampleLine + "\n" + e2e::Sgr(14, -1, true) +
                     fakes::kHaltingLine + "\n" + e2e::kResetSgr);
  }
}

TEST_P(EndToEnd, NoDropFile) {
  const auto run = Run({"20", "30", Path("sys"), Path("door")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Data file not found!\nHalting!!!\a\n");
  ExpectOnTerminal(Cleared() + "Data file not found!\nHalting!!!\a\n" +
                   e2e::kResetSgr);
}

// The display plugin, and chafa with it, is mapped only where the title is
// shown: on a terminal, not when redirected.
TEST_P(EndToEnd, DisplayPluginOnlyOnATerminal) {
  const std::filesystem::path log = dir.path() / "loader";
  e2e::BinaryRun run;
  {
    const fakes::EnvScope debug("LD_DEBUG", "files");
    const fakes::EnvScope output("LD_DEBUG_OUTPUT", log.string());
    run = Run({"20", "30", Path("sys"), Path("door")});
  }
  EXPECT_EQ(run.exit_code, 1);
  std::string loaded;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("loader.")) {
      loaded += dir.Get(entry.path().filename().string());
    }
  }
  ASSERT_NE(loaded.find("libc.so.6"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("parvex12_display.so") != std::string::npos,
            GetParam());
  EXPECT_EQ(loaded.find("libchafa") != std::string::npos, GetParam());
}

TEST_P(EndToEnd, DirectoryNamedSfdoorsDat) {
  std::filesystem::create_directory(dir.path() / "door" / "SFDOORS.DAT");
  const auto run = Run({"20", "30", Path("sys"), Path("door")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output,
            "An error occurred reading SFDOORS.DAT!\nHalting!!!\a\n");
  ExpectOnTerminal(Cleared() +
                   "An error occurred reading SFDOORS.DAT!\nHalting!!!\a\n" +
                   e2e::kResetSgr);
}

TEST_P(EndToEnd, BadSystemPath) {
  dir.Put("door/SFDOORS.DAT", demo::DropFileBytes(1, "NEWCOMER", 45, 10));
  const struct {
    std::string path;
    int code;
  } cases[] = {{Path("missing"), 3}, {"e:\\sf\\work", 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto run = Run({"20", "30", c.path, Path("door")});
    EXPECT_EQ(run.exit_code, c.code);
    char want[32];
    std::snprintf(want, sizeof want, "Runtime error %03d at ", c.code);
    const std::regex line(std::string(want) + "[0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
    EXPECT_TRUE(std::regex_search(run.output, line)) << run.output;
    if (GetParam()) {
      // Nothing but the clear before the runtime error line.
      EXPECT_EQ(terminal.rfind(Cleared() + want, 0), 0u) << terminal;
      EXPECT_TRUE(terminal.ends_with(std::string(".\n") + e2e::kResetSgr))
          << terminal;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Output, EndToEnd, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "Terminal" : "Redirected";
                         });

}  // namespace
