#include "runtime/record_file.h"

#include "runtime/dos_host.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"

namespace runtime {
namespace {

using platform::DosError;

// DOS reads a lock's offset and length as unsigned 32-bit numbers.
DosError ChangeRecordLock(RecordFile& f, platform::LockOp op, int32_t n) {
  PollBreak();
  return Dos().LockRegion(f.handle, op,
                          static_cast<uint32_t>(RecordOffset(n, f.record_size)),
                          static_cast<uint32_t>(f.record_size));
}

bool CheckOpen(const RecordFile& f) {
  if (f.IsOpen()) return true;
  SetIoError(DosError::FileNotOpen);
  return false;
}

}  // namespace

RecordFile::~RecordFile() {
  if (IsOpen()) Dos().Close(handle);
}

int32_t RecordOffset(int32_t n, std::size_t record_size) {
  return static_cast<int32_t>(static_cast<uint32_t>(n) *
                              static_cast<uint32_t>(record_size));
}

void Reset(RecordFile& f, std::string_view name, std::size_t record_size,
           uint8_t open_mode) {
  PollBreak();
  if (f.IsOpen()) Close(f);
  f.name = std::string(name);
  f.record_size = record_size;
  int handle = -1;
  const DosError e = Dos().Open(f.name, open_mode, handle);
  if (e != DosError::None) {
    SetIoError(e);
    return;
  }
  f.handle = handle;
}

void Seek(RecordFile& f, int32_t n) {
  PollBreak();
  if (!CheckOpen(f)) return;
  int64_t at = 0;
  SetIoError(Dos().Seek(f.handle, RecordOffset(n, f.record_size),
                        platform::SeekFrom::Start, at));
}

void ReadRecord(RecordFile& f, void* record) {
  PollBreak();
  if (!CheckOpen(f)) return;
  std::size_t got = 0;
  const DosError e = Dos().Read(f.handle, record, f.record_size, got);
  if (e != DosError::None) {
    SetIoError(e);
  } else if (got < f.record_size) {
    SetIoError(DosError::ShortRead);
  }
}

void WriteRecord(RecordFile& f, const void* record) {
  PollBreak();
  if (!CheckOpen(f)) return;
  SetIoError(Dos().WriteWhole(f.handle, record, f.record_size));
}

void Commit(RecordFile& f) {
  PollBreak();
  if (!CheckOpen(f)) return;
  SetIoError(Dos().Commit(f.handle));
}

void Close(RecordFile& f) {
  PollBreak();
  if (!CheckOpen(f)) return;
  const DosError e = Dos().Close(f.handle);
  f.handle = -1;
  SetIoError(e);
}

bool LockRecord(RecordFile& f, int32_t n) {
  return ChangeRecordLock(f, platform::LockOp::Lock, n) == DosError::None;
}

void UnlockRecord(RecordFile& f, int32_t n) {
  static_cast<void>(ChangeRecordLock(f, platform::LockOp::Unlock, n));
}

}  // namespace runtime
