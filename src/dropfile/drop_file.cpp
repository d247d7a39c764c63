#include "dropfile/drop_file.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/conversions.h"
#include "runtime/crt.h"
#include "runtime/dos.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace dropfile {
namespace {

// Every attribute bit, so that hidden, system and read-only files and
// directories of the name are found as well.
constexpr uint8_t kFindAnyAttribute =
    runtime::kAttrReadOnly | runtime::kAttrHidden | runtime::kAttrSystem |
    runtime::kAttrVolume | runtime::kAttrDirectory | runtime::kAttrArchive;
static_assert(kFindAnyAttribute == 63);

// A drop-file line longer than this is cut; the rest is skipped to the line
// end.
constexpr std::size_t kMaxLine = 255;

// Whether line 1 names a record of the users file: wholly a number that the
// caller's 16-bit number holds. StrToInt gives 0 for a text that is no
// number, so a 0 counts only when it is spelled as one.
bool NamesARecord(std::string_view line) {
  const int32_t number = runtime::StrToInt(line);
  if (number != 0) return number >= INT16_MIN && number <= INT16_MAX;
  const std::string trimmed = runtime::Trim(line);
  std::string_view digits = trimmed;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  if (!digits.empty() && digits.front() == '$') digits.remove_prefix(1);
  return !digits.empty() &&
         digits.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

const std::array<DoorField, kDoorLines> kDoorFields = {
    &DoorInfo::UserNumber,  &DoorInfo::UserName,      &DoorInfo::Line3Text,
    &DoorInfo::Line4Text,   &DoorInfo::Line5Int16,    &DoorInfo::Line6Byte,
    &DoorInfo::Minutes,     &DoorInfo::Line8Int32,    &DoorInfo::Line9Text,
    &DoorInfo::Line10Flag,  &DoorInfo::SecurityLevel, &DoorInfo::Line12Int16,
    &DoorInfo::Line13Int16, &DoorInfo::Line14Int16,   &DoorInfo::Line15Int32,
    &DoorInfo::Line16Int32, &DoorInfo::Line17Flag,    &DoorInfo::Line18Flag,
    &DoorInfo::Line19Flag,  &DoorInfo::Line20Int32,   &DoorInfo::Line21Flag,
    &DoorInfo::Line22Byte,  &DoorInfo::Line23Byte,    &DoorInfo::Line24Byte,
    &DoorInfo::Line25Int16, &DoorInfo::Line26Int16,   &DoorInfo::Line27Int32,
    &DoorInfo::Line28Int32, &DoorInfo::Line29Int32,   &DoorInfo::Line30Int32,
};

void StoreLine(DoorInfo& info, int line_number, std::string_view line) {
  struct Store {
    DoorInfo& info;
    std::string_view line;
    // Narrower integers take the low bits of the 32-bit value, with no range
    // test.
    void operator()(int16_t DoorInfo::*f) const {
      info.*f = static_cast<int16_t>(runtime::StrToInt(line));
    }
    void operator()(int32_t DoorInfo::*f) const {
      info.*f = runtime::StrToInt(line);
    }
    void operator()(uint8_t DoorInfo::*f) const {
      info.*f = static_cast<uint8_t>(runtime::StrToInt(line));
    }
    // A flag line is compared whole, untrimmed.
    void operator()(bool DoorInfo::*f) const {
      info.*f = runtime::UpperCase(line) == "TRUE";
    }
    void operator()(Text30 DoorInfo::*f) const { info.*f = line; }
    void operator()(Text255 DoorInfo::*f) const { info.*f = line; }
  };
  std::visit(Store{info, line}, kDoorFields.at(line_number - 1));
}

DropFileName FindDropFile() {
  using runtime::DosError;
  for (const std::string_view name : kDropFileNames) {
    const DosError status = runtime::FindFirst(name, kFindAnyAttribute);
    if (status == DosError::None) return DropFileName(name);
    // A search that failed (a read error of the directory) is no answer: the
    // next name would be taken for the drop file, or none at all.
    if (status != DosError::NoMoreFiles && status != DosError::FileNotFound &&
        status != DosError::PathNotFound) {
      runtime::SetIoError(status);
      runtime::IOCheck();
    }
  }
  return {};
}

void ReadDropFile(const DropFileName& name, DoorInfo& info) {
  // No drop file of any of the four names: nothing to read, nothing touched.
  if (name.value.empty()) DropFileFailure(DropFileProblem::NotFound, name);
  runtime::TextFile file;
  runtime::Assign(file, name.value);
  runtime::Reset(file);
  if (runtime::IOResult() != 0) {
    DropFileFailure(DropFileProblem::Unreadable, name);
  }
  std::string line;
  for (int line_number = 1;; ++line_number) {
    // A read error shows as the end of the file; the check tells them apart.
    const bool at_end = runtime::Eof(file);
    runtime::IOCheck();
    if (at_end || line_number > kDoorLines) {
      // Without a line 1 the caller's number would stay 0, the first record
      // of the users file (often the sysop's): such a file is unreadable.
      if (line_number == 1) DropFileFailure(DropFileProblem::Unreadable, name);
      break;
    }
    runtime::ReadLn(file, line, kMaxLine);
    runtime::IOCheck();
    // So is one whose line 1 names no record (empty, not wholly a number,
    // past 16 bits): its number would be 0 or whatever its low bits say,
    // another caller's record.
    if (line_number == 1 && !NamesARecord(line)) {
      DropFileFailure(DropFileProblem::Unreadable, name);
    }
    StoreLine(info, line_number, line);
  }
  // A failed close is not reported here: it stays pending for the next check.
  runtime::Close(file);
}

void DropFileFailure(DropFileProblem problem, const DropFileName& name) {
  if (problem == DropFileProblem::NotFound) {
    runtime::WriteLn("Data file not found!");
  } else {
    runtime::WriteLn("An error occurred reading " + name.value + "!");
  }
  runtime::WriteLn("Halting!!!\a");
  runtime::Halt(1);
}

}  // namespace dropfile
