#pragma once
// The host's real DOS files with faults put in on purpose: the Nth call of a
// named service fails with an error, or moves fewer bytes than asked. The
// shared logic's fault tests use it on every host.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host.h"

namespace fakes {

/// The services a fault can be put in, by name.
enum class DosCall {
  Open,
  Create,
  Read,
  Write,
  Seek,
  Close,
  LockRegion,
  FindFirst,
  OpenForAppend,
  CutAndAppend,
  Delete,
  CreateReplacement,
  CreateReplacementWith,
  CommitReplacement,
  Commit,
  ChangeDir,
};

/// The name of `call`, as the tables of faults print it.
const char* NameOf(DosCall call);

/// One fault: the `nth` call (from 1) of `call` answers `error` without doing
/// the service (a Close or a CommitReplacement still closes the handle, as
/// they always do); or, with `count`, a Read or Write moves at most `count`
/// bytes and answers as the real one does; or, with `lost`, a Write answers
/// every byte put and puts none; or, with `flipped`, a Read comes with that
/// byte of what it read changed.
struct DosFault {
  explicit DosFault(DosCall c) : call(c) {}
  DosCall call;
  int nth = 1;
  platform::DosError error = platform::DosError::None;
  std::optional<std::size_t> count;
  bool lost = false;
  std::optional<std::size_t> flipped;
};

/// A fault that answers `error` on the `nth` call of `call`.
inline DosFault Fails(DosCall call, platform::DosError error, int nth = 1) {
  DosFault f{call};
  f.nth = nth;
  f.error = error;
  return f;
}
/// A fault that lets the `nth` Read or Write move at most `count` bytes.
inline DosFault MovesOnly(DosCall call, std::size_t count, int nth = 1) {
  DosFault f{call};
  f.nth = nth;
  f.count = count;
  return f;
}

/// A fault that lets the `nth` Write answer done and keep nothing.
inline DosFault Loses(int nth = 1) {
  DosFault f{DosCall::Write};
  f.nth = nth;
  f.lost = true;
  return f;
}
/// A fault that changes byte `at` of what the `nth` Read read.
inline DosFault Flips(std::size_t at, int nth = 1) {
  DosFault f{DosCall::Read};
  f.nth = nth;
  f.flipped = at;
  return f;
}

/// The DOS files in force (`TheHost.files` when the scope begins) with the
/// faults of `faults`; installed in their place until the end of the scope.
class FaultyDosFiles : public platform::DosFiles {
 public:
  explicit FaultyDosFiles(std::vector<DosFault> faults = {});
  ~FaultyDosFiles() override;
  FaultyDosFiles(const FaultyDosFiles&) = delete;
  FaultyDosFiles& operator=(const FaultyDosFiles&) = delete;

  /// Adds a fault; its `nth` counts from the calls already made.
  void Add(DosFault fault);
  /// How many times `call` was made.
  int Calls(DosCall call) const;
  /// Whether every fault was reached (a test whose fault is never reached
  /// tests nothing).
  bool AllReached() const;

  uint8_t VersionMajor() override;
  platform::DosError Open(std::string_view name, uint8_t mode,
                          int& handle) override;
  platform::DosError Create(std::string_view name, int& handle) override;
  platform::DosError Read(int handle, void* buffer, std::size_t count,
                          std::size_t& got) override;
  platform::DosError Write(int handle, const void* buffer, std::size_t count,
                           std::size_t& put) override;
  platform::DosError Seek(int handle, int64_t offset, platform::SeekFrom from,
                          int64_t& position) override;
  platform::DosError Close(int handle) override;
  platform::DosError LockRegion(int handle, platform::LockOp op,
                                uint32_t offset, uint32_t length) override;
  platform::DosError FindFirst(std::string_view name,
                               uint8_t attr_mask) override;
  platform::DosError OpenForAppend(std::string_view name, uint8_t mode,
                                   int& handle) override;
  platform::DosError CutAndAppend(int handle, std::string_view bytes, char mark,
                                  std::size_t window) override;
  platform::DosError Delete(std::string_view name) override;
  platform::DosError CreateReplacement(std::string_view target,
                                       std::string& temp_name,
                                       int& handle) override;
  platform::DosError CreateReplacementWith(std::string_view target,
                                           std::string_view bytes,
                                           platform::NewFile how,
                                           std::string& temp_name,
                                           int& handle) override;
  platform::DosError CommitReplacement(int handle, std::string_view temp_name,
                                       std::string_view target) override;
  platform::DosError FullName(std::string_view name,
                              std::string& full) override;
  platform::DosError Commit(int handle) override;
  bool SelectDrive(char letter) override;
  platform::DosError ChangeDir(std::string_view path) override;
  platform::DosError ExtendedError() override;

 private:
  struct Planned {
    DosFault fault;
    int at;  // the number of the call it hits
    bool reached = false;
  };
  /// Counts a call of `call`; the fault planned for it, if any.
  const DosFault* Next(DosCall call);

  platform::DosFiles& real_;
  platform::Host saved_;
  std::vector<Planned> planned_;
  std::vector<int> calls_;
};

}  // namespace fakes
