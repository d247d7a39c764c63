// Fuzzes the drop-file search and reader on real files: the input is written
// as a drop file, found, read into a DoorInfo, and the result compared with a
// plain restatement of the line rules. The first byte picks the file's name.
// A file without a line 1 (nothing before its end or a Ctrl-Z) is
// unreadable: the run ends with its message and exit code 1.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "dropfile/drop_file.h"
#include "fuzz_host.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"

namespace {

// The name as the BBS might spell it on disk: as listed, lower case, or mixed.
std::string DiskName(std::string_view listed, uint8_t spelling) {
  std::string name(listed);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool lower = spelling == 1 || (spelling == 2 && i % 2 == 1);
    if (lower && name[i] >= 'A' && name[i] <= 'Z') name[i] = name[i] + 32;
  }
  return name;
}

// The lines that the reader should see: the text ends at the first Ctrl-Z;
// a line ends at a carriage return, which takes a line feed right after it
// along; a line keeps its first 255 characters; at most 30 lines.
dropfile::DoorInfo ExpectedInfo(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  dropfile::DoorInfo info;
  std::size_t pos = 0;
  for (int line_number = 1; pos < text.size() && line_number <= 30;
       ++line_number) {
    std::size_t end = text.find('\r', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    dropfile::StoreLine(info, line_number, line.substr(0, 255));
    pos = end;
    if (pos < text.size()) ++pos;  // the carriage return
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return info;
}

// Whether the text's line 1 names a users-file record: an optional sign,
// then decimal digits or "$" and at most eight significant hexadecimal
// digits (a 32-bit pattern), spaces around, and a value of 16 bits.
bool FirstLineNamesARecord(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  if (text.empty()) return false;
  std::string_view line = text.substr(0, text.find('\r')).substr(0, 255);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  bool negative = false;
  if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
    negative = line.front() == '-';
    line.remove_prefix(1);
  }
  const bool hex = !line.empty() && line.front() == '$';
  if (hex) line.remove_prefix(1);
  if (line.empty()) return false;
  int64_t value = 0;
  for (const char c : line) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0xFFFFFFFF) return false;
  }
  if (!hex && value > 2147483647) return false;
  if (hex && value > 0x7FFFFFFF) value -= 0x100000000;
  if (negative) value = -value;
  return value >= -32768 && value <= 32767;
}

void CheckBounds(const dropfile::DoorInfo& info) {
  if (info.UserName.value.size() > 30 || info.Line3Text.value.size() > 30 ||
      info.Line4Text.value.size() > 30 || info.Line9Text.value.size() > 255) {
    fuzz::Fail("a text field is longer than its maximum");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InstallFuzzHost();
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  const std::string_view listed = dropfile::kDropFileNames[choice & 3];
  const std::string disk_name = DiskName(listed, (choice >> 2) % 3);
  fuzz::PutFile(disk_name, text);

  fuzz::ResetRunState();
  dropfile::DoorInfo info;
  int exit_code = -1;
  try {
    const dropfile::DropFileName found = dropfile::FindDropFile();
    if (found.value != listed) {
      fuzz::Fail("found \"" + found.value + "\" for " + disk_name);
    }
    dropfile::ReadDropFile(found, info);
  } catch (const runtime::HaltRequest& halt) {
    exit_code = halt.exit_code;
  }
  // A file whose line 1 names no record is unreadable (exit code 1, and the
  // message): caller number 0, or the low bits of a larger number, would
  // upgrade another caller's record, often the sysop's. Any other file is
  // read to its end or to line 30 without a failure, and its close leaves
  // nothing pending.
  std::error_code ignored;
  if (!FirstLineNamesARecord(text)) {
    if (exit_code != 1) {
      fuzz::Fail("a file whose line 1 names no record ended the run with " +
                 std::to_string(exit_code) + ", not 1");
    }
    const std::string message =
        "An error occurred reading " + std::string(listed) + "!";
    if (fuzz::ConsoleText().find(message) == std::string::npos) {
      fuzz::Fail("a file whose line 1 names no record was not reported: " +
                 fuzz::ConsoleText());
    }
    std::filesystem::remove(disk_name, ignored);
    return 0;
  }
  if (exit_code != -1) {
    fuzz::Fail("the reading ended the run with " + std::to_string(exit_code));
  }
  if (runtime::IOResult() != 0) fuzz::Fail("a result was left pending");
  CheckBounds(info);
  if (!(info == ExpectedInfo(text)))
    fuzz::Fail("DoorInfo differs from the lines");

  std::filesystem::remove(disk_name, ignored);
  return 0;
}
