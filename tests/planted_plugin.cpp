// A plugin that someone else put beside the program: it has neither entry
// nor table, and only leaves a mark (the file PARVEX12_PLANTED_MARK names)
// when it is loaded, as any code that is loaded can do anything.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
  const char* mark = std::getenv("PARVEX12_PLANTED_MARK");
  if (mark == nullptr) return;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace
