// Helpers the command-line tools share for reading their arguments.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace plenar::tools {

// Reads all of text as a decimal integer within [low, high]; false (out untouched) for
// anything else: empty, trailing characters, out of range.
inline bool ParseLong(std::string_view text, long low, long high, long* out) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return false;
  *out = value;
  return true;
}

}  // namespace plenar::tools
