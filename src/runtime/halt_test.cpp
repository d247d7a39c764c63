#include "runtime/halt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fakes.h"

// The start of the program's image: the ELF symbol, or the PE image base.
#ifdef _WIN32
extern "C" char __ImageBase;
static const char* const kImageStart = &__ImageBase;
#else
extern "C" char __executable_start;
static const char* const kImageStart = &__executable_start;
#endif

namespace runtime {
namespace {

TEST(Halt, EndsTheRunWithItsExitCode) {
  for (const int code : {0, 1, 255}) {
    SCOPED_TRACE(code);
    fakes::TestHost host;
    EXPECT_EQ(fakes::HaltCode([code] { Halt(code); }), code);
    EXPECT_EQ(host.console.Transcript(), "");
  }
}

TEST(RunError, WritesTheLineRawAndEndsWithTheNumber) {
  // An address 0x12345 bytes into the image is shown as segment 0001,
  // offset 2345.
  const void* here = reinterpret_cast<const void*>(
      reinterpret_cast<uintptr_t>(kImageStart) + 0x12345);
  const struct {
    uint16_t error;
    const char* number;
  } cases[] = {{2, "002"}, {101, "101"}, {162, "162"}, {1234, "234"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fakes::TestHost host;
    EXPECT_EQ(fakes::HaltCode([&] { RunError(c.error, here); }), c.error);
    ASSERT_EQ(host.console.pieces.size(), 1u);
    EXPECT_EQ(host.console.pieces[0].kind, fakes::FakeConsole::Piece::Raw);
    EXPECT_EQ(
        host.console.pieces[0].text,
        std::string("Runtime error ") + c.number + " at " + "0001:2345.\n");
  }
}

TEST(PollBreak, EndsTheRunOnlyAfterABreakSignal) {
  fakes::TestHost host;
  EXPECT_EQ(fakes::HaltCode(PollBreak), -1);
  platform::BreakSignal = 1;
  EXPECT_EQ(fakes::HaltCode(PollBreak), 255);
  EXPECT_EQ(host.console.Transcript(), "");
}

}  // namespace
}  // namespace runtime
