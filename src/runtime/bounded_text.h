#pragma once
// Texts with a declared maximum length: a longer value keeps its first characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime {

template <std::size_t Max>
struct BoundedText {
  static constexpr std::size_t kMax = Max;
  std::string value;

  BoundedText() = default;
  BoundedText(std::string_view s) : value(s.substr(0, Max)) {}  // NOLINT
  BoundedText& operator=(std::string_view s) {
    value.assign(s.substr(0, Max));
    return *this;
  }
  operator std::string_view() const { return value; }  // NOLINT
  bool operator==(const BoundedText&) const = default;
};

using Text12 = BoundedText<12>;
using Text30 = BoundedText<30>;
using Text255 = BoundedText<255>;

}  // namespace runtime
