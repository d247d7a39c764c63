#include "platform/posix/terminal_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace platform::posix {
namespace {

TEST(RenderPcText, ControlAndHighBytesBecomeGlyphs) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"Plain text 123 ~", "Plain text 123 ~"},
      {"\x01", "☺"},
      {"\x1b[2J", "←[2J"},  // an escape byte cannot reach the terminal
      {"\x9b"
       "31m",
       "¢31m"},
      {"\x07\x08\x0a\x0d", "\x07\x08\x0a\x0d"},
      {"\x7f", "⌂"},
      {"\x80\xff", "Ç\u00a0"},
      {"\xb0\xdb", "░█"},
      {std::string(1, '\0'), " "},
      {"\x09", "○"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(RenderPcText(c.in), c.want);
  }
  // No byte at all renders to ESC or to a C1 control.
  for (int b = 0; b < 256; ++b) {
    const std::string out = RenderPcText(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << b;
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << b;
  }
}

TEST(SgrFor, MapsPcColoursToAnsi) {
  EXPECT_EQ(SgrFor({-1, -1, false}), "\x1b[0m");
  EXPECT_EQ(SgrFor({14, -1, true}), "\x1b[0;93;5m");  // yellow = bright brown
  EXPECT_EQ(SgrFor({2, 0, false}), "\x1b[0;32;40m");
  EXPECT_EQ(SgrFor({1, 4, false}), "\x1b[0;34;41m");  // PC blue, PC red
  EXPECT_EQ(SgrFor({15, -1, false}), "\x1b[0;97m");
}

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
