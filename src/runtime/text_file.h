#pragma once
// Text files: lines end in CR LF, a Ctrl-Z or the physical end ends the file,
// and a line feed alone is an ordinary character of the line.
//
// Each operation leaves its result pending (see io_result.h). While a result
// is pending, reading and writing do nothing; opening and closing still run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr char kCtrlZ = 26;

struct TextFile {
  enum class Mode { Closed, Input, Output };
  std::string name;
  int handle = -1;
  Mode mode = Mode::Closed;
  std::string buffer;  // bytes read ahead, or bytes not yet written
  std::size_t buffer_pos = 0;
  bool physical_end = false;  // nothing more to read from the handle
  // Opened by Append: the cut at a Ctrl-Z and the writing are done at the
  // close, in one step.
  bool appending = false;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  /// Closes a file still open, without a result: every way out leaves it
  /// closed.
  ~TextFile();
};

/// Names the file; nothing is opened.
void Assign(TextFile& f, std::string_view name);
/// Opens the existing file read only, with the default sharing.
void Reset(TextFile& f);
/// Creates the file, or empties an existing one, for writing.
void Rewrite(TextFile& f);
/// Opens the existing file read/write for appending. At the Close, when one
/// of its last 128 bytes is a Ctrl-Z, the file is first cut at the first such
/// byte, in the same step as the writing; a Close that fails leaves the file
/// as it was.
void Append(TextFile& f);

/// True at the physical end or before a Ctrl-Z (and while a result is pending).
bool Eof(TextFile& f);
/// Reads one line: up to `max` characters, the rest skipped to the line end.
void ReadLn(TextFile& f, std::string& line, std::size_t max = 255);

/// Puts text into the file's buffer; it reaches the file at the close.
void Write(TextFile& f, std::string_view text);
/// Puts text and CR LF into the file's buffer.
void WriteLn(TextFile& f, std::string_view text = {});

/// Writes what is buffered, puts it on the disk (DOS 68h) and closes; the
/// result stays pending. A file opened by Append is cut and written in one
/// step of the host, and its flush is part of that step.
void Close(TextFile& f);

}  // namespace runtime
