// Names the system makes by numbering a prefix ("Tooltip3", "World12"): finding the number
// a name carries, so that the smallest free one can be found with one walk of the names.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace plenar {

// The n >= 1 of a name written as the prefix followed by n as "%d" writes it (no sign, no
// leading zero, at most nine digits); nothing for any other name.
inline std::optional<size_t> NumberAfterPrefix(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
      name.substr(0, prefix.size()) != prefix || name[prefix.size()] == '0')
    return std::nullopt;
  size_t n = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

}  // namespace plenar
