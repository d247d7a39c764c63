#include "runtime/halt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// The text RunError gives for a code address `at` of this program.
std::string LocationOf(const void* at) {
  const auto offset =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at) -
                            reinterpret_cast<uintptr_t>(kImageStart));
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", offset >> 16, offset & 0xFFFF);
  return text;
}

TEST(Halt, EndsTheRunWithItsExitCode) {
  for (const int code : {0, 1, 255}) {
    SCOPED_TRACE(code);
    fakes::TestHost host;
    EXPECT_EQ(fakes::HaltCode([code] { Halt(code); }), code);
    EXPECT_EQ(host.console.Transcript(), "");
  }
}

TEST(RunError, WritesTheLineRawAndEndsWithTheNumber) {
  const void* here = reinterpret_cast<const void*>(&LocationOf);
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
    EXPECT_EQ(host.console.pieces[0].text, std::string("Runtime error ") +
                                               c.number + " at " +
                                               LocationOf(here) + ".\n");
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
