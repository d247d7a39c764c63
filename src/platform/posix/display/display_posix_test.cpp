#include "platform/posix/display/display_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "platform/posix/terminal_settings.h"
#include "terminal_fixture.h"

namespace platform::posix {
namespace {

using fakes::EnvScope;
using testing_terminal::Pty;
using testing_terminal::TestPicture;

TEST(TerminalDisplay, NotATerminalShowsNothing) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
  EnvScope term("TERM", "xterm-256color");
  {
    TerminalDisplay display(pipe_fds[1], "/nonexistent");
    display.Enter();
    EXPECT_EQ(display.mode(), PictureMode::kNone);
    const std::vector<uint8_t> pixels = TestPicture(64, 48);
    display.SetFrame(pixels.data(), 64, 48);
    display.Leave();
  }
  char c;
  EXPECT_EQ(read(pipe_fds[0], &c, 1), -1);  // nothing was written
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(TerminalDisplay, DumbTerminalShowsNothing) {
  Pty pty;
  EnvScope term("TERM", "dumb");
  TerminalDisplay display(pty.slave(), pty.name());
  display.Enter();
  EXPECT_EQ(display.mode(), PictureMode::kNone);
  display.Leave();
  EXPECT_EQ(pty.Output(), "");
}

TEST(TerminalDisplay, BlocksOnTheAlternateScreenThenAllRestored) {
  Pty pty;
  EnvScope term("TERM", "screen-256color");
  EnvScope tmux("TMUX", std::nullopt);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  TerminalDisplay display(pty.slave(), pty.name());
  display.Enter();
  EXPECT_EQ(display.mode(), PictureMode::kBlocks256);
  termios during{};
  tcgetattr(pty.slave(), &during);
  EXPECT_EQ(during.c_lflag & ECHO, 0u);
  EXPECT_NE(during.c_lflag & ICANON, 0u);  // typed lines stay queued
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  // Two drawing steps and two waits: the picture goes out once, at the
  // first wait.
  display.SetFrame(pixels.data(), 640, 480);
  display.SetFrame(pixels.data(), 640, 480);
  display.Refresh();
  display.Refresh();
  display.Leave();
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  display.Leave();  // a second leave writes nothing more
  const std::string out = pty.Output();
  EXPECT_EQ(out.rfind("\x1b[?1049h\x1b[?25l", 0), 0u);
  EXPECT_NE(out.find("\x1b[38;5;"), std::string::npos);
  EXPECT_NE(out.find("\x1b[20;"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[20;", out.find("\x1b[20;") + 1), std::string::npos);
  EXPECT_EQ(out.find("\x1b[40;"), std::string::npos);
  // Left, and cleared: without an alternate screen the picture would stay.
  const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l\x1b[H\x1b[2J";
  ASSERT_GE(out.size(), leave.size());
  EXPECT_EQ(out.substr(out.size() - leave.size()), leave);
  EXPECT_EQ(out.find(leave), out.size() - leave.size());
}

TEST(TerminalDisplay, DestructorRestoresTheTerminal) {
  Pty pty;
  EnvScope term("TERM", "screen");
  termios before{};
  tcgetattr(pty.slave(), &before);
  {
    TerminalDisplay display(pty.slave(), pty.name());
    display.Enter();
  }
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  const std::string out = pty.Output();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
}

TEST(TerminalDisplay, AsksTheTerminalAboutSixels) {
  const struct {
    std::string answer;
    PictureMode want;
  } rows[] = {
      {"\x1b[6;20;10t\x1b[?63;1;2;4;6;9;15;22c\x1b[0n", PictureMode::kSixels},
      {"\x1b[?1;2c\x1b[0n", PictureMode::kBlocksTruecolor},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.answer));
    Pty pty;
    EnvScope term("TERM", "xterm-256color");
    EnvScope tmux("TMUX", std::nullopt);
    EnvScope program("TERM_PROGRAM", std::nullopt);
    EnvScope lc("LC_TERMINAL", std::nullopt);
    // The terminal's answer waits in its input, as if it had been typed at
    // once; raw, so that it is not echoed.
    termios raw{};
    tcgetattr(pty.slave(), &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.slave(), TCSANOW, &raw);
    if (!row.answer.empty()) {
      ASSERT_EQ(write(pty.master(), row.answer.data(), row.answer.size()),
                static_cast<ssize_t>(row.answer.size()));
    }
    TerminalDisplay display(pty.slave(), pty.name());
    display.Enter();
    EXPECT_EQ(display.mode(), row.want);
    const std::vector<uint8_t> pixels = TestPicture(640, 480);
    display.SetFrame(pixels.data(), 640, 480);
    display.Refresh();
    display.Leave();
    const std::string out = pty.Output();
    EXPECT_NE(out.find(kQuestions), std::string::npos);
    EXPECT_EQ(out.find("\x1bP") != std::string::npos,
              row.want == PictureMode::kSixels);
  }
}

// A window whose pixels the system does not know (a telnet link passes
// cells only): the terminal's answers give the cells' pixels, and where
// none do, sixels give way to blocks. A resize keeps the cells' pixels.
TEST(TerminalDisplay, PlacesSixelsByTheTerminalsGeometryOrNotAtAll) {
  const struct {
    const char* name;
    std::string answer;
    PictureMode want;
    int cell_w, cell_h, limit_w, limit_h;
    bool cp437;
  } rows[] = {
      {"xterm's current and largest sixel geometry",
       "\x1b[?2;0;900;800S\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;22c"
       "\x1b[0n",
       PictureMode::kSixels, 9, 20, 1000, 1000, false},
      {"the width cut by the largest picture: cells too narrow",
       "\x1b[?2;0;1000;800S\x1b[?2;0;1000;1000S\x1b[?63;4c\x1b[0n",
       PictureMode::kSixels, 10, 20, 1000, 1000, false},
      {"the height cut: no cell size",
       "\x1b[?2;0;1000;1000S\x1b[?2;0;1000;1000S\x1b[?63;4c\x1b[0n",
       PictureMode::kBlocksTruecolor, 0, 0, 1000, 1000, false},
      {"the cell size told", "\x1b[6;17;9t\x1b[?63;4c\x1b[0n",
       PictureMode::kSixels, 9, 17, 1000, 1000, false},
      {"only the current geometry: also the largest",
       "\x1b[?2;0;600;400S\x1b[?63;4c\x1b[0n", PictureMode::kSixels, 6, 10, 600,
       400, false},
      {"sixels, but nothing to place them by",
       "\x1b[?63;1;2;4;6;9;15;22c\x1b[0n", PictureMode::kBlocksTruecolor, 0, 0,
       1000, 1000, false},
      {"SyncTERM", "\x1b[=67;84;101;114;109;1;316c\x1b[0n",
       PictureMode::kBlocks16, 0, 0, 1000, 1000, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pty pty;  // 100x40 cells, no pixels
    EnvScope term("TERM", "xterm-256color");
    EnvScope tmux("TMUX", std::nullopt);
    EnvScope program("TERM_PROGRAM", std::nullopt);
    EnvScope lc("LC_TERMINAL", std::nullopt);
    EnvScope lang("LANG", "C.UTF-8");
    EnvScope lc_all("LC_ALL", std::nullopt);
    termios raw{};
    tcgetattr(pty.slave(), &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.slave(), TCSANOW, &raw);
    ASSERT_EQ(write(pty.master(), row.answer.data(), row.answer.size()),
              static_cast<ssize_t>(row.answer.size()));
    TerminalDisplay display(pty.slave(), pty.name());
    display.Enter();
    EXPECT_EQ(display.mode(), row.want);
    EXPECT_EQ(display.Cp437Terminal(), row.cp437);
    EXPECT_EQ(display.plan().cell_width, row.cell_w);
    EXPECT_EQ(display.plan().cell_height, row.cell_h);
    EXPECT_EQ(display.plan().graphics_width, row.limit_w);
    EXPECT_EQ(display.plan().graphics_height, row.limit_h);
    const std::vector<uint8_t> pixels = TestPicture(640, 480);
    display.SetFrame(pixels.data(), 640, 480);
    display.Refresh();
    winsize larger{};
    larger.ws_col = 150;
    larger.ws_row = 50;
    ASSERT_EQ(ioctl(pty.master(), TIOCSWINSZ, &larger), 0);
    raise(SIGWINCH);
    display.Refresh();
    EXPECT_EQ(display.plan().columns, 150);
    EXPECT_EQ(display.plan().cell_width, row.cell_w);
    EXPECT_EQ(display.plan().cell_height, row.cell_h);
    display.Leave();
    const std::string out = pty.Output();
    // Sixels where they can be placed; code page 437 blocks for SyncTERM,
    // no UTF-8.
    EXPECT_EQ(out.find("\x1bP") != std::string::npos,
              row.want == PictureMode::kSixels);
    if (row.want != PictureMode::kSixels) {
      EXPECT_EQ(out.find("\xe2\x96") == std::string::npos, row.cp437);
    }
    if (row.cp437) {
      EXPECT_NE(out.find('\xdb'), std::string::npos);
    }
  }
}

TEST(TerminalDisplay, ResizedWindowGetsThePictureAgainForItsSize) {
  Pty pty;
  EnvScope term("TERM", "screen-256color");
  TerminalDisplay display(pty.slave(), pty.name());
  display.Enter();
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  display.SetFrame(pixels.data(), 640, 480);
  display.Refresh();
  // Without a resize, a wait that wakes up draws nothing again.
  display.Refresh();
  winsize smaller{};
  smaller.ws_col = 80;
  smaller.ws_row = 24;
  ASSERT_EQ(ioctl(pty.master(), TIOCSWINSZ, &smaller), 0);
  raise(SIGWINCH);
  display.Refresh();
  EXPECT_EQ(display.plan().columns, 80);
  EXPECT_EQ(display.plan().rows, 24);
  display.Leave();
  struct sigaction after {};
  sigaction(SIGWINCH, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  const std::string out = pty.Output();
  const std::size_t again = out.find("\x1b[0m\x1b[2J", 20);
  ASSERT_NE(again, std::string::npos);
  const std::string first = out.substr(0, again);
  const std::string second = out.substr(again);
  EXPECT_NE(first.find("\x1b[38;"), std::string::npos);  // 38 rows of 40
  EXPECT_EQ(second.find("\x1b[0m\x1b[2J", 1), std::string::npos);  // once
  EXPECT_NE(second.find("\x1b[23;"), std::string::npos);  // 23 rows of 24
  EXPECT_EQ(second.find("\x1b[24;"), std::string::npos);
}

TEST(TerminalDisplay, LeavesEchoOffWhenTheRunHoldsItOff) {
  Pty pty;
  EnvScope term("TERM", "screen-256color");
  termios settings{};
  {
    EchoOff echo;
    echo.Hold(pty.name().c_str());
    tcgetattr(pty.slave(), &settings);
    EXPECT_EQ(settings.c_lflag & ECHO, 0u);
    // The display keeps it off when it leaves; the end of the run puts it
    // back.
    TerminalDisplay display(pty.slave(), pty.name());
    display.Enter();
    display.Leave();
    tcgetattr(pty.slave(), &settings);
    EXPECT_EQ(settings.c_lflag & ECHO, 0u);
  }
  tcgetattr(pty.slave(), &settings);
  EXPECT_NE(settings.c_lflag & ECHO, 0u);
}

}  // namespace
}  // namespace platform::posix
