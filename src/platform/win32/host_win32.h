#pragma once

#include <string>
#include <vector>

namespace platform::win32 {

/// The command line as Windows gives it (wmain's words), each word in
/// UTF-8, the encoding of every name the DOS file services take: a path
/// outside the ANSI code page keeps every character.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, wchar_t** argv);
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;  // into words_, ending in a null pointer
};

/// Installs the real Windows services into platform::TheHost: standard
/// output in binary mode, and a console control handler that turns Ctrl-C,
/// Ctrl-Break and the closing of the console into a break request.
/// `wait_divisor` shortens every wait; only test builds pass more than 1.
void InstallRealHost(unsigned wait_divisor = 1);

}  // namespace platform::win32
