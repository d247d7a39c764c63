#pragma once
// Another BBS node: a forked child process that holds a share mode or a lock
// on a file while a test works beside it.

#include <cstdint>
#include <functional>
#include <string>

namespace node {

/// Forks a child that runs `hold` and keeps what it took until Release. The
/// child starts with no descriptor of this process but the pipes to it, so
/// it shares no open file and no lock with the test.
class OtherNode {
 public:
  explicit OtherNode(const std::function<bool()>& hold);
  ~OtherNode();
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;

  /// Whether `hold` answered true in the child.
  bool held() const { return held_; }
  /// Lets the child end, which drops everything it holds, and waits for it.
  void Release();

 private:
  int pid_ = -1;
  int release_fd_ = -1;
  bool held_ = false;
};

/// Runs `probe` in a forked child (no descriptor of this process) and returns
/// its answer, 0 to 255.
int AskOtherNode(const std::function<int()>& probe);

/// What another node does: opens `name` with DOS byte `mode` through the
/// program's own DOS layer, and keeps it open.
std::function<bool()> OpensWith(const std::string& name, uint8_t mode);
/// Takes a classic fcntl write lock (as any program may) on a byte range.
std::function<bool()> ClassicLock(const std::string& name, int64_t start,
                                  int64_t length);
/// Takes a classic fcntl read lock on a byte range (0 length: the whole file).
std::function<bool()> ClassicReadLock(const std::string& name, int64_t start,
                                      int64_t length);
/// Takes flock(LOCK_EX) on the whole file, as some programs do.
std::function<bool()> FlockWholeFile(const std::string& name);
/// Takes an open-file-description write lock on a byte range.
std::function<bool()> OfdLock(const std::string& name, int64_t start,
                              int64_t length);

/// Counts the opens of one file by any process (inotify), from its making on:
/// how a test sees that another program is trying the file.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  /// Waits until `count` opens have been seen in all; false when they do not
  /// come within a minute.
  bool WaitForOpens(int count);

 private:
  int fd_ = -1;
  int seen_ = 0;
};

enum class SeenLock { None = 0, Read = 1, Write = 2, Error = 3 };
/// The lock that another node meets on the bytes of `name`, asked from a
/// forked child with F_OFD_GETLK.
SeenLock LockSeenByOtherNode(const std::string& name, int64_t start,
                             int64_t length);

}  // namespace node
