#pragma once
// The text-to-value conversions used on every drop-file line and argument.

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

/// The text without the spaces (32 only) at its start and its end.
std::string Trim(std::string_view text);

/// The 32-bit number that the trimmed text wholly holds: an optional sign, then
/// decimal digits or "$" and hexadecimal digits. 0 for anything else or out of range.
int32_t StrToInt(std::string_view text);

/// `minutes` plus `add` as 16-bit numbers keep them: the low 16 bits of the
/// sum, taken in 16 bits, so that an `add` near the ends of the 32-bit range
/// cannot overflow on the way.
int16_t AddMinutes(int16_t minutes, int32_t add);

/// The text with a to z replaced by A to Z; every other byte unchanged.
std::string UpperCase(std::string_view text);

}  // namespace runtime
