#include "dropfile/rewrite.h"

#include <cstdint>
#include <string>
#include <variant>

#include "runtime/atomic_file.h"
#include "runtime/conversions.h"
#include "runtime/dos.h"
#include "runtime/io_result.h"

namespace dropfile {
namespace {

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

}  // namespace

void RefreshDoorFile(std::string_view new_level, int32_t add_time,
                     MadeAhead* ahead) {
  DoorInfo info;
  const DropFileName name = FindDropFile();
  ReadDropFile(name, info);
  // A failed close of the reading changes nothing in what was read.
  runtime::IOResult();
  RewriteDropFile(info, new_level, add_time, ahead);
}

std::array<std::string, kDoorLines> RewrittenLines(const DoorInfo& info,
                                                   std::string_view new_level,
                                                   int32_t add_time) {
  // Both the minutes to add and their sum wrap around in 16 bits.
  DoorInfo written = info;
  written.Minutes = runtime::AddMinutes(info.Minutes, add_time);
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

std::string RewrittenText(const DoorInfo& info, std::string_view new_level,
                          int32_t add_time) {
  std::string text;
  for (const std::string& line : RewrittenLines(info, new_level, add_time)) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void RewriteDropFile(const DoorInfo& info, std::string_view new_level,
                     int32_t add_time, MadeAhead* ahead) {
  // The new file is complete on the disk before it takes the old one's
  // place, so the BBS finds either the old drop file or the new one.
  const std::string text = RewrittenText(info, new_level, add_time);
  if (ahead != nullptr) {
    // With these very bytes, made for the file here, it goes in the place
    // of this very file.
    std::string here;
    if (ahead->file.handle >= 0 && ahead->text == text &&
        runtime::FullName(kRewriteName, here) == runtime::DosError::None &&
        here == ahead->file.target) {
      runtime::Commit(ahead->file);
      runtime::IOCheck();
      return;
    }
    runtime::Abandon(ahead->file);
  }
  runtime::AtomicFile file;
  runtime::Create(file, kRewriteName, text);
  runtime::IOCheck();
  runtime::Commit(file);
  runtime::IOCheck();
}

}  // namespace dropfile
