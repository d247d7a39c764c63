#pragma once
// Finding and reading the door drop file that describes the current call.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "runtime/bounded_text.h"

namespace dropfile {

using runtime::Text12;
using runtime::Text255;
using runtime::Text30;

/// The bare name under which the drop file was found; empty when none was.
using DropFileName = Text12;

/// The typed contents of the drop file, one field per line; every field
/// starts at 0, an empty text or false.
struct DoorInfo {
  int16_t UserNumber = 0;
  Text30 UserName;
  Text30 Line3Text;
  Text30 Line4Text;
  int16_t Line5Int16 = 0;
  uint8_t Line6Byte = 0;
  int16_t Minutes = 0;
  int32_t Line8Int32 = 0;
  Text255 Line9Text;
  bool Line10Flag = false;
  int16_t SecurityLevel = 0;
  int16_t Line12Int16 = 0;
  int16_t Line13Int16 = 0;
  int16_t Line14Int16 = 0;
  int32_t Line15Int32 = 0;
  int32_t Line16Int32 = 0;
  bool Line17Flag = false;
  bool Line18Flag = false;
  bool Line19Flag = false;
  int32_t Line20Int32 = 0;
  bool Line21Flag = false;
  uint8_t Line22Byte = 0;
  uint8_t Line23Byte = 0;
  uint8_t Line24Byte = 0;
  int16_t Line25Int16 = 0;
  int16_t Line26Int16 = 0;
  int32_t Line27Int32 = 0;
  int32_t Line28Int32 = 0;
  int32_t Line29Int32 = 0;
  int32_t Line30Int32 = 0;
  bool operator==(const DoorInfo&) const = default;
};

/// One field of DoorInfo; its type is the field's kind.
using DoorField =
    std::variant<int16_t DoorInfo::*, int32_t DoorInfo::*, uint8_t DoorInfo::*,
                 bool DoorInfo::*, Text30 DoorInfo::*, Text255 DoorInfo::*>;

inline constexpr int kDoorLines = 30;

/// The field of each line, line 1 first.
extern const std::array<DoorField, kDoorLines> kDoorFields;

/// The names searched for, in this order.
inline constexpr std::array<std::string_view, 4> kDropFileNames = {
    "SFDOORS.DAT", "SFMAIN.DAT", "SFFILE.DAT", "SFMESS.DAT"};

/// Sets the field of line `line_number` (1-30) from the line's text, by its
/// kind.
void StoreLine(DoorInfo& info, int line_number, std::string_view line);

/// Searches the current directory (attribute mask 63) for the four names in
/// order; the name as listed, or empty. Opens nothing.
DropFileName FindDropFile();

/// Fills `info` from the first 30 lines of the file `name`. Ends the run
/// through DropFileFailure when the file cannot be opened (or `name` is
/// empty), or has no line 1 that is wholly a number of 16 bits.
void ReadDropFile(const DropFileName& name, DoorInfo& info);

/// The two ways of not having a drop file to read.
enum class DropFileProblem { NotFound, Unreadable };

/// Reports a drop file that is not found or cannot be read and ends the run
/// with exit code 1.
[[noreturn]] void DropFileFailure(DropFileProblem problem,
                                  const DropFileName& name);

}  // namespace dropfile
