#include "platform/posix/display/terminal_query.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace platform::posix {
namespace {

TEST(PickMode, Table) {
  using M = PictureMode;
  const struct {
    const char* name;
    TerminalFacts facts;
    PictureMode want;
  } rows[] = {
      {"not a terminal", {false, "xterm-256color"}, M::kNone},
      {"TERM unset", {true, ""}, M::kNone},
      {"dumb",
       {true, "dumb", false, false, false, true, true, true, true},
       M::kNone},
      {"kitty",
       {true, "xterm-kitty", false, true, false, false, false, true, true},
       M::kKitty},
      {"iTerm2",
       {true, "xterm-256color", false, false, true, false, false, true, true},
       M::kIterm2},
      {"foot",
       {true, "foot", false, false, false, true, false, false, true, true},
       M::kSixels},
      {"xterm answering 4",
       {true, "xterm", false, false, false, false, true, false, true, true},
       M::kSixels},
      // Over telnet: sixels, but no pixel size to place them by.
      {"sixels without the cell size",
       {true, "xterm", false, false, false, false, true, false, true, false},
       M::kBlocks256},
      {"SyncTERM",
       {true, "syncterm", false, false, false, false, false, true, true, false,
        true},
       M::kBlocks16},
      {"tmux hides sixels",
       {true, "screen-256color", true, false, false, true, true, false, true},
       M::kBlocks256},
      {"tmux hides kitty",
       {true, "tmux-256color", true, true, false, false, false, true, true},
       M::kBlocksTruecolor},
      {"direct colour",
       {true, "xterm-256color", false, false, false, false, false, true, true},
       M::kBlocksTruecolor},
      {"256 colours",
       {true, "xterm", false, false, false, false, false, false, true},
       M::kBlocks256},
      {"16 colours",
       {true, "linux", false, false, false, false, false, false, false},
       M::kBlocks16},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PickMode(row.facts), row.want);
  }
}

TEST(NeedsQuestions, OnlyWhereAnAnswerCouldChangeThePicture) {
  EXPECT_TRUE(NeedsQuestions({true, "xterm-256color"}));
  EXPECT_FALSE(NeedsQuestions({false, "xterm-256color"}));
  EXPECT_FALSE(NeedsQuestions({true, "dumb"}));
  EXPECT_FALSE(NeedsQuestions({true, "screen", true}));
  EXPECT_FALSE(NeedsQuestions({true, "xterm-kitty", false, true}));
  // Known sixels: asked only for the cell size (over telnet).
  EXPECT_FALSE(NeedsQuestions(
      {true, "foot", false, false, false, true, false, false, false, true}));
  EXPECT_TRUE(NeedsQuestions({true, "foot", false, false, false, true}));
}

TEST(Cp437TerminalName, SynctermOnly) {
  EXPECT_TRUE(Cp437TerminalName("syncterm"));
  EXPECT_FALSE(Cp437TerminalName("xterm"));
  EXPECT_FALSE(Cp437TerminalName("ansi"));
  EXPECT_FALSE(Cp437TerminalName(""));
}

TEST(InsideMultiplexer, Table) {
  const struct {
    const char* term;
    bool tmux;
    bool want;
  } rows[] = {
      {"screen", false, true},          {"screen-256color", false, true},
      {"tmux-256color", false, true},   {"xterm-256color", true, true},
      {"xterm-256color", false, false}, {"", false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.term);
    EXPECT_EQ(InsideMultiplexer(row.term, row.tmux), row.want);
  }
}

TEST(Da1ReportsSixel, Table) {
  const struct {
    std::string reply;
    bool has_reply;
    bool sixel;
  } rows[] = {
      {"\x1b[?63;1;2;4;6;9;15;22c", true, true},
      {"\x1b[?64;4c", true, true},
      {"\x1b[?4c", true, true},
      {"\x1b[?1;2c", true, false},
      {"\x1b[?62;14;44c", true, false},
      {"\x1b[?c", true, false},
      {"\x1b[6;20;10t\x1b[?63;1;4c", true, true},
      {"typed\x1b[?63;4c", true, true},
      {"\x1b[?63;4", false, false},
      {"\x1b[6;20;10t", false, false},
      {"", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.reply));
    EXPECT_EQ(HasDa1Reply(row.reply), row.has_reply);
    EXPECT_EQ(Da1ReportsSixel(row.reply), row.sixel);
  }
}

TEST(ParseCellSize, Table) {
  const struct {
    std::string reply;
    bool ok;
    int width, height;
  } rows[] = {
      {"\x1b[6;20;10t\x1b[?63;4c", true, 10, 20},
      {"\x1b[6;17;9t", true, 9, 17},
      {"\x1b[6;0;10t", false, 0, 0},
      {"\x1b[6;20t", false, 0, 0},
      {"\x1b[?63;4c", false, 0, 0},
      {"\x1b[6;20;10", false, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.reply));
    int w = 0, h = 0;
    EXPECT_EQ(ParseCellSize(row.reply, w, h), row.ok);
    EXPECT_EQ(w, row.width);
    EXPECT_EQ(h, row.height);
  }
}

TEST(SortInput, AnswersOutKeysKeptInTheirOrder) {
  const struct {
    std::string input;
    std::string typed;
    std::string unfinished;
    bool status, da1, sixels, cp437;
    int cell_w, cell_h, geometry_w, geometry_h, graphics_w, graphics_h;
  } rows[] = {
      // The current sixel geometry first, then the largest, as asked.
      {"\x1b[6;20;10t\x1b[?2;0;800;480S\x1b[?2;0;1000;1000S"
       "\x1b[?63;1;2;4;6;9;15;22c\x1b[0n",
       "", "", true, true, true, false, 10, 20, 800, 480, 1000, 1000},
      // Keys before, between and after the answers; an arrow key stays.
      {"ls\x1b[?62;22c\x1b[Ax\x1b[0nq", "ls\x1b[Axq", "", true, true, false,
       false, 0, 0, 0, 0, 0, 0},
      // An XTSMGRAPHICS error or a terminal that cannot say: answered, no
      // geometry; the second answer is still the largest.
      {"\x1b[?2;3;0S\x1b[?2;0;1000;1000S\x1b[?c\x1b[0n", "", "", true, true,
       false, false, 0, 0, 0, 0, 1000, 1000},
      // SyncTERM's DA1: "CTerm" in ASCII, then its version.
      {"\x1b[=67;84;101;114;109;1;316c\x1b[0n", "", "", true, true, false, true,
       0, 0, 0, 0, 0, 0},
      {"\x1b[=1;2c", "", "", false, true, false, false, 0, 0, 0, 0, 0, 0},
      // Cut off: the status answer not yet complete.
      {"\x1b[?63;4c\x1b[0", "", "\x1b[0", false, true, true, false, 0, 0, 0, 0,
       0, 0},
      {"a\x1b", "a", "\x1b", false, false, false, false, 0, 0, 0, 0, 0, 0},
      // Alt-x and a function key are typed, not answers.
      {"\x1bx\x1b[15~\x1b[1;2R", "\x1bx\x1b[15~\x1b[1;2R", "", false, false,
       false, false, 0, 0, 0, 0, 0, 0},
      {"", "", "", false, false, false, false, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.input));
    const TerminalInput got = SortInput(row.input);
    EXPECT_EQ(got.typed, row.typed);
    EXPECT_EQ(got.unfinished, row.unfinished);
    EXPECT_EQ(got.status, row.status);
    EXPECT_EQ(got.da1, row.da1);
    EXPECT_EQ(got.sixels, row.sixels);
    EXPECT_EQ(got.cp437_terminal, row.cp437);
    EXPECT_EQ(got.cell_width, row.cell_w);
    EXPECT_EQ(got.cell_height, row.cell_h);
    EXPECT_EQ(got.geometry_width, row.geometry_w);
    EXPECT_EQ(got.geometry_height, row.geometry_h);
    EXPECT_EQ(got.graphics_width, row.graphics_w);
    EXPECT_EQ(got.graphics_height, row.graphics_h);
  }
}

// A pseudo-terminal whose other side the test plays itself.
struct PlainPty {
  int master = -1;
  int slave = -1;
  PlainPty() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~PlainPty() {
    close(slave);
    close(master);
  }
};

// Reads what is waiting on the terminal's input, as the shell would next.
std::string WaitingInput(int tty_fd) {
  termios settings{};
  tcgetattr(tty_fd, &settings);
  termios raw = settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(tty_fd, TCSANOW, &raw);
  std::string waiting;
  char buffer[256];
  ssize_t n;
  while ((n = read(tty_fd, buffer, sizeof buffer)) > 0)
    waiting.append(buffer, n);
  tcsetattr(tty_fd, TCSANOW, &settings);
  return waiting;
}

TEST(AskTerminal, ReadsToTheStatusAnswerAndPutsTypedKeysBack) {
  PlainPty pty;
  termios quiet{};
  tcgetattr(pty.slave, &quiet);
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(pty.slave, TCSANOW, &quiet);
  // Typed before the question; then the terminal answers, with a key typed
  // between its answers, once it has seen the last question.
  ASSERT_EQ(write(pty.master, "one\r", 4), 4);
  std::thread terminal([&] {
    std::string seen;
    while (seen.find("\x1b[5n") == std::string::npos) {
      pollfd wait = {pty.master, POLLIN, 0};
      if (poll(&wait, 1, 5000) <= 0) return;
      char buffer[256];
      const ssize_t n = read(pty.master, buffer, sizeof buffer);
      if (n <= 0) return;
      seen.append(buffer, n);
    }
    // And a key typed after the answers, which is never read.
    const std::string answer =
        "\x1b[6;17;9t\x1b[?2;0;800;600S\x1b[?2;0;1000;1000Stwo\x1b[?63;4c"
        "\x1b[0nthree";
    EXPECT_EQ(write(pty.master, answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
  });
  const TerminalInput got = AskTerminal(pty.slave, quiet);
  terminal.join();
  EXPECT_TRUE(got.status);
  EXPECT_TRUE(got.sixels);
  EXPECT_EQ(got.cell_width, 9);
  EXPECT_EQ(got.cell_height, 17);
  EXPECT_EQ(got.geometry_width, 800);
  EXPECT_EQ(got.geometry_height, 600);
  EXPECT_EQ(got.graphics_width, 1000);
  EXPECT_EQ(got.graphics_height, 1000);
  EXPECT_EQ(got.typed, "one\ntwothree");
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_lflag, quiet.c_lflag);
  EXPECT_EQ(WaitingInput(pty.slave), "one\ntwothree");
}

TEST(AskTerminal, KeysAfterTheAnswersStayUnreadWhereNoneCanBePutBack) {
  PlainPty pty;
  termios quiet{};
  tcgetattr(pty.slave, &quiet);
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(pty.slave, TCSANOW, &quiet);
  std::thread terminal([&] {
    std::string seen;
    while (seen.find("\x1b[5n") == std::string::npos) {
      pollfd wait = {pty.master, POLLIN, 0};
      if (poll(&wait, 1, 5000) <= 0) return;
      char buffer[256];
      const ssize_t n = read(pty.master, buffer, sizeof buffer);
      if (n <= 0) return;
      seen.append(buffer, n);
    }
    const std::string answer = "\x1b[?63;4c\x1b[0nafter";
    EXPECT_EQ(write(pty.master, answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
  });
  const TerminalInput got = AskTerminal(pty.slave, quiet, [] { return false; });
  terminal.join();
  EXPECT_TRUE(got.status);
  EXPECT_EQ(WaitingInput(pty.slave), "after");
}

TEST(AskTerminal, AsksNothingWhenWaitingKeysCouldNotBePutBack) {
  PlainPty pty;
  termios quiet{};
  tcgetattr(pty.slave, &quiet);
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(pty.slave, TCSANOW, &quiet);
  // A line not yet ended counts too. (Waited for raw, where the line
  // discipline shows it.)
  termios raw = quiet;
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  ASSERT_EQ(write(pty.master, "aa1bb2", 6), 6);
  for (int waiting = 0; waiting < 6;) {
    pollfd wait = {pty.slave, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    ioctl(pty.slave, FIONREAD, &waiting);
  }
  tcsetattr(pty.slave, TCSANOW, &quiet);
  const TerminalInput got = AskTerminal(pty.slave, quiet, [] { return false; });
  EXPECT_FALSE(got.asked);
  EXPECT_FALSE(got.status);
  EXPECT_EQ(WaitingInput(pty.slave), "aa1bb2");
  pollfd questions = {pty.master, POLLIN, 0};
  EXPECT_EQ(poll(&questions, 1, 0), 0);  // not one question written
}

TEST(ReadLateAnswers, DropsAnswersUpToTheStatusAnswerAndKeepsKeys) {
  PlainPty pty;
  termios settings{};
  tcgetattr(pty.slave, &settings);
  // The rest of an answer that had begun, a key, the last answer and a key
  // typed after it, all arrived (counted while the terminal is raw, as the
  // reading sees it).
  termios raw = settings;
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  const std::string late = "63;4cx\x1b[0ny";
  ASSERT_EQ(write(pty.master, late.data(), late.size()),
            static_cast<ssize_t>(late.size()));
  for (int waiting = 0; waiting < static_cast<int>(late.size());) {
    pollfd wait = {pty.slave, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    ioctl(pty.slave, FIONREAD, &waiting);
  }
  std::string unfinished = "\x1b[?";
  EXPECT_TRUE(ReadLateAnswers(pty.slave, settings, unfinished, {}));
  EXPECT_EQ(unfinished, "");
  EXPECT_EQ(WaitingInput(pty.slave), "xy");
}

TEST(ReadLateAnswers, WaitsUntilItsDeadlineForTheStatusAnswer) {
  PlainPty pty;
  termios settings{};
  tcgetattr(pty.slave, &settings);
  termios raw = settings;
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  std::string unfinished = "\x1b[?6";
  // Nothing has come: one look, no wait.
  EXPECT_FALSE(ReadLateAnswers(pty.slave, settings, unfinished, {}));
  EXPECT_EQ(unfinished, "\x1b[?6");
  // The answers come while it waits.
  std::thread terminal(
      [&] { EXPECT_EQ(write(pty.master, "3;4c\x1b[0n", 8), 8); });
  EXPECT_TRUE(ReadLateAnswers(
      pty.slave, settings, unfinished,
      std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  terminal.join();
  EXPECT_EQ(WaitingInput(pty.slave), "");
}

}  // namespace
}  // namespace platform::posix
