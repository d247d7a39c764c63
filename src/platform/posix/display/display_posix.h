#pragma once
// The graphics display on the sysop's terminal: the picture on the alternate
// screen while graphics is on, and everything back at the end.

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/display.h"
#include "platform/posix/display/terminal_picture.h"
#include "platform/posix/display/terminal_query.h"

namespace platform::posix {

/// The real display: `out_fd` (standard output) when it is a terminal, with
/// questions and settings on the terminal at `tty_path`.
class TerminalDisplay : public Display {
 public:
  explicit TerminalDisplay(int out_fd, std::string tty_path = "/dev/tty");
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  /// Asks the terminal, then enters the alternate screen with the cursor
  /// hidden and echo off; resizing the window draws the picture again.
  void Enter() override;
  void SetFrame(const uint8_t* pixels, int width, int height) override;
  /// Draws the last frame shown when it is not on the screen yet, or again
  /// for the new size after the window was resized.
  void Refresh() override;
  /// Leaves the alternate screen and clears the screen (a terminal without
  /// one would keep the picture), drops terminal answers that came late;
  /// those still to come are read when the display is destroyed.
  void Leave() override;

  /// Whether the terminal is a code page 437 terminal (SyncTERM and its
  /// kin), by its name or its answer; known from the first Enter on.
  bool Cp437Terminal() const { return cp437_; }

  /// The mode chosen by the last Enter.
  PictureMode mode() const { return plan_.mode; }
  /// The plan of the last Enter or resize.
  const PicturePlan& plan() const { return plan_; }

 private:
  TerminalFacts GatherFacts(const termios& quiet);
  // Reads answers still to come until `until`, then closes the terminal
  // unless graphics is on.
  void FinishLateAnswers(std::chrono::steady_clock::time_point until);
  void MeasureWindow();
  void Send(std::string_view bytes);

  int out_fd_;
  std::string tty_path_;
  int tty_fd_ = -1;
  bool active_ = false;
  bool termios_saved_ = false;
  bool termios_changed_ = false;
  termios saved_termios_{};
  termios quiet_termios_{};
  struct sigaction saved_winch_ {};
  PicturePlan plan_{PictureMode::kNone};
  // Answers still to come when asking stopped waiting, and the start of one.
  bool answers_late_ = false;
  std::string unfinished_;
  bool cp437_ = false;
  // The frame of the last SetFrame, and whether it is on the screen.
  struct Frame {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
  } frame_;
  bool drawn_ = false;
};

}  // namespace platform::posix
