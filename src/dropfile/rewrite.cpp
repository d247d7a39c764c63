#include "dropfile/rewrite.h"

#include <cstdint>
#include <string>
#include <variant>

#include "platform/dos_files.h"
#include "platform/host.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "support/conversions.h"

namespace dropfile {
namespace {

using platform::DosError;

platform::DosFiles& Dos() { return *platform::TheHost.files; }

// A field's value as the drop file holds it: plain decimal, bytes as 0-255,
// flags as TRUE or FALSE, texts as they stand.
struct FieldText {
  const DoorInfo& info;
  std::string operator()(int16_t DoorInfo::*f) const {
    return std::to_string(info.*f);
  }
  std::string operator()(int32_t DoorInfo::*f) const {
    return std::to_string(info.*f);
  }
  std::string operator()(uint8_t DoorInfo::*f) const {
    return std::to_string(static_cast<unsigned>(info.*f));
  }
  std::string operator()(bool DoorInfo::*f) const {
    return info.*f ? "TRUE" : "FALSE";
  }
  std::string operator()(Text30 DoorInfo::*f) const { return (info.*f).value; }
  std::string operator()(Text255 DoorInfo::*f) const { return (info.*f).value; }
};

// The temporary file of one rewrite. However the rewrite ends before its
// rename, the file is closed and deleted: the old drop file stays the only one.
struct Replacement {
  std::string temp_name;
  int handle = -1;
  bool renamed = false;

  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() {
    if (handle >= 0) Dos().Close(handle);
    if (!temp_name.empty() && !renamed) Dos().Delete(temp_name);
  }
};

}  // namespace

void RefreshDoorFile(const driver::RunArgs& args) {
  DoorInfo info;
  const DropFileName name = FindDropFile();
  ReadDropFile(name, info);
  // A failed close of the reading changes nothing in what was read.
  runtime::IOResult();
  RewriteDropFile(info, args.NewLevel, args.AddTime);
}

std::array<std::string, kDoorLines> RewrittenLines(const DoorInfo& info,
                                                   std::string_view new_level,
                                                   std::string_view add_time) {
  // Both the minutes to add and their sum wrap around in 16 bits.
  const auto add = static_cast<int16_t>(support::StrToInt(add_time));
  DoorInfo written = info;
  written.Minutes = static_cast<int16_t>(static_cast<uint16_t>(info.Minutes) +
                                         static_cast<uint16_t>(add));
  const DoorField level_field = &DoorInfo::SecurityLevel;
  std::array<std::string, kDoorLines> lines;
  for (int i = 0; i < kDoorLines; ++i) {
    // The new level goes in as the text it was given, never as a number.
    lines[i] = kDoorFields[i] == level_field
                   ? std::string(new_level)
                   : std::visit(FieldText{written}, kDoorFields[i]);
  }
  return lines;
}

void RewriteDropFile(const DoorInfo& info, std::string_view new_level,
                     std::string_view add_time) {
  runtime::PollBreak();
  std::string text;
  for (const std::string& line : RewrittenLines(info, new_level, add_time)) {
    text += line;
    text += "\r\n";
  }
  // The new file is complete on the disk before it takes the old one's
  // place, so the BBS finds either the old drop file or the new one.
  Replacement file;
  runtime::SetIoError(
      Dos().CreateReplacement(kRewriteName, file.temp_name, file.handle));
  runtime::IOCheck();
  std::size_t put = 0;
  DosError e = Dos().Write(file.handle, text.data(), text.size(), put);
  if (e == DosError::None && put < text.size()) e = DosError::ShortWrite;
  runtime::SetIoError(e);
  runtime::IOCheck();
  runtime::SetIoError(Dos().Flush(file.handle));
  runtime::IOCheck();
  runtime::SetIoError(Dos().CopyPermissions(file.handle, kRewriteName));
  runtime::IOCheck();
  const int handle = file.handle;
  file.handle = -1;
  runtime::SetIoError(Dos().Close(handle));
  runtime::IOCheck();
  runtime::SetIoError(Dos().Replace(file.temp_name, kRewriteName));
  runtime::IOCheck();
  file.renamed = true;
}

}  // namespace dropfile
