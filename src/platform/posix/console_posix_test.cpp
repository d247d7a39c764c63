#include "platform/posix/console_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "fakes.h"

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

// The caller's name as glyphs: UTF-8 as a rule, its own bytes in a code
// page 437 locale (no C1 control) and on a code page 437 terminal.
TEST(TerminalConsole, Cp437ForTheLocaleAndForCp437Terminals) {
  const std::string name =
      "J\x94rg \x9b"
      "2J\x1b\xe1";
  static bool terminal_is_cp437 = false;
  const struct {
    const char* lang;
    bool terminal;
    std::string want;
  } rows[] = {
      {"C.UTF-8", false, "Jörg ¢2J←ß"},
      // 128-159 could be C1 controls to the locale's 8-bit terminal.
      {"en_US.CP437", false, "J?rg ?2J?\xe1"},
      {"C.UTF-8", true,
       "J\x94rg \x9b"
       "2J?\xe1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    fakes::EnvScope lang("LANG", row.lang);
    fakes::EnvScope lc_all("LC_ALL", std::nullopt);
    fakes::EnvScope lc_ctype("LC_CTYPE", std::nullopt);
    terminal_is_cp437 = row.terminal;
    const std::string out =
        Capture(ConsoleEscapes{false, false}, [&](TerminalConsole& c) {
          c.FollowTerminal([] { return terminal_is_cp437; });
          c.WriteGlyphs(name, {7, -1, false});
        });
    EXPECT_EQ(out, row.want);
  }
}

TEST(ConsoleEscapesFor, TermAndNoColor) {
  const struct {
    bool terminal;
    const char* term;
    const char* no_color;
    const char* xterm_version;
    bool screen, colours, blink;
  } rows[] = {
      {true, "xterm-256color", nullptr, nullptr, true, true, true},
      {false, "xterm-256color", nullptr, nullptr, false, false, false},
      {true, nullptr, nullptr, nullptr, false, false, false},  // TERM unset
      {true, "", nullptr, nullptr, false, false, false},
      {true, "dumb", nullptr, nullptr, false, false, false},
      {true, "xterm", "1", nullptr, true, false, false},  // the clear stays
      {true, "xterm", "", nullptr, true, true, true},  // empty counts as unset
      {true, "dumb", "1", nullptr, false, false, false},
      // xterm, and tmux inside it: colours without blinking.
      {true, "xterm", nullptr, "XTerm(379)", true, true, false},
      {true, "tmux-256color", nullptr, "XTerm(379)", true, true, false},
      {true, "xterm", nullptr, "", true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.terminal << " " << (row.term ? row.term : "(unset)")
                 << " " << (row.no_color ? row.no_color : "(unset)") << " "
                 << (row.xterm_version ? row.xterm_version : "(unset)"));
    const ConsoleEscapes got = ConsoleEscapesFor(
        row.terminal, row.term, row.no_color, row.xterm_version);
    EXPECT_EQ(got.screen, row.screen);
    EXPECT_EQ(got.colours, row.colours);
    EXPECT_EQ(got.blink, row.blink);
  }
}

TEST(TerminalConsole, WithoutBlinkingTheColoursStay) {
  const std::string out =
      Capture(ConsoleEscapes{true, true, false}, [](TerminalConsole& c) {
        c.Write("a", {14, -1, true});
        c.Write("b", {14, -1, false});  // the same on the screen: nothing sent
        c.Write("c", {2, -1, false});
      });
  EXPECT_EQ(out,
            "\x1b[0;93ma"
            "b\x1b[0;32mc");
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
