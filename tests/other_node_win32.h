#pragma once
// Another BBS node on Windows: a process of its own (parvex12_node.exe,
// started with CreateProcess in place of fork) that holds a share mode or a
// region lock on a file while a test works beside it.

#include <cstdint>
#include <string>
#include <vector>

namespace node {

/// Starts parvex12_node.exe with `order` and keeps what it took until
/// Release. It opens its files through the program's own DOS layer.
class OtherNode {
 public:
  explicit OtherNode(const std::vector<std::string>& order);
  ~OtherNode();
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;

  /// Whether the node took what it was asked to take.
  bool held() const { return held_; }
  /// What the node answered: "held" or "refused N" (N the DOS error).
  const std::string& answer() const { return answer_; }
  /// Lets the node end, which drops everything it holds, and waits for it.
  void Release();

 private:
  void* process_ = nullptr;  // HANDLE
  void* release_ = nullptr;  // the write end of its input: closing it ends it
  bool held_ = false;
  std::string answer_;
};

/// What another node does: opens `name` with DOS byte `mode` and keeps it open.
std::vector<std::string> OpensWith(const std::string& name, uint8_t mode);
/// Opens `name` read/write in compatibility mode, as the program opens the
/// users file, and locks `length` bytes at `start`.
std::vector<std::string> LocksRegion(const std::string& name, uint32_t start,
                                     uint32_t length);

/// Another Windows program, outside the DOS layer: an exclusive LockFileEx
/// lock of `length` bytes at `start` (past 4 GiB too) on `name`.
std::vector<std::string> WindowsLocks(const std::string& name, uint64_t start,
                                      uint64_t length);
/// Another Windows program reading `name`, sharing read, write and delete.
std::vector<std::string> WindowsReads(const std::string& name);

}  // namespace node
