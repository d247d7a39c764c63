#include "platform/posix/terminal_display.h"

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

extern char** environ;

namespace platform::posix {
namespace {

// A cell size to plan with when the terminal gives none.
constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;

// How long the terminal has to answer the sixel question; a terminal that
// knows DA1 answers within a millisecond or so.
constexpr auto kAnswerTime = std::chrono::milliseconds(200);

constexpr std::string_view kEnterSequence =
    "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view kLeaveSequence = "\x1b[0m\x1b[?25h\x1b[?1049l";

bool IsPixelMode(PictureMode mode) {
  return mode == PictureMode::kSixels || mode == PictureMode::kKitty ||
         mode == PictureMode::kIterm2;
}

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Rows `first_row` to `first_row + out_height - 1` of the picture as opaque
// RGBA: each pixel repeated `scale` times each way, padded with black to
// `out_width` columns and below the picture.
std::vector<uint8_t> ToRgba(const uint8_t* pixels, int width, int height,
                            int scale, int out_width, int first_row,
                            int out_height) {
  // Each colour as the four bytes R, G, B, A in memory order.
  uint32_t rgba_of[16];
  for (int c = 0; c < 16; ++c) {
    const uint32_t rgb = kPcPalette[c];
    const uint8_t bytes[4] = {static_cast<uint8_t>(rgb >> 16),
                              static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb), 0xFF};
    std::memcpy(&rgba_of[c], bytes, 4);
  }
  std::vector<uint8_t> out(static_cast<std::size_t>(out_width) * out_height *
                           4);
  std::vector<uint32_t> row(static_cast<std::size_t>(out_width), rgba_of[0]);
  for (int y = 0; y < out_height; ++y) {
    const int from = (first_row + y) / scale;
    if (from < height) {
      const uint8_t* in = pixels + static_cast<std::size_t>(from) * width;
      for (int x = 0; x < width && x * scale < out_width; ++x) {
        const uint32_t c = rgba_of[in[x] & 15];
        for (int k = 0; k < scale && x * scale + k < out_width; ++k) {
          row[static_cast<std::size_t>(x) * scale + k] = c;
        }
      }
    } else {
      std::fill(row.begin(), row.end(), rgba_of[0]);
    }
    std::memcpy(&out[static_cast<std::size_t>(y) * out_width * 4], row.data(),
                row.size() * 4);
  }
  return out;
}

// Cell rows per band of a picture in a pixel mode: a whole number of sixel
// rows (6 pixels) as well, so bands meet without a seam, and some 120
// pixels high.
int BandCells(int cell_h) {
  const int unit = 6 / std::gcd(cell_h, 6);
  int cells = unit;
  while (cells * cell_h < 120) cells += unit;
  return cells;
}

// `rgba` (`src_w` × `src_h`) through chafa onto `cells_w` × `cells_h` cells
// of `cell_w` × `cell_h` pixels, as the terminal sequences of `mode`.
std::string ChafaPicture(PictureMode mode, const std::vector<uint8_t>& rgba,
                         int src_w, int src_h, int cells_w, int cells_h,
                         int cell_w, int cell_h) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, cells_w, cells_h);
  chafa_canvas_config_set_cell_geometry(config, cell_w, cell_h);

  ChafaSymbolMap* symbols = nullptr;
  switch (mode) {
    case PictureMode::kSixels:
      chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
      break;
    case PictureMode::kKitty:
      chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_KITTY);
      break;
    case PictureMode::kIterm2:
      chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_ITERM2);
      break;
    default:
      chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
      symbols = chafa_symbol_map_new();
      chafa_symbol_map_add_by_tags(
          symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                CHAFA_SYMBOL_TAG_SPACE));
      chafa_canvas_config_set_symbol_map(config, symbols);
      break;
  }
  // An indexed canvas keeps the sixteen colours apart; chafa's own palette
  // for a truecolor sixel image merges the light blue into the magenta.
  ChafaCanvasMode canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;
  if (mode == PictureMode::kBlocksTruecolor) {
    canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
  } else if (mode == PictureMode::kBlocks16) {
    canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;
    // Preprocessing would brighten the dark red hatch.
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  }
  chafa_canvas_config_set_canvas_mode(config, canvas_mode);

  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                               rgba.data(), src_w, src_h, src_w * 4);
  // The canvas chooses among the sequences; the fallback has all of them.
  ChafaTermInfo* info =
      chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  GString* printed = chafa_canvas_print(canvas, info);
  std::string body(printed->str, printed->len);

  g_string_free(printed, TRUE);
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);
  if (symbols != nullptr) chafa_symbol_map_unref(symbols);
  chafa_canvas_config_unref(config);
  return body;
}

// Sets terminal settings without being stopped when run in the background.
void SetTermios(int fd, const termios& settings) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  tcsetattr(fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The parameters of the first DA1 reply, "" when there is none.
std::string_view Da1Parameters(std::string_view replies) {
  const std::size_t start = replies.find("\x1b[?");
  if (start == std::string_view::npos) return {};
  std::size_t end = start + 3;
  while (
      end < replies.size() &&
      ((replies[end] >= '0' && replies[end] <= '9') || replies[end] == ';')) {
    ++end;
  }
  if (end >= replies.size() || replies[end] != 'c') return {};
  return replies.substr(start + 3, end - start - 3);
}

}  // namespace

PictureMode PickMode(const TerminalFacts& facts) {
  if (!facts.output_is_terminal || facts.term.empty() || facts.term == "dumb") {
    return PictureMode::kNone;
  }
  if (!facts.inside_multiplexer) {
    if (facts.kitty) return PictureMode::kKitty;
    if (facts.iterm2) return PictureMode::kIterm2;
    if (facts.sixels_known || facts.sixels_answered)
      return PictureMode::kSixels;
  }
  if (facts.direct_colour) return PictureMode::kBlocksTruecolor;
  if (facts.colours_256) return PictureMode::kBlocks256;
  return PictureMode::kBlocks16;
}

bool NeedsSixelQuestion(const TerminalFacts& facts) {
  return PickMode(facts) != PictureMode::kNone && !facts.inside_multiplexer &&
         !facts.kitty && !facts.iterm2 && !facts.sixels_known;
}

bool InsideMultiplexer(std::string_view term, bool tmux_variable_set) {
  return tmux_variable_set || term.starts_with("screen") ||
         term.starts_with("tmux");
}

bool HasDa1Reply(std::string_view replies) {
  const std::size_t start = replies.find("\x1b[?");
  if (start == std::string_view::npos) return false;
  return !Da1Parameters(replies).empty() ||
         replies.find("\x1b[?c", start) != std::string_view::npos;
}

bool Da1ReportsSixel(std::string_view replies) {
  std::string_view params = Da1Parameters(replies);
  while (!params.empty()) {
    const std::size_t semi = params.find(';');
    if (params.substr(0, semi) == "4") return true;
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return false;
}

bool ParseCellSize(std::string_view replies, int& width, int& height) {
  const std::size_t start = replies.find("\x1b[6;");
  if (start == std::string_view::npos) return false;
  int values[2] = {0, 0};
  int which = 0;
  for (std::size_t i = start + 4; i < replies.size(); ++i) {
    const char c = replies[i];
    if (c >= '0' && c <= '9') {
      values[which] = values[which] * 10 + (c - '0');
      if (values[which] > 10000) return false;
    } else if (c == ';' && which == 0) {
      which = 1;
    } else if (c == 't' && which == 1 && values[0] > 0 && values[1] > 0) {
      height = values[0];
      width = values[1];
      return true;
    } else {
      return false;
    }
  }
  return false;
}

int PixelScale(const PicturePlan& plan, int width, int height) {
  const int cell_w = plan.cell_width > 0 ? plan.cell_width : kDefaultCellWidth;
  const int cell_h =
      plan.cell_height > 0 ? plan.cell_height : kDefaultCellHeight;
  const int room_w = plan.columns * cell_w;
  const int room_h = std::max(1, plan.rows - 1) * cell_h;
  return std::min(room_w / width, room_h / height);
}

std::string RenderPicture(const PicturePlan& plan, const uint8_t* pixels,
                          int width, int height) {
  if (plan.mode == PictureMode::kNone || width <= 0 || height <= 0) return {};
  const int rows_free = std::max(1, plan.rows - 1);
  const bool pixel_mode = IsPixelMode(plan.mode);
  const bool cell_known = plan.cell_width > 0 && plan.cell_height > 0;
  const int cell_w = cell_known ? plan.cell_width : kDefaultCellWidth;
  const int cell_h = cell_known ? plan.cell_height : kDefaultCellHeight;

  // One thread: a pool of chafa workers would add their stacks and buffers
  // to the run's memory for a picture that one thread converts in a few
  // milliseconds.
  chafa_set_n_threads(1);
  std::string out;
  const int scale = pixel_mode ? PixelScale(plan, width, height) : 0;
  if (scale >= 1) {
    // chafa's own scaling would blur the hatch: hand it whole cells of
    // exactly the pixels to show. The picture goes out in bands, each a
    // picture of its own at its row, so that only a band of the scaled
    // picture is held at a time, by this code and by chafa.
    const int cells_w = (width * scale + cell_w - 1) / cell_w;
    const int cells_h = (height * scale + cell_h - 1) / cell_h;
    const int src_w = cells_w * cell_w;
    const int top = std::max((rows_free - cells_h) / 2 + 1, 1);
    const int left = std::max((plan.columns - cells_w) / 2 + 1, 1);
    const int band = BandCells(cell_h);
    for (int first = 0; first < cells_h; first += band) {
      const int cells = std::min(band, cells_h - first);
      const std::vector<uint8_t> rgba = ToRgba(
          pixels, width, height, scale, src_w, first * cell_h, cells * cell_h);
      out += MoveTo(top + first, left);
      out += ChafaPicture(plan.mode, rgba, src_w, cells * cell_h, cells_w,
                          cells, cell_w, cell_h);
    }
  } else {
    // Blocks, or a window too small for the picture: chafa fits it.
    int cells_w = plan.columns;
    int cells_h = rows_free;
    chafa_calc_canvas_geometry(width, height, &cells_w, &cells_h,
                               static_cast<float>(cell_w) / cell_h, FALSE,
                               FALSE);
    const std::string body = ChafaPicture(
        plan.mode, ToRgba(pixels, width, height, 1, width, 0, height), width,
        height, cells_w, cells_h, cell_w, cell_h);
    const int top = std::max((rows_free - cells_h) / 2 + 1, 1);
    const int left = std::max((plan.columns - cells_w) / 2 + 1, 1);
    if (pixel_mode) {
      out += MoveTo(top, left);
      out += body;
    } else {
      // Each row placed by itself, so nothing depends on the line discipline.
      std::size_t at = 0;
      for (int row = 0; at <= body.size(); ++row) {
        const std::size_t end = std::min(body.find('\n', at), body.size());
        out += MoveTo(top + row, left);
        out += body.substr(at, end - at);
        at = end + 1;
      }
    }
  }
  out += "\x1b[0m";
  return out;
}

TerminalDisplay::TerminalDisplay(int out_fd, std::string tty_path)
    : out_fd_(out_fd), tty_path_(std::move(tty_path)) {}

TerminalDisplay::~TerminalDisplay() { Leave(); }

void TerminalDisplay::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
    // A break signal interrupts a write; the picture is finished all the same,
    // so the terminal is never left inside an image sequence.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string TerminalDisplay::AskTerminal(std::string_view question) {
  termios raw = saved_termios_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  SetTermios(tty_fd_, raw);
  std::string replies;
  if (::write(tty_fd_, question.data(), question.size()) ==
      static_cast<ssize_t>(question.size())) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    while (!HasDa1Reply(replies)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd wait = {tty_fd_, POLLIN, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(tty_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      replies.append(buffer, static_cast<std::size_t>(n));
    }
  }
  SetTermios(tty_fd_, saved_termios_);
  return replies;
}

TerminalFacts TerminalDisplay::GatherFacts() {
  TerminalFacts facts;
  facts.output_is_terminal = ::isatty(out_fd_) == 1;
  const char* term = std::getenv("TERM");
  facts.term = term != nullptr ? term : "";
  if (PickMode(facts) == PictureMode::kNone) return facts;

  tty_fd_ = ::open(tty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios_saved_ = tty_fd_ >= 0 && tcgetattr(tty_fd_, &saved_termios_) == 0;
  facts.inside_multiplexer =
      InsideMultiplexer(facts.term, std::getenv("TMUX") != nullptr);
  ChafaTermInfo* info =
      chafa_term_db_detect(chafa_term_db_get_default(), environ);
  facts.kitty = chafa_term_info_have_seq(
      info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  facts.iterm2 =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
  facts.sixels_known =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS);
  facts.direct_colour =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT);
  facts.colours_256 =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256);
  chafa_term_info_unref(info);

  if (NeedsSixelQuestion(facts) && termios_saved_) {
    // The cell size question goes first: the DA1 answer then marks the end
    // of both, and a terminal that ignores the first costs no waiting.
    const std::string replies = AskTerminal("\x1b[16t\x1b[c");
    facts.sixels_answered = Da1ReportsSixel(replies);
    ParseCellSize(replies, plan_.cell_width, plan_.cell_height);
  }
  return facts;
}

void TerminalDisplay::Enter() {
  if (active_) return;
  plan_ = PicturePlan{PictureMode::kNone};
  const TerminalFacts facts = GatherFacts();
  plan_.mode = PickMode(facts);
  if (plan_.mode == PictureMode::kNone) return;

  winsize size{};
  if (::ioctl(tty_fd_ >= 0 ? tty_fd_ : out_fd_, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0 && size.ws_row > 0) {
    plan_.columns = size.ws_col;
    plan_.rows = size.ws_row;
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      plan_.cell_width = size.ws_xpixel / size.ws_col;
      plan_.cell_height = size.ws_ypixel / size.ws_row;
    }
  }
  if (termios_saved_) {
    // Echo off: keys typed now stay queued for whatever reads next, and are
    // not drawn over the picture.
    termios quiet = saved_termios_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    SetTermios(tty_fd_, quiet);
  }
  active_ = true;
  Send(kEnterSequence);
}

void TerminalDisplay::Show(const uint8_t* pixels, int width, int height) {
  if (!active_) return;
  // Every drawing step shows the frame; converting and sending the whole
  // picture each time would cost the terminal line many times its size.
  shown_ = {pixels, width, height};
}

void TerminalDisplay::Refresh() {
  if (!active_ || shown_.pixels == nullptr) return;
  Send(RenderPicture(plan_, shown_.pixels, shown_.width, shown_.height));
  shown_ = {};
}

void TerminalDisplay::Leave() {
  shown_ = {};
  if (active_) Send(kLeaveSequence);
  active_ = false;
  if (termios_saved_) SetTermios(tty_fd_, saved_termios_);
  termios_saved_ = false;
  if (tty_fd_ >= 0) ::close(tty_fd_);
  tty_fd_ = -1;
}

}  // namespace platform::posix
