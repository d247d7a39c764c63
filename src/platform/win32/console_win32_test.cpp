#include "platform/win32/console_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace platform::win32 {
namespace {

TEST(WithCrLf, LineFeedsBecomeCrLfOnce) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"a\n", "a\r\n"},
      {"a\r\n", "a\r\n"},  // never doubled
      {"\n\n", "\r\n\r\n"},
      {"a\rb\n", "a\rb\r\n"},
      {"Halting!!!\a\n", "Halting!!!\a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(WithCrLf(c.in), c.want);
  }
}

TEST(ConsoleAttribute, PcColoursWithTheStartColoursForDefaults) {
  const uint16_t start = 0x17;  // light grey on blue
  EXPECT_EQ(ConsoleAttribute({-1, -1, false}, start), 0x17);
  EXPECT_EQ(ConsoleAttribute({14, -1, true}, start), 0x1E);  // no blink bit
  EXPECT_EQ(ConsoleAttribute({2, 0, false}, start), 0x02);
  EXPECT_EQ(ConsoleAttribute({15, 7, false}, start), 0x7F);
}

// Runs the console into a pipe and returns what it wrote.
template <typename F>
std::string Capture(F&& use) {
  HANDLE read_end = nullptr, write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  {
    WinConsole console(write_end);
    EXPECT_EQ(console.kind(), ConsoleKind::kRedirected);
    use(console);
  }
  CloseHandle(write_end);
  std::string out;
  char buf[256];
  DWORD n = 0;
  while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) {
    out.append(buf, n);
  }
  CloseHandle(read_end);
  return out;
}

TEST(WinConsole, RedirectedOutputIsTheLinuxTextWithCrLf) {
  const std::string out = Capture([](WinConsole& c) {
    c.Clear({2, 0, false});
    c.Write("A\xb0\n", {14, -1, true});
    c.Write(" Program Halting...\a\n", {14, -1, true});
    c.WriteRaw("Runtime error 003 at 0000:0000.\n");
    c.Finish();
  });
  EXPECT_EQ(out,
            "A\xe2\x96\x91\r\n Program Halting...\a\r\n"
            "Runtime error 003 at 0000:0000.\r\n");
}

}  // namespace
}  // namespace platform::win32
