#include "other_node.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/dos_files_posix.h"

namespace node {
namespace {

constexpr int kReportFd = 1000;
constexpr int kReleaseFd = 1001;

// In the child: keeps the two pipe ends at fixed numbers and closes every
// other descriptor, so no open file of the test is shared.
void KeepOnlyPipes(int report, int release) {
  dup2(report, kReportFd);
  dup2(release, kReleaseFd);
  close_range(3, kReportFd - 1, 0);
  close_range(kReleaseFd + 1, UINT_MAX, 0);
}

struct flock Range(short type, int64_t start, int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

std::function<bool()> Locks(const std::string& name, int cmd, int64_t start,
                            int64_t length, short type = F_WRLCK) {
  return [=] {
    const int fd = open(name.c_str(), O_RDWR);
    struct flock lock = Range(type, start, length);
    return fd >= 0 && fcntl(fd, cmd, &lock) == 0;
  };
}

int WaitFor(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

OtherNode::OtherNode(const std::function<bool()>& hold) {
  int report[2], release[2];
  // Close-on-exec, so that no program that the test starts meanwhile keeps
  // the child waiting.
  if (pipe2(report, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(report[0]);
    close(release[1]);
    KeepOnlyPipes(report[1], release[0]);
    const char answer = hold() ? 1 : 0;
    (void)!write(kReportFd, &answer, 1);
    char byte;
    while (read(kReleaseFd, &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(report[1]);
  close(release[0]);
  release_fd_ = release[1];
  char answer = 0;
  while (read(report[0], &answer, 1) < 0 && errno == EINTR) {
  }
  close(report[0]);
  held_ = answer == 1;
}

OtherNode::~OtherNode() { Release(); }

void OtherNode::Release() {
  if (pid_ <= 0) return;
  close(release_fd_);
  WaitFor(pid_);
  pid_ = -1;
}

int AskOtherNode(const std::function<int()>& probe) {
  const int pid = fork();
  if (pid == 0) {
    close_range(3, UINT_MAX, 0);
    _exit(probe() & 0xFF);
  }
  return WaitFor(pid);
}

std::function<bool()> OpensWith(const std::string& name, uint8_t mode) {
  return [=] {
    platform::posix::PosixDosFiles dos;
    int handle = -1;
    return dos.Open(name, mode, handle) == platform::DosError::None;
  };
}

std::function<bool()> ClassicLock(const std::string& name, int64_t start,
                                  int64_t length) {
  return Locks(name, F_SETLK, start, length);
}

std::function<bool()> ClassicReadLock(const std::string& name, int64_t start,
                                      int64_t length) {
  return Locks(name, F_SETLK, start, length, F_RDLCK);
}

std::function<bool()> FlockWholeFile(const std::string& name) {
  return [=] {
    const int fd = open(name.c_str(), O_RDWR);
    return fd >= 0 && flock(fd, LOCK_EX) == 0;
  };
}

std::function<bool()> OfdLock(const std::string& name, int64_t start,
                              int64_t length) {
  return Locks(name, F_OFD_SETLK, start, length);
}

OpenWatch::OpenWatch(const std::string& path) {
  fd_ = inotify_init1(IN_CLOEXEC);
  if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) close(fd_);
}

bool OpenWatch::WaitForOpens(int count) {
  alignas(inotify_event) char buf[4096];
  while (seen_ < count) {
    pollfd ready = {fd_, POLLIN, 0};
    const int n = poll(&ready, 1, 60000);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const ssize_t got = read(fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
      if ((event->mask & IN_OPEN) != 0) ++seen_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return true;
}

SeenLock LockSeenByOtherNode(const std::string& name, int64_t start,
                             int64_t length) {
  return static_cast<SeenLock>(AskOtherNode([=] {
    const int fd = open(name.c_str(), O_RDONLY);
    struct flock probe = Range(F_WRLCK, start, length);
    if (fd < 0 || fcntl(fd, F_OFD_GETLK, &probe) != 0) return 3;
    return probe.l_type == F_UNLCK ? 0 : probe.l_type == F_RDLCK ? 1 : 2;
  }));
}

}  // namespace node
