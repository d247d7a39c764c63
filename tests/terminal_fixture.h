#pragma once
// Terminals for tests: a pseudo-terminal that collects what is written to
// it, a picture to draw.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testing_terminal {

/// A pseudo-terminal of 100×40 cells whose output is collected by a reader
/// thread, so that a large picture never fills it up.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int slave() const { return slave_; }
  int master() const { return master_; }
  const std::string& name() const { return name_; }
  /// Closes the terminal and gives everything written to it.
  const std::string& Output();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  std::thread reader_;
  std::string output_;
};

/// A `width` × `height` picture of 40-pixel squares in all sixteen colours.
std::vector<uint8_t> TestPicture(int width, int height);

}  // namespace testing_terminal
