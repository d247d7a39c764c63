#pragma once
// The usage text the door shows for too few words, as the tests expect it:
// written here once, independently of the program's own.

#include <string>

namespace fakes {

inline constexpr char kUsageLine[] =
    " Program Usage ... Parvex12 newlevel addTime Path Path";
inline constexpr char kExampleLine[] =
    " Example:  Parvex12 20 30 e:\\sf\\work e:\\sf\\kest";
inline constexpr char kHaltingLine[] = " Program Halting...\a";

/// The three lines, each ended by `eol` (CR LF on a Windows console).
inline std::string UsageText(const std::string& eol = "\n") {
  return kUsageLine + eol + kExampleLine + eol + kHaltingLine + eol;
}

}  // namespace fakes
