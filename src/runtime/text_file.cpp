#include "runtime/text_file.h"

#include <algorithm>
#include <cstring>

#include "platform/open_mode.h"
#include "runtime/dos_host.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"

namespace runtime {
namespace {

using platform::DosError;

constexpr std::size_t kReadChunk = 4096;
// How far back from the end an append looks for an end-of-file mark.
constexpr int64_t kCtrlZWindow = 128;
// DOS open modes of text files: the default sharing (compatibility).
constexpr uint8_t kReadOnlyCompat = platform::OpenModeByte(
    platform::kAccessRead, platform::kShareCompatibility);
constexpr uint8_t kReadWriteCompat = platform::OpenModeByte(
    platform::kAccessReadWrite, platform::kShareCompatibility);

// Fills the read-ahead buffer when it is used up; false at the physical end.
bool Fill(TextFile& f) {
  if (f.buffer_pos < f.buffer.size()) return true;
  if (f.physical_end || IoPending()) return false;
  // A line can be long: every chunk read looks at the break signals.
  PollBreak();
  f.buffer.resize(kReadChunk);
  std::size_t got = 0;
  const DosError e = Dos().Read(f.handle, f.buffer.data(), kReadChunk, got);
  f.buffer.resize(got);
  f.buffer_pos = 0;
  if (e != DosError::None) {
    SetIoError(e);
    f.physical_end = true;
    return false;
  }
  if (got == 0) f.physical_end = true;
  return got > 0;
}

bool CheckOpenFor(TextFile& f, TextFile::Mode mode) {
  if (f.mode == mode) return true;
  SetIoError(f.mode == TextFile::Mode::Closed ? DosError::FileNotOpen
             : mode == TextFile::Mode::Input  ? DosError::NotOpenForInput
                                              : DosError::NotOpenForOutput);
  return false;
}

void Opened(TextFile& f, int handle, TextFile::Mode mode) {
  f.handle = handle;
  f.mode = mode;
  f.buffer.clear();
  f.buffer_pos = 0;
  f.physical_end = false;
}

// Cuts an appended file at the first end-of-file mark among its last bytes,
// reading only those bytes, and leaves the position at the end. What was cut
// off is kept in `f`.
DosError CutAtCtrlZ(TextFile& f, int handle) {
  int64_t size = 0;
  DosError e = Dos().Seek(handle, 0, platform::SeekFrom::End, size);
  if (e != DosError::None) return e;
  const int64_t tail = std::min(size, kCtrlZWindow);
  if (tail == 0) return DosError::None;
  int64_t at = 0;
  e = Dos().Seek(handle, size - tail, platform::SeekFrom::Start, at);
  if (e != DosError::None) return e;
  char bytes[kCtrlZWindow];
  std::size_t got = 0;
  e = Dos().Read(handle, bytes, static_cast<std::size_t>(tail), got);
  if (e != DosError::None) return e;
  const char* mark = static_cast<const char*>(std::memchr(bytes, kCtrlZ, got));
  if (mark == nullptr) return DosError::None;
  const int64_t cut_at = size - tail + (mark - bytes);
  e = Dos().Seek(handle, cut_at, platform::SeekFrom::Start, at);
  if (e != DosError::None) return e;
  std::size_t put = 0;
  e = Dos().Write(handle, nullptr, 0, put);  // a write of no bytes cuts
  if (e != DosError::None) return e;
  f.cut_at = cut_at;
  f.cut_bytes.assign(mark, static_cast<std::size_t>(bytes + got - mark));
  return DosError::None;
}

// After a failed append: the bytes that Append cut off go back while the
// file still ends where the cut was (the layer takes a partly written line
// off again; a line of another node after it is never touched).
void PutCutBack(TextFile& f) {
  if (f.cut_at < 0) return;
  int64_t size = 0;
  if (Dos().Seek(f.handle, 0, platform::SeekFrom::End, size) !=
          DosError::None ||
      size != f.cut_at) {
    return;
  }
  std::size_t put = 0;
  Dos().Write(f.handle, f.cut_bytes.data(), f.cut_bytes.size(), put);
}

}  // namespace

TextFile::~TextFile() {
  if (mode != Mode::Closed) Dos().Close(handle);
}

void Assign(TextFile& f, std::string_view name) { f.name = std::string(name); }

void Reset(TextFile& f) {
  PollBreak();
  if (f.mode != TextFile::Mode::Closed) Close(f);
  int handle = -1;
  const DosError e = Dos().Open(f.name, kReadOnlyCompat, handle);
  if (e != DosError::None) {
    SetIoError(e);
    return;
  }
  Opened(f, handle, TextFile::Mode::Input);
}

void Rewrite(TextFile& f) {
  PollBreak();
  if (f.mode != TextFile::Mode::Closed) Close(f);
  int handle = -1;
  const DosError e = Dos().Create(f.name, handle);
  if (e != DosError::None) {
    SetIoError(e);
    return;
  }
  Opened(f, handle, TextFile::Mode::Output);
}

void Append(TextFile& f) {
  PollBreak();
  if (f.mode != TextFile::Mode::Closed) Close(f);
  int handle = -1;
  // Opened for appending, so that a line another node adds between this open
  // and the close is followed by this one instead of overwritten.
  DosError e = Dos().OpenForAppend(f.name, kReadWriteCompat, handle);
  f.cut_at = -1;
  f.cut_bytes.clear();
  if (e == DosError::None) {
    e = CutAtCtrlZ(f, handle);
    if (e != DosError::None) Dos().Close(handle);
  }
  if (e != DosError::None) {
    SetIoError(e);
    return;
  }
  Opened(f, handle, TextFile::Mode::Output);
}

bool Eof(TextFile& f) {
  PollBreak();
  if (IoPending()) return true;
  if (!CheckOpenFor(f, TextFile::Mode::Input)) return true;
  if (!Fill(f)) return true;
  return f.buffer[f.buffer_pos] == kCtrlZ;
}

void ReadLn(TextFile& f, std::string& line, std::size_t max) {
  PollBreak();
  if (IoPending()) return;
  line.clear();
  if (!CheckOpenFor(f, TextFile::Mode::Input)) return;
  // The line: up to the carriage return, a Ctrl-Z or the physical end.
  while (Fill(f)) {
    const char* start = f.buffer.data() + f.buffer_pos;
    const std::size_t left = f.buffer.size() - f.buffer_pos;
    std::size_t n = 0;
    while (n < left && start[n] != '\r' && start[n] != kCtrlZ) ++n;
    if (line.size() < max) line.append(start, std::min(n, max - line.size()));
    f.buffer_pos += n;
    if (n < left) break;
  }
  // The line end: a carriage return, and a line feed directly after it.
  if (Fill(f) && f.buffer[f.buffer_pos] == '\r') {
    ++f.buffer_pos;
    if (Fill(f) && f.buffer[f.buffer_pos] == '\n') ++f.buffer_pos;
  }
}

void Write(TextFile& f, std::string_view text) {
  PollBreak();
  if (IoPending()) return;
  if (!CheckOpenFor(f, TextFile::Mode::Output)) return;
  f.buffer.append(text);
}

void WriteLn(TextFile& f, std::string_view text) {
  Write(f, text);
  Write(f, "\r\n");
}

void Close(TextFile& f) {
  PollBreak();
  if (f.mode == TextFile::Mode::Closed) {
    SetIoError(DosError::FileNotOpen);
    return;
  }
  DosError e = DosError::None;
  if (f.mode == TextFile::Mode::Output && !f.buffer.empty()) {
    e = Dos().WriteWhole(f.handle, f.buffer.data(), f.buffer.size());
    if (e != DosError::None) PutCutBack(f);
    // A line that the run reports as written is on the disk.
    if (e == DosError::None) e = Dos().Commit(f.handle);
  }
  const DosError closed = Dos().Close(f.handle);
  if (e == DosError::None) e = closed;
  Opened(f, -1, TextFile::Mode::Closed);
  f.cut_at = -1;
  f.cut_bytes.clear();
  SetIoError(e);
}

}  // namespace runtime
