#pragma once
// The graphics display on the sysop's terminal: the frame buffer drawn with
// chafa on the alternate screen, in pixels where the terminal has a pixel
// protocol and in coloured block symbols elsewhere.

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace platform::posix {

/// How the picture reaches the terminal.
enum class PictureMode {
  kNone,  // not a terminal, or TERM unset or "dumb": drawn off-screen only
  kSixels,
  kKitty,
  kIterm2,
  kBlocksTruecolor,
  kBlocks256,
  kBlocks16,
};

/// What is known of the terminal as graphics starts.
struct TerminalFacts {
  bool output_is_terminal = false;
  std::string term;                 // TERM, empty when unset
  bool inside_multiplexer = false;  // tmux or screen
  bool kitty = false;               // from chafa's terminal database
  bool iterm2 = false;
  bool sixels_known = false;
  bool sixels_answered = false;  // the terminal's DA1 reply names sixels
  bool direct_colour = false;
  bool colours_256 = false;
};

/// The mode for a terminal with `facts`.
PictureMode PickMode(const TerminalFacts& facts);

/// Whether the terminal must be asked about sixels: pixel modes are possible
/// and the database knows of none.
bool NeedsSixelQuestion(const TerminalFacts& facts);

/// tmux or screen, from TERM and the TMUX variable; they show no pixel images.
bool InsideMultiplexer(std::string_view term, bool tmux_variable_set);

/// Whether `replies` holds a primary device attributes reply
/// ("ESC[?63;1;2;4;…c") with parameter 4, sixel graphics.
bool Da1ReportsSixel(std::string_view replies);

/// Whether `replies` holds a complete DA1 reply, the end of what is awaited.
bool HasDa1Reply(std::string_view replies);

/// Reads the cell size in pixels from a "ESC[6;height;widtht" reply.
bool ParseCellSize(std::string_view replies, int& width, int& height);

/// Where a picture goes: the terminal's size in cells and, where known, the
/// size of a cell in pixels (0 when unknown).
struct PicturePlan {
  PictureMode mode = PictureMode::kBlocksTruecolor;
  int columns = 80;
  int rows = 24;
  int cell_width = 0;
  int cell_height = 0;
};

/// The whole-factor nearest-neighbour scale for pixel modes (0 when the
/// picture does not fit even once), keeping the last row free.
int PixelScale(const PicturePlan& plan, int width, int height);

/// The terminal output that draws `pixels` (colour numbers, `width` ×
/// `height`) by `plan`, centred, the cursor placed by absolute moves.
std::string RenderPicture(const PicturePlan& plan, const uint8_t* pixels,
                          int width, int height);

/// The real display: `out_fd` (standard output) when it is a terminal, with
/// questions and settings on the terminal at `tty_path`.
class TerminalDisplay : public Display {
 public:
  explicit TerminalDisplay(int out_fd, std::string tty_path = "/dev/tty");
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Enter() override;
  void Show(const uint8_t* pixels, int width, int height) override;
  void Refresh() override;
  void Leave() override;

  /// The mode chosen by the last Enter.
  PictureMode mode() const { return plan_.mode; }

 private:
  TerminalFacts GatherFacts();
  std::string AskTerminal(std::string_view question);
  void Send(std::string_view bytes);

  int out_fd_;
  std::string tty_path_;
  int tty_fd_ = -1;
  bool active_ = false;
  bool termios_saved_ = false;
  termios saved_termios_{};
  PicturePlan plan_{PictureMode::kNone};
  // The frame of the last Show that is not on the screen yet.
  struct Frame {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
  } shown_;
};

}  // namespace platform::posix
