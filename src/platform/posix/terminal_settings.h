#pragma once
// The sysop's terminal settings: set without being stopped in the
// background, and echo off for the length of a run.

#include <termios.h>

namespace platform::posix {

/// Sets terminal settings without being stopped when run in the background.
void SetTermios(int fd, const termios& settings);

/// Echo off on the sysop's terminal from the start of a run to its end, so
/// that keys typed meanwhile are not drawn over the screen; they stay queued
/// for what runs next. The program holds it where a picture is wanted.
class EchoOff {
 public:
  EchoOff() = default;
  ~EchoOff() { Restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  /// Turns echo off on the terminal at `tty_path`; nothing when it cannot
  /// be opened or echo is off already.
  void Hold(const char* tty_path = "/dev/tty");
  /// Puts the settings back as Hold found them; safe when nothing was held.
  void Restore();

 private:
  int tty_fd_ = -1;
  termios saved_{};
};

}  // namespace platform::posix
