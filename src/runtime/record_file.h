#pragma once
// Files of fixed-size records, opened with a DOS access-and-sharing byte.
//
// Each operation leaves its result pending (see io_result.h); the caller
// runs IOCheck() after it or queries IOResult().

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

struct RecordFile {
  std::string name;
  int handle = -1;  // the DOS handle while open
  std::size_t record_size = 0;

  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  /// Closes a file still open, without a result: every way out leaves it
  /// closed.
  ~RecordFile();
  bool IsOpen() const { return handle >= 0; }
};

/// The byte at which record `n` of `record_size` bytes starts: the 32-bit
/// product, as DOS takes a file position.
int32_t RecordOffset(int32_t n, std::size_t record_size);

/// Opens the existing file `name` with records of `record_size` bytes, handing
/// `open_mode` to DOS as the access-and-sharing byte.
void Reset(RecordFile& f, std::string_view name, std::size_t record_size,
           uint8_t open_mode);
/// Positions at record `n`: byte RecordOffset(n, record size).
void Seek(RecordFile& f, int32_t n);
/// Reads one record into `record` (record_size bytes); fewer bytes give 100.
void ReadRecord(RecordFile& f, void* record);
/// Writes one record from `record`; fewer bytes written give 101.
void WriteRecord(RecordFile& f, const void* record);
/// Puts the records written so far on the disk (DOS 68h).
void Commit(RecordFile& f);
/// Closes the file.
void Close(RecordFile& f);

/// Locks record `n` (its record_size bytes at RecordOffset) against other
/// opens and tells whether the lock was granted. Unlike the operations above
/// it leaves the pending result as it is.
bool LockRecord(RecordFile& f, int32_t n);
/// Unlocks record `n`; the answer is not looked at, and the pending result
/// stays.
void UnlockRecord(RecordFile& f, int32_t n);

}  // namespace runtime
