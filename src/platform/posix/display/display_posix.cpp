#include "platform/posix/display/display_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/pc_text.h"
#include "platform/posix/terminal_settings.h"

extern char** environ;

namespace platform::posix {
namespace {

constexpr std::string_view kEnterSequence =
    "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// The screen is cleared after the alternate screen is left: a terminal
// without one (GNU screen by default) would keep the picture, and the
// screen was clear before the title anyway.
constexpr std::string_view kLeaveSequence =
    "\x1b[0m\x1b[?25h\x1b[?1049l\x1b[H\x1b[2J";

// Set by SIGWINCH while the picture is up; the next Refresh draws it again.
volatile sig_atomic_t WindowResized = 0;

void OnWindowResized(int) { WindowResized = 1; }

}  // namespace

TerminalDisplay::TerminalDisplay(int out_fd, std::string tty_path)
    : out_fd_(out_fd), tty_path_(std::move(tty_path)) {}

TerminalDisplay::~TerminalDisplay() {
  Leave();
  // The run is ending: answers of a very slow link that have come since
  // are read out, so that the next program does not get them. No wait: a
  // terminal that never answers would hold up every run.
  FinishLateAnswers({});
}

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

TerminalFacts TerminalDisplay::GatherFacts(const termios& quiet) {
  TerminalFacts facts;
  facts.output_is_terminal = ::isatty(out_fd_) == 1;
  const char* term = std::getenv("TERM");
  facts.term = term != nullptr ? term : "";
  if (PickMode(facts) == PictureMode::kNone) return facts;

  facts.inside_multiplexer =
      InsideMultiplexer(facts.term, std::getenv("TMUX") != nullptr);
  facts.cp437_terminal = Cp437TerminalName(facts.term);
  AddDatabaseFacts(facts, environ);
  facts.cell_size_known = plan_.cell_width > 0;
  if (NeedsQuestions(facts) && termios_saved_) {
    const TerminalInput answers = AskTerminal(tty_fd_, quiet);
    facts.sixels_answered = answers.sixels;
    facts.cp437_terminal = facts.cp437_terminal || answers.cp437_terminal;
    if (plan_.cell_width == 0 && answers.cell_width > 0) {
      plan_.cell_width = answers.cell_width;
      plan_.cell_height = answers.cell_height;
    }
    // Where the system and the terminal tell no cell size (a telnet link
    // passes the window in cells only; xterm answers no cell-size question
    // by default), the current sixel geometry is the window's pixels, cut
    // to the largest picture. A cut width gives cells too narrow, which
    // only moves the picture left of the middle; a cut height would put the
    // picture's bands on the wrong rows, so it gives no cell size at all.
    const bool height_cut = answers.graphics_height > 0 &&
                            answers.geometry_height >= answers.graphics_height;
    if (plan_.cell_width == 0 && answers.geometry_width > 0 && !height_cut) {
      plan_.cell_width = std::max(1, answers.geometry_width / plan_.columns);
      plan_.cell_height = std::max(1, answers.geometry_height / plan_.rows);
    }
    // The largest picture; a terminal that tells only the current geometry
    // shows no larger one.
    if (answers.graphics_width > 0) {
      plan_.graphics_width = answers.graphics_width;
      plan_.graphics_height = answers.graphics_height;
    } else if (answers.geometry_width > 0) {
      plan_.graphics_width = answers.geometry_width;
      plan_.graphics_height = answers.geometry_height;
    }
    facts.cell_size_known = plan_.cell_width > 0;
    answers_late_ = answers.asked && !answers.status;
    unfinished_ = answers.unfinished;
  }
  cp437_ = facts.cp437_terminal;
  return facts;
}

void TerminalDisplay::MeasureWindow() {
  winsize size{};
  if (::ioctl(tty_fd_ >= 0 ? tty_fd_ : out_fd_, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0 && size.ws_row > 0) {
    plan_.columns = size.ws_col;
    plan_.rows = size.ws_row;
    // Otherwise the cells keep the size the terminal's answers gave: a
    // resize changes their number, not their pixels.
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      plan_.cell_width = size.ws_xpixel / size.ws_col;
      plan_.cell_height = size.ws_ypixel / size.ws_row;
    }
  }
}

void TerminalDisplay::Enter() {
  if (active_) return;
  FinishLateAnswers(std::chrono::steady_clock::time_point{});
  plan_ = PicturePlan{PictureMode::kNone};
  if (::isatty(out_fd_) == 1) {
    tty_fd_ = ::open(tty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios_saved_ = tty_fd_ >= 0 && tcgetattr(tty_fd_, &saved_termios_) == 0;
  }
  // Echo off: keys typed now stay queued for whatever reads next, and are
  // not drawn over the picture. Usually it is off already for the run.
  quiet_termios_ = saved_termios_;
  quiet_termios_.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  MeasureWindow();
  const TerminalFacts facts = GatherFacts(quiet_termios_);
  plan_.mode = PickMode(facts);
  plan_.cp437 =
      cp437_ || IsCp437Locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                              std::getenv("LANG"));
  if (plan_.mode == PictureMode::kNone) {
    Leave();
    return;
  }
  termios_changed_ =
      termios_saved_ && quiet_termios_.c_lflag != saved_termios_.c_lflag;
  if (termios_changed_) SetTermios(tty_fd_, quiet_termios_);

  struct sigaction on_resize = {};
  on_resize.sa_handler = OnWindowResized;
  sigemptyset(&on_resize.sa_mask);
  on_resize.sa_flags = 0;  // no SA_RESTART: the wait wakes up to draw again
  WindowResized = 0;
  sigaction(SIGWINCH, &on_resize, &saved_winch_);
  active_ = true;
  Send(kEnterSequence);
}

void TerminalDisplay::SetFrame(const uint8_t* pixels, int width, int height) {
  if (!active_) return;
  // Every drawing step shows the frame; converting and sending the whole
  // picture each time would cost the terminal line many times its size.
  frame_ = {pixels, width, height};
  drawn_ = false;
}

void TerminalDisplay::Refresh() {
  if (!active_ || frame_.pixels == nullptr) return;
  // Until no resize came while the picture was being drawn: a window dragged
  // to a new size sends many.
  for (;;) {
    if (WindowResized != 0) {
      WindowResized = 0;
      MeasureWindow();
      Send("\x1b[0m\x1b[2J");
      drawn_ = false;
    }
    if (drawn_) return;
    Send(RenderPicture(plan_, frame_.pixels, frame_.width, frame_.height));
    drawn_ = true;
  }
}

void TerminalDisplay::Leave() {
  frame_ = {};
  drawn_ = false;
  if (active_) {
    Send(kLeaveSequence);
    sigaction(SIGWINCH, &saved_winch_, nullptr);
  }
  active_ = false;
  if (termios_saved_) {
    // Answers that came after the asking stopped waiting are read now,
    // three seconds later, so that none reaches the shell; those still on
    // their way are read at the end of the run.
    if (answers_late_) {
      answers_late_ =
          !ReadLateAnswers(tty_fd_, quiet_termios_, unfinished_, {});
    }
    if (termios_changed_) SetTermios(tty_fd_, saved_termios_);
  }
  termios_saved_ = false;
  termios_changed_ = false;
  if (answers_late_) return;  // the terminal stays open for them
  unfinished_.clear();
  if (tty_fd_ >= 0) ::close(tty_fd_);
  tty_fd_ = -1;
}

void TerminalDisplay::FinishLateAnswers(
    std::chrono::steady_clock::time_point until) {
  if (answers_late_) {
    // Under the settings in force now: the run may have put echo back.
    termios now{};
    if (tcgetattr(tty_fd_, &now) == 0) {
      ReadLateAnswers(tty_fd_, now, unfinished_, until);
    }
  }
  answers_late_ = false;
  unfinished_.clear();
  if (tty_fd_ >= 0 && !active_) {
    ::close(tty_fd_);
    tty_fd_ = -1;
  }
}

}  // namespace platform::posix
