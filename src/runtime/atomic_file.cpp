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

AtomicFile::~AtomicFile() { Abandon(*this); }

void Create(AtomicFile& f, std::string_view target) {
  PollBreak();
  f.target = std::string(target);
  SetIoError(Dos().CreateReplacement(f.target, f.temp_name, f.handle));
}

void Create(AtomicFile& f, std::string_view target, std::string_view bytes) {
  PollBreak();
  f.target = std::string(target);
  SetIoError(Dos().CreateReplacementWith(
      f.target, bytes, platform::NewFile::AnyWay, f.temp_name, f.handle));
}

bool CreateAhead(AtomicFile& f, std::string_view name, std::string_view bytes) {
  Abandon(f);
  f.committed = false;
  // Named from the root, the file stays the same one whatever the current
  // directory is at its commit.
  if (Dos().FullName(name, f.target) != DosError::None) return false;
  return Dos().CreateReplacementWith(f.target, bytes, platform::NewFile::Ahead,
                                     f.temp_name, f.handle) == DosError::None;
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

void Abandon(AtomicFile& f) {
  if (f.handle >= 0) Dos().Close(f.handle);
  f.handle = -1;
  if (!f.temp_name.empty() && !f.committed) Dos().Delete(f.temp_name);
  f.temp_name.clear();
}

}  // namespace runtime
