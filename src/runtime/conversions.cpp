#include "runtime/conversions.h"

namespace runtime {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

int32_t StrToInt(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string_view s = trimmed;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  uint32_t value = 0;
  if (!s.empty() && s.front() == '$') {
    s.remove_prefix(1);
    if (s.empty()) return 0;
    int significant = 0;
    for (const char c : s) {
      const int digit = HexDigit(c);
      if (digit < 0) return 0;
      if (value != 0 || digit != 0) ++significant;
      if (significant > 8) return 0;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
  } else {
    if (s.empty()) return 0;
    constexpr uint32_t kMaxMagnitude = 2147483647u;
    for (const char c : s) {
      if (c < '0' || c > '9') return 0;
      const auto digit = static_cast<uint32_t>(c - '0');
      if (value > (kMaxMagnitude - digit) / 10) return 0;
      value = value * 10 + digit;
    }
  }
  // Two's complement in 32 bits: "$80000000" is the lowest number.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

int16_t AddMinutes(int16_t minutes, int32_t add) {
  return static_cast<int16_t>(static_cast<uint16_t>(minutes) +
                              static_cast<uint16_t>(add));
}

}  // namespace runtime
