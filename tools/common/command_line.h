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

// Reads "WxH" with each side a decimal integer within [1, max]; false (outs untouched)
// for anything else.
inline bool ParseSize(std::string_view text, long max, long* width, long* height) {
  const size_t x = text.find('x');
  long w = 0, h = 0;
  if (x == std::string_view::npos || !ParseLong(text.substr(0, x), 1, max, &w) ||
      !ParseLong(text.substr(x + 1), 1, max, &h))
    return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace plenar::tools
