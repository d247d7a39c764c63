#include "terminal_fixture.h"

#include <pty.h>
#include <unistd.h>

#include <cerrno>

namespace testing_terminal {

Pty::Pty() {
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

Pty::~Pty() { Output(); }

const std::string& Pty::Output() {
  if (slave_ >= 0) {
    close(slave_);
    slave_ = -1;
    reader_.join();
    close(master_);
  }
  return output_;
}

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

}  // namespace testing_terminal
