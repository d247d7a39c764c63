#include "platform/posix/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace platform::posix {
namespace {

// Sets an environment variable for one test (unset with nullopt).
class EnvScope {
 public:
  EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvScope() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A pseudo-terminal whose output is collected by a reader thread, so that a
// large picture never fills it up.
class Pty {
 public:
  Pty() {
    char name[128];
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    openpty(&master_, &slave_, name, nullptr, &size);
    name_ = name;
    reader_ = std::thread([this] {
      char buffer[65536];
      ssize_t n;
      // Ends once every slave side is closed and all output is read.
      while ((n = read(master_, buffer, sizeof buffer)) > 0 || errno == EINTR) {
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~Pty() { Output(); }
  int slave() const { return slave_; }
  int master() const { return master_; }
  const std::string& name() const { return name_; }
  /// Closes the terminal and gives everything written to it.
  const std::string& Output() {
    if (slave_ >= 0) {
      close(slave_);
      slave_ = -1;
      reader_.join();
      close(master_);
    }
    return output_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  std::thread reader_;
  std::string output_;
};

std::vector<uint8_t> TestPicture(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<uint8_t>((x / 40 + y / 40) % 16);
    }
  }
  return pixels;
}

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
       {true, "foot", false, false, false, true, false, false, true},
       M::kSixels},
      {"xterm answering 4",
       {true, "xterm", false, false, false, false, true, false, true},
       M::kSixels},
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

TEST(NeedsSixelQuestion, OnlyWhereAnAnswerCouldChangeTheMode) {
  EXPECT_TRUE(NeedsSixelQuestion({true, "xterm-256color"}));
  EXPECT_FALSE(NeedsSixelQuestion({false, "xterm-256color"}));
  EXPECT_FALSE(NeedsSixelQuestion({true, "dumb"}));
  EXPECT_FALSE(NeedsSixelQuestion({true, "screen", true}));
  EXPECT_FALSE(NeedsSixelQuestion({true, "xterm-kitty", false, true}));
  EXPECT_FALSE(NeedsSixelQuestion({true, "foot", false, false, false, true}));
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

TEST(PixelScale, WholeFactorsThatLeaveTheLastRowFree) {
  const struct {
    PicturePlan plan;
    int want;
  } rows[] = {
      {{PictureMode::kSixels, 100, 40, 10, 20}, 1},   // 1000×780
      {{PictureMode::kSixels, 200, 60, 10, 20}, 2},   // 2000×1180
      {{PictureMode::kSixels, 64, 25, 10, 20}, 1},    // 640×480 exactly
      {{PictureMode::kSixels, 64, 24, 10, 20}, 0},    // one row short
      {{PictureMode::kSixels, 300, 100, 10, 20}, 4},  // 3000×1980
      {{PictureMode::kKitty, 80, 24, 0, 0}, 0},       // default 10×20 cells
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.plan.columns << "x" << row.plan.rows);
    EXPECT_EQ(PixelScale(row.plan, 640, 480), row.want);
  }
}

// The sixel colour registers "#n;2;r;g;b" (percentages) of `out`.
std::vector<std::array<int, 3>> SixelColours(const std::string& out) {
  std::vector<std::array<int, 3>> colours;
  const std::regex reg("#[0-9]+;2;([0-9]+);([0-9]+);([0-9]+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), reg);
       it != std::sregex_iterator(); ++it) {
    colours.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  }
  return colours;
}

TEST(RenderPicture, SixelsKeepEveryColourOfThePalette) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const std::string out = RenderPicture({PictureMode::kSixels, 100, 40, 10, 20},
                                        pixels.data(), 640, 480);
  ASSERT_NE(out.find("\x1bP"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[", 0), 0u);  // placed by an absolute move first
  // Raster attributes: the picture at its own size, not scaled by chafa.
  EXPECT_NE(out.find("\"1;1;640;480"), std::string::npos);
  const int palette[16][3] = {
      {0, 0, 0},     {0, 0, 67},     {0, 67, 0},     {0, 67, 67},
      {67, 0, 0},    {67, 0, 67},    {67, 33, 0},    {67, 67, 67},
      {33, 33, 33},  {33, 33, 100},  {33, 100, 33},  {33, 100, 100},
      {100, 33, 33}, {100, 33, 100}, {100, 100, 33}, {100, 100, 100}};
  const auto colours = SixelColours(out);
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    bool close = false;
    for (const auto& got : colours) {
      close |= std::abs(got[0] - palette[c][0]) <= 4 &&
               std::abs(got[1] - palette[c][1]) <= 4 &&
               std::abs(got[2] - palette[c][2]) <= 4;
    }
    EXPECT_TRUE(close);
  }
}

TEST(RenderPicture, SixelsScaleByWholeFactors) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const std::string out = RenderPicture({PictureMode::kSixels, 200, 60, 10, 20},
                                        pixels.data(), 640, 480);
  EXPECT_NE(out.find("\"1;1;1280;960"), std::string::npos);
}

TEST(RenderPicture, BlocksFillTheRowsButTheLast) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const struct {
    PictureMode mode;
    const char* must;
    const char* must_not;
  } rows[] = {
      {PictureMode::kBlocksTruecolor, "\x1b[38;2;", "\x1bP"},
      {PictureMode::kBlocks256, "\x1b[38;5;", "\x1b[38;2;"},
      {PictureMode::kBlocks16, "m", "\x1b[38;"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.must);
    const std::string out =
        RenderPicture({row.mode, 80, 24, 0, 0}, pixels.data(), 640, 480);
    EXPECT_NE(out.find(row.must), std::string::npos);
    EXPECT_EQ(out.find(row.must_not), std::string::npos);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    // Rows 1 to 23 are placed, row 24 stays free.
    EXPECT_NE(out.find("\x1b[1;"), std::string::npos);
    EXPECT_NE(out.find("\x1b[23;"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[24;"), std::string::npos);
  }
}

TEST(RenderPicture, NothingWithoutAMode) {
  const std::vector<uint8_t> pixels = TestPicture(64, 48);
  EXPECT_EQ(RenderPicture({PictureMode::kNone}, pixels.data(), 64, 48), "");
}

TEST(TerminalDisplay, NotATerminalShowsNothing) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
  EnvScope term("TERM", "xterm-256color");
  {
    TerminalDisplay display(pipe_fds[1], "/nonexistent");
    display.Enter();
    EXPECT_EQ(display.mode(), PictureMode::kNone);
    const std::vector<uint8_t> pixels = TestPicture(64, 48);
    display.Show(pixels.data(), 64, 48);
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
  display.Show(pixels.data(), 640, 480);
  display.Show(pixels.data(), 640, 480);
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
  const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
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
      {"\x1b[6;20;10t\x1b[?63;1;2;4;6;9;15;22c", PictureMode::kSixels},
      {"\x1b[?1;2c", PictureMode::kBlocksTruecolor},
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
    display.Show(pixels.data(), 640, 480);
    display.Refresh();
    display.Leave();
    const std::string out = pty.Output();
    EXPECT_NE(out.find("\x1b[16t\x1b[c"), std::string::npos);
    EXPECT_EQ(out.find("\x1bP") != std::string::npos,
              row.want == PictureMode::kSixels);
  }
}

}  // namespace
}  // namespace platform::posix
