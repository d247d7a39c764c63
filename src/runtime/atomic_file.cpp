#include "runtime/atomic_file.h"

#include "runtime/dos_host.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"

namespace runtime {
namespace {

using platform::DosError;

bool CheckOpen(const AtomicFile& f) {
  if (f.handle >= 0) return true;
  SetIoError(DosError::FileNotOpen);
  return false;
}

}  // namespace

AtomicFile::~AtomicFile() {
  if (handle >= 0) Dos().Close(handle);
  if (!temp_name.empty() && !committed) Dos().Delete(temp_name);
}

void Create(AtomicFile& f, std::string_view target) {
  PollBreak();
  f.target = std::string(target);
  SetIoError(Dos().CreateReplacement(f.target, f.temp_name, f.handle));
}

void Create(AtomicFile& f, std::string_view target, std::string_view bytes) {
  PollBreak();
  f.target = std::string(target);
  SetIoError(
      Dos().CreateReplacementWith(f.target, bytes, f.temp_name, f.handle));
}

void Write(AtomicFile& f, std::string_view bytes) {
  PollBreak();
  if (IoPending() || !CheckOpen(f)) return;
  SetIoError(Dos().WriteWhole(f.handle, bytes.data(), bytes.size()));
}

void Commit(AtomicFile& f) {
  PollBreak();
  if (IoPending() || !CheckOpen(f)) return;
  // The handle is closed whatever the answer.
  const int handle = f.handle;
  f.handle = -1;
  const DosError e = Dos().CommitReplacement(handle, f.temp_name, f.target);
  if (e != DosError::None) {
    SetIoError(e);
    return;
  }
  f.committed = true;
}

void PrepareReplacement(std::string_view directory, std::string_view target,
                        std::string_view bytes) {
  Dos().PrepareReplacement(directory, target, bytes);
}

}  // namespace runtime
