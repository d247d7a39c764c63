#include "platform/posix/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <cctype>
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

// Each sixel picture in `out`: the row it is placed at, and its width and
// height from its raster attributes.
std::vector<std::array<int, 3>> SixelBands(const std::string& out) {
  std::vector<std::array<int, 3>> bands;
  static const std::regex band(
      "\x1b\\[(\\d+);\\d+H\x1bP[^\"]*\"1;1;(\\d+);(\\d+)");
  for (std::sregex_iterator it(out.begin(), out.end(), band), end; it != end;
       ++it) {
    bands.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  }
  return bands;
}

TEST(RenderPicture, SixelsKeepEveryColourOfThePalette) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const std::string out = RenderPicture({PictureMode::kSixels, 100, 40, 10, 20},
                                        pixels.data(), 640, 480);
  ASSERT_NE(out.find("\x1bP"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[", 0), 0u);  // placed by an absolute move first
  // The picture at its own size, not scaled by chafa, in bands of six rows
  // of cells (120 pixels) placed one under the other.
  EXPECT_EQ(
      SixelBands(out),
      (std::vector<std::array<int, 3>>{
          {8, 640, 120}, {14, 640, 120}, {20, 640, 120}, {26, 640, 120}}));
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
  // 1280×960 in eight bands of 120 pixels, from row 7 (centred in 59 rows).
  std::vector<std::array<int, 3>> want;
  for (int band = 0; band < 8; ++band)
    want.push_back({6 + 6 * band, 1280, 120});
  EXPECT_EQ(SixelBands(out), want);
}

// The sixel pictures of `out` painted into one `width` × `height` picture of
// RGB percentages; a band's top is its row's distance from the first band's,
// in `cell_h` pixels. Unpainted pixels stay {-1, -1, -1}.
std::vector<std::array<int, 3>> DecodeSixels(const std::string& out, int width,
                                             int height, int cell_h) {
  std::vector<std::array<int, 3>> picture(
      static_cast<std::size_t>(width) * height, {-1, -1, -1});
  std::array<int, 3> colours[256] = {};
  int first_row = -1;
  std::size_t at = 0;
  for (const auto& band : SixelBands(out)) {
    if (first_row < 0) first_row = band[0];
    at = out.find("\"1;1;", out.find("\x1bP", at));
    at = out.find_first_not_of("0123456789;", at + 1);
    const std::size_t end = out.find("\x1b\\", at);
    int x = 0;
    int y = (band[0] - first_row) * cell_h;
    int colour = 0;
    auto number = [&](std::size_t& i) {
      int n = 0;
      while (i < end && std::isdigit(static_cast<unsigned char>(out[i]))) {
        n = n * 10 + (out[i++] - '0');
      }
      return n;
    };
    for (std::size_t i = at; i < end;) {
      const char c = out[i];
      if (c == '#') {
        ++i;
        colour = number(i) & 255;
        if (i < end && out[i] == ';') {
          ++i;
          number(i);  // 2: RGB
          std::array<int, 3> rgb{};
          for (int& part : rgb) {
            ++i;
            part = number(i);
          }
          colours[colour] = rgb;
        }
        continue;
      }
      int repeat = 1;
      if (c == '!') {
        ++i;
        repeat = number(i);
      } else if (c == '$' || c == '-') {
        x = 0;
        if (c == '-') y += 6;
        ++i;
        continue;
      }
      const int bits = out[i++] - '?';
      for (int r = 0; r < repeat; ++r, ++x) {
        for (int b = 0; b < 6; ++b) {
          if ((bits & (1 << b)) != 0 && x < width && y + b < height) {
            picture[static_cast<std::size_t>(y + b) * width + x] =
                colours[colour];
          }
        }
      }
    }
    at = end;
  }
  return picture;
}

TEST(RenderPicture, SixelBandsShowEveryPixelScaledByAWholeFactor) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const std::string out = RenderPicture({PictureMode::kSixels, 200, 60, 10, 20},
                                        pixels.data(), 640, 480);
  const auto shown = DecodeSixels(out, 1280, 960, 20);
  int wrong = 0;
  for (int y = 0; y < 960; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const uint32_t rgb = platform::kPcPalette[pixels[(y / 2) * 640 + x / 2]];
      const std::array<int, 3> want = {
          static_cast<int>((rgb >> 16) * 100 / 255),
          static_cast<int>((rgb >> 8 & 0xFF) * 100 / 255),
          static_cast<int>((rgb & 0xFF) * 100 / 255)};
      const auto& got = shown[static_cast<std::size_t>(y) * 1280 + x];
      for (int k = 0; k < 3; ++k) wrong += std::abs(got[k] - want[k]) > 4;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(RenderPicture, BandsAreWholeSixelRowsForEveryCellHeight) {
  const std::vector<uint8_t> pixels = TestPicture(64, 48);
  for (const int cell_h : {7, 13, 16, 17, 18, 20, 24}) {
    SCOPED_TRACE(cell_h);
    const std::string out = RenderPicture(
        {PictureMode::kSixels, 80, 60, 8, cell_h}, pixels.data(), 64, 48);
    const auto bands = SixelBands(out);
    ASSERT_FALSE(bands.empty());
    int rows = 0;
    for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
      // Whole cells and whole sixel rows: no seam where two bands meet.
      EXPECT_EQ(bands[i][2] % cell_h, 0);
      EXPECT_EQ(bands[i][2] % 6, 0);
      EXPECT_EQ(bands[i + 1][0], bands[i][0] + bands[i][2] / cell_h);
    }
    for (const auto& b : bands) rows += b[2];
    // The whole picture, scaled by a whole factor; below it at most the rest
    // of its last cell row (sixel pictures end on a whole sixel row).
    const int scale = std::min(80 * 8 / 64, 59 * cell_h / 48);
    EXPECT_GE(rows, 48 * scale);
    EXPECT_LT(rows, 48 * scale + cell_h);
  }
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
