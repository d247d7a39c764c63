#include "runtime/io_result.h"

#include <gtest/gtest.h>

#include <regex>

#include "fakes.h"
#include "runtime/console_text.h"
#include "runtime/halt.h"
#include "runtime/text_file.h"

namespace runtime {
namespace {

TEST(IOResult, ReturnsAndClearsThePendingResult) {
  fakes::TestHost host;
  SetIoError(platform::DosError::AccessDenied);
  SetIoError(platform::DosError::None);  // a success leaves it pending
  EXPECT_EQ(IOResult(), 5);
  EXPECT_EQ(IOResult(), 0);
}

TEST(IOResult, PendingResultSilencesConsoleAndTextUntilQueried) {
  fakes::TestHost host;
  fakes::ScratchDir dir;
  dir.Put("in.txt", "first\r\nsecond\r\n");
  std::filesystem::current_path(dir.path());
  TextFile f;
  Assign(f, "in.txt");
  Reset(f);
  ASSERT_EQ(IOResult(), 0);
  SetIoError(platform::DosError::FileNotFound);
  WriteLn("lost");
  std::string line = "untouched";
  ReadLn(f, line);
  EXPECT_EQ(line, "untouched");
  EXPECT_EQ(IOResult(), 2);
  WriteLn("shown");
  ReadLn(f, line);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(host.console.Transcript(), "shown\n");
}

TEST(IOCheck, WritesRuntimeErrorAndEndsWithItsNumber) {
  const struct {
    platform::DosError error;
    int code;
    const char* text;
  } cases[] = {
      {platform::DosError::PathNotFound, 3, "003"},
      {platform::DosError::InvalidDrive, 15, "015"},
      {platform::DosError::ShortRead, 100, "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    fakes::TestHost host;
    IOCheck();  // nothing pending: nothing happens
    SetIoError(c.error);
    try {
      IOCheck();
      FAIL() << "IOCheck returned";
    } catch (const HaltRequest& halt) {
      EXPECT_EQ(halt.exit_code, c.code);
    }
    ASSERT_EQ(host.console.pieces.size(), 1u);
    EXPECT_EQ(host.console.pieces[0].kind, fakes::FakeConsole::Piece::Raw);
    const std::regex want(std::string("Runtime error ") + c.text +
                          " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
    EXPECT_TRUE(std::regex_match(host.console.pieces[0].text, want))
        << host.console.pieces[0].text;
    EXPECT_EQ(Io.InOutRes, 0);
  }
}

TEST(IOCheck, NamesTheCallSite) {
  fakes::TestHost host;
  std::string first, second;
  for (int i = 0; i < 2; ++i) {
    SetIoError(platform::DosError::AccessDenied);
    try {
      if (i == 0) {
        IOCheck();
      } else {
        IOCheck();
      }
    } catch (const HaltRequest&) {
    }
    (i == 0 ? first : second) = host.console.pieces.back().text;
  }
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace runtime
