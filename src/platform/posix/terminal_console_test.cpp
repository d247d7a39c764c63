#include "platform/posix/terminal_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace platform::posix {
namespace {

// Runs the console into a pipe and returns what it wrote.
template <typename Escapes, typename F>
std::string Capture(Escapes escapes, F&& use) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  {
    TerminalConsole console(fds[1], escapes);
    use(console);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(fds[0]);
  return out;
}

TEST(TerminalConsole, RedirectedOutputHasNoEscapes) {
  const std::string out = Capture(false, [](TerminalConsole& c) {
    c.Clear({2, 0, false});
    c.Write("A\n", {14, -1, true});
    c.WriteRaw("Runtime error 003 at 0000:0000.\n");
    c.Finish();
  });
  EXPECT_EQ(out, "A\nRuntime error 003 at 0000:0000.\n");
}

TEST(TerminalConsole, TerminalGetsColoursOnceAndResetAtFinish) {
  const std::string out = Capture(true, [](TerminalConsole& c) {
    c.Write("a", {14, -1, true});
    c.Write("b", {14, -1, true});
    c.Clear({2, 0, false});
    c.Finish();
  });
  EXPECT_EQ(out, "\x1b[0;93;5mab\x1b[0;32;40m\x1b[2J\x1b[H\x1b[0m");
}

TEST(ConsoleEscapesFor, TermAndNoColor) {
  const struct {
    bool terminal;
    const char* term;
    const char* no_color;
    bool screen, colours;
  } rows[] = {
      {true, "xterm-256color", nullptr, true, true},
      {false, "xterm-256color", nullptr, false, false},  // redirected
      {true, nullptr, nullptr, false, false},            // TERM unset
      {true, "", nullptr, false, false},
      {true, "dumb", nullptr, false, false},
      {true, "xterm", "1", true, false},  // NO_COLOR: the clear stays
      {true, "xterm", "", true, true},    // empty counts as unset
      {true, "dumb", "1", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.terminal << " " << (row.term ? row.term : "(unset)")
                 << " " << (row.no_color ? row.no_color : "(unset)"));
    const ConsoleEscapes got =
        ConsoleEscapesFor(row.terminal, row.term, row.no_color);
    EXPECT_EQ(got.screen, row.screen);
    EXPECT_EQ(got.colours, row.colours);
  }
}

TEST(TerminalConsole, NoColorKeepsTheClearOnly) {
  const std::string out =
      Capture(ConsoleEscapes{true, false}, [](TerminalConsole& c) {
        c.Write("a", {14, -1, true});
        c.Clear({2, 0, false});
        c.Write("b\n", {2, 0, false});
        c.Finish();
      });
  EXPECT_EQ(out, "a\x1b[2J\x1b[Hb\n");
}

}  // namespace
}  // namespace platform::posix
