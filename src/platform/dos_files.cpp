#include "platform/dos_files.h"

#include <algorithm>
#include <string>

namespace platform {

// A host without a lock over the whole step: the tail is read, the file cut
// and the bytes appended by the services above, one after the other. What a
// failure changed is put back while the file still ends where this step left
// it; a line that another node appended meanwhile is never cut.
DosError DosFiles::CutAndAppend(int handle, std::string_view bytes, char mark,
                                std::size_t window) {
  int64_t size = 0;
  DosError e = Seek(handle, 0, SeekFrom::End, size);
  if (e != DosError::None) return e;
  const int64_t tail = std::min(size, static_cast<int64_t>(window));
  int64_t cut_at = size;
  std::string cut;  // the bytes from the mark on
  int64_t at = 0;
  if (tail > 0) {
    std::string last(static_cast<std::size_t>(tail), '\0');
    std::size_t got = 0;
    e = Seek(handle, size - tail, SeekFrom::Start, at);
    if (e == DosError::None) e = Read(handle, last.data(), last.size(), got);
    if (e != DosError::None) return e;
    last.resize(got);
    const std::size_t found = last.find(mark);
    if (found != std::string::npos) {
      cut_at = size - tail + static_cast<int64_t>(found);
      cut = last.substr(found);
      e = Seek(handle, cut_at, SeekFrom::Start, at);
      if (e == DosError::None) e = WriteWhole(handle, nullptr, 0);  // cuts
      if (e != DosError::None) return e;
    }
  }
  e = WriteWhole(handle, bytes.data(), bytes.size());
  if (e == DosError::None) e = Commit(handle);
  if (e == DosError::None) return e;
  int64_t end = 0;
  if (Seek(handle, 0, SeekFrom::End, end) != DosError::None) return e;
  const int64_t new_end = cut_at + static_cast<int64_t>(bytes.size());
  if (end == new_end && end != cut_at &&
      Seek(handle, cut_at, SeekFrom::Start, at) == DosError::None &&
      WriteWhole(handle, nullptr, 0) == DosError::None) {
    end = cut_at;
  }
  if (end == cut_at && !cut.empty()) {
    static_cast<void>(WriteWhole(handle, cut.data(), cut.size()));
  }
  return e;
}

}  // namespace platform
