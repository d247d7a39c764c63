#include "platform/posix/paths.h"

#include <cstdlib>

namespace platform::posix {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WithRealDirectory(const std::string& path, std::string& resolved) {
  char* real = Sys.realpath(DirectoryOf(path).c_str(), nullptr);
  if (real == nullptr) return false;
  resolved = real;
  std::free(real);
  if (resolved.back() != '/') resolved += '/';
  resolved += BaseNameOf(path);
  return true;
}

}  // namespace platform::posix
