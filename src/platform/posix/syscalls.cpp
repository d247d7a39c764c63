#include "platform/posix/syscalls.h"

#include <sys/file.h>

#include <cstdio>

namespace platform::posix {
namespace {

int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags | O_CLOEXEC, mode);
}
int RealStat(const char* path, struct stat* st) { return ::stat(path, st); }
int RealFstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int RealLock(int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); }

}  // namespace

const Syscalls kRealSyscalls = {
    RealOpen,   ::close,  ::read,     ::write,   ::lseek,  ::ftruncate,
    ::fsync,    RealFstat, RealStat,  ::fstatfs, ::fchmod, ::rename,
    ::unlink,   ::chdir,  RealLock,   ::flock,   ::opendir,
};

Syscalls Sys = kRealSyscalls;

}  // namespace platform::posix
