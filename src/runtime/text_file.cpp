#include "runtime/text_file.h"

#include <algorithm>

#include "platform/open_mode.h"
#include "runtime/dos_host.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"

namespace runtime {
namespace {

using platform::DosError;

constexpr std::size_t kReadChunk = 4096;
// How far back from the end an append looks for an end-of-file mark.
constexpr std::size_t kCtrlZWindow = 128;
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
  f.appending = false;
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
  // and the close is followed by this one instead of overwritten. Nothing is
  // cut yet: the cut and the line go in one step at the close, so that no
  // other node's line can fall between them.
  const DosError e = Dos().OpenForAppend(f.name, kReadWriteCompat, handle);
  if (e != DosError::None) {
    SetIoError(e);
    return;
  }
  Opened(f, handle, TextFile::Mode::Output);
  f.appending = true;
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
  if (f.appending) {
    // The cut at the mark, the line and its flush, or nothing at all.
    e = Dos().CutAndAppend(f.handle, f.buffer, kCtrlZ, kCtrlZWindow);
  } else if (f.mode == TextFile::Mode::Output && !f.buffer.empty()) {
    e = Dos().WriteWhole(f.handle, f.buffer.data(), f.buffer.size());
    // A line that the run reports as written is on the disk.
    if (e == DosError::None) e = Dos().Commit(f.handle);
  }
  const DosError closed = Dos().Close(f.handle);
  if (e == DosError::None) e = closed;
  Opened(f, -1, TextFile::Mode::Closed);
  SetIoError(e);
}

}  // namespace runtime
