// Fuzzes Trim, StrToInt and UpperCase against plain restatements of their
// rules, and checks that every 32-bit number survives its own spellings.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_host.h"
#include "runtime/conversions.h"

namespace {

std::string RefTrim(std::string_view s) {
  std::size_t first = 0;
  std::size_t end = s.size();
  while (first < end && s[first] == ' ') ++first;
  while (end > first && s[end - 1] == ' ') --end;
  return std::string(s.substr(first, end - first));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number rules, spelled out in 64 bits: sign, then "$" and at most eight
// significant hex digits, or decimal digits up to 2147483647.
int32_t RefStrToInt(std::string_view text) {
  const std::string t = RefTrim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint64_t magnitude = 0;
  if (i < t.size() && t[i] == '$') {
    ++i;
    if (i == t.size()) return 0;
    while (i < t.size() && t[i] == '0') ++i;
    if (t.size() - i > 8) {
      for (; i < t.size(); ++i) {
        if (HexValue(t[i]) < 0) return 0;
      }
      return 0;
    }
    for (; i < t.size(); ++i) {
      const int d = HexValue(t[i]);
      if (d < 0) return 0;
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
    }
  } else {
    if (i == t.size()) return 0;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return 0;
      magnitude = magnitude * 10 + static_cast<uint64_t>(t[i] - '0');
      if (magnitude > 2147483647u) {
        for (; i < t.size(); ++i) {
          if (t[i] < '0' || t[i] > '9') return 0;
        }
        return 0;
      }
    }
  }
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

std::string RefUpperCase(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    out += static_cast<char>(b >= 97 && b <= 122 ? b - 32 : b);
  }
  return out;
}

void Expect(bool ok, const char* what, std::string_view input) {
  if (ok) return;
  std::string shown;
  for (const char c : input) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
    shown += hex;
  }
  fuzz::Fail(std::string(what) + " on \"" + shown + "\"");
}

// Decimal and hexadecimal spellings of `value`, with padding and leading zeros
// chosen by `shape`, must all read back as `value`.
void CheckSpellings(int32_t value, uint8_t shape) {
  const std::string pad_front(shape & 3, ' ');
  const std::string pad_back(shape >> 2 & 3, ' ');
  const std::string zeros(shape >> 4 & 3, '0');
  const bool lower = shape & 0x40;
  const bool plus = shape & 0x80;

  if (value != INT32_MIN) {
    const int64_t wide = value;
    const uint64_t magnitude = static_cast<uint64_t>(wide < 0 ? -wide : wide);
    const std::string dec = pad_front + (wide < 0 ? "-" : plus ? "+" : "") +
                            zeros + std::to_string(magnitude) + pad_back;
    Expect(runtime::StrToInt(dec) == value, "decimal spelling", dec);
  }
  char digits[9];
  std::snprintf(digits, sizeof digits, lower ? "%x" : "%X",
                static_cast<uint32_t>(value));
  const std::string hex =
      pad_front + (plus ? "+" : "") + "$" + zeros + digits + pad_back;
  Expect(runtime::StrToInt(hex) == value, "hex spelling", hex);
  // "-$x" is the two's complement negation of "$x".
  const std::string neg_hex = pad_front + "-$" + zeros + digits + pad_back;
  Expect(runtime::StrToInt(neg_hex) ==
             static_cast<int32_t>(0u - static_cast<uint32_t>(value)),
         "negated hex spelling", neg_hex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string trimmed = runtime::Trim(text);
  Expect(trimmed == RefTrim(text), "Trim", text);
  Expect(runtime::Trim(trimmed) == trimmed, "Trim twice", text);

  Expect(runtime::StrToInt(text) == RefStrToInt(text), "StrToInt", text);

  const std::string upper = runtime::UpperCase(text);
  Expect(upper == RefUpperCase(text), "UpperCase", text);
  Expect(runtime::StrToInt(upper) == runtime::StrToInt(text),
         "StrToInt of UpperCase", text);

  if (size >= 5) {
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value = static_cast<int32_t>(static_cast<uint32_t>(value) << 8 | data[i]);
    }
    CheckSpellings(value, data[4]);
  }
  return 0;
}
