#include "platform/posix/syscalls.h"

#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform::posix {
namespace {

// Makes `call` again for as long as a signal interrupts it.
template <typename Call>
auto Retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result != static_cast<decltype(result)>(-1) || errno != EINTR) {
      return result;
    }
  }
}

int RealOpen(const char* path, int flags, mode_t mode) {
  return Retried([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}
ssize_t RealRead(int fd, void* buffer, size_t count) {
  return Retried([&] { return ::read(fd, buffer, count); });
}
ssize_t RealWrite(int fd, const void* buffer, size_t count) {
  return Retried([&] { return ::write(fd, buffer, count); });
}
off_t RealLseek(int fd, off_t offset, int whence) {
  return Retried([&] { return ::lseek(fd, offset, whence); });
}
int RealFtruncate(int fd, off_t length) {
  return Retried([&] { return ::ftruncate(fd, length); });
}
int RealFsync(int fd) {
  return Retried([&] { return ::fsync(fd); });
}
int RealFdatasync(int fd) {
  return Retried([&] { return ::fdatasync(fd); });
}
int RealFstat(int fd, struct stat* st) {
  return Retried([&] { return ::fstat(fd, st); });
}
int RealStat(const char* path, struct stat* st) {
  return Retried([&] { return ::stat(path, st); });
}
int RealFstatfs(int fd, struct statfs* st) {
  return Retried([&] { return ::fstatfs(fd, st); });
}
int RealFchmod(int fd, mode_t mode) {
  return Retried([&] { return ::fchmod(fd, mode); });
}
int RealRename(const char* from, const char* to) {
  return Retried([&] { return ::rename(from, to); });
}
int RealUnlink(const char* path) {
  return Retried([&] { return ::unlink(path); });
}
int RealChdir(const char* path) {
  return Retried([&] { return ::chdir(path); });
}
int RealLock(int fd, int cmd, struct flock* lock) {
  return Retried([&] { return ::fcntl(fd, cmd, lock); });
}
int RealFlags(int fd, int cmd, int flags) {
  return Retried([&] { return ::fcntl(fd, cmd, flags); });
}
int RealFchown(int fd, uid_t owner, gid_t group) {
  return Retried([&] { return ::fchown(fd, owner, group); });
}
int RealLinkat(int from_dir, const char* from, int to_dir, const char* to,
               int flags) {
  return Retried([&] { return ::linkat(from_dir, from, to_dir, to, flags); });
}
int RealOpenat(int dir, const char* path, int flags, mode_t mode) {
  return Retried([&] { return ::openat(dir, path, flags | O_CLOEXEC, mode); });
}
int RealMkdirat(int dir, const char* path, mode_t mode) {
  return Retried([&] { return ::mkdirat(dir, path, mode); });
}
int RealRenameat(int from_dir, const char* from, int to_dir, const char* to) {
  return Retried([&] { return ::renameat(from_dir, from, to_dir, to); });
}
int RealUnlinkat(int dir, const char* path, int flags) {
  return Retried([&] { return ::unlinkat(dir, path, flags); });
}
int RealFstatat(int dir, const char* path, struct stat* st, int flags) {
  return Retried([&] { return ::fstatat(dir, path, st, flags); });
}
int RealFlock(int fd, int operation) {
  return Retried([&] { return ::flock(fd, operation); });
}
DIR* RealOpendir(const char* path) {
  for (;;) {
    DIR* dir = ::opendir(path);
    if (dir != nullptr || errno != EINTR) return dir;
  }
}
DIR* RealFdopendir(int fd) {
  for (;;) {
    DIR* dir = ::fdopendir(fd);
    if (dir != nullptr || errno != EINTR) return dir;
  }
}
int RealDup(int fd) {
  return Retried([&] { return ::dup(fd); });
}
char* RealRealpath(const char* path, char* resolved) {
  for (;;) {
    char* real = ::realpath(path, resolved);
    if (real != nullptr || errno != EINTR) return real;
  }
}
char* RealGetcwd(char* buffer, size_t size) {
  for (;;) {
    char* cwd = ::getcwd(buffer, size);
    if (cwd != nullptr || errno != EINTR) return cwd;
  }
}

}  // namespace

const Syscalls kRealSyscalls = {
    RealOpen,      ::close,       RealRead,      RealWrite,    RealLseek,
    RealFtruncate, RealFsync,     RealFstat,     RealStat,     RealFstatfs,
    RealFchmod,    RealRename,    RealUnlink,    RealChdir,    RealLock,
    RealFlock,     RealOpendir,   RealFdatasync, RealFlags,    RealFchown,
    RealLinkat,    RealOpenat,    RealMkdirat,   RealRenameat, RealUnlinkat,
    RealFstatat,   RealFdopendir, RealGetcwd,    RealDup,      RealRealpath,
};

Syscalls Sys = kRealSyscalls;

}  // namespace platform::posix
