#include "platform/posix/terminal_settings.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace platform::posix {

void SetTermios(int fd, const termios& settings) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  tcsetattr(fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void EchoOff::Hold(const char* tty_path) {
  if (tty_fd_ >= 0) return;
  tty_fd_ = ::open(tty_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_fd_ < 0) return;
  if (tcgetattr(tty_fd_, &saved_) != 0 || (saved_.c_lflag & ECHO) == 0) {
    ::close(tty_fd_);
    tty_fd_ = -1;
    return;
  }
  termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  SetTermios(tty_fd_, quiet);
}

void EchoOff::Restore() {
  if (tty_fd_ < 0) return;
  SetTermios(tty_fd_, saved_);
  ::close(tty_fd_);
  tty_fd_ = -1;
}

}  // namespace platform::posix
