#include "platform/base/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace platform::base {
namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 when it is not one; its code
// point in *point when asked.
size_t Utf8Length(std::string_view text, size_t i, uint32_t* point = nullptr) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b = byte(i);
  size_t length = 0;
  uint32_t min = 0;
  uint32_t code = 0;
  if (b < 0x80) {
    if (point) *point = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
    code = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
    code = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
    code = b & 0x07;
  } else
    return 0;
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (point) *point = code;
  return length;
}

// Whether a code point may stand in a word as written: not a blank, a control, a quote or
// a backslash, nor a character that breaks or hides text (separators, zero widths,
// direction marks).
bool WordCharacter(uint32_t c) {
  if (c < 0x80) return c > 0x20 && c < 0x7F && c != '"' && c != '\\';
  return !(c <= 0xA0 || c == 0xAD || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB));
}

template <typename T>
std::string Shortest(T value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    const char c = utf8[i];
    uint32_t point = 0;
    const size_t length = Utf8Length(utf8, i, &point);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // The line breaks beyond ASCII, which some readers split lines at, as escapes.
    if (point == 0x85 || point == 0x2028 || point == 0x2029) {
      out += point == 0x85 ? "\\u0085" : point == 0x2028 ? "\\u2028" : "\\u2029";
      i += length;
      continue;
    }
    if (length > 1) {
      out.append(utf8.substr(i, length));
      i += length;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[(c >> 4) & 15];
          out += kHex[c & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string ShortestFloat(double value) { return Shortest(value); }
std::string ShortestFloat(float value) { return Shortest(value); }

std::string WordText(std::string_view utf8) {
  bool plain = !utf8.empty();
  for (size_t i = 0; plain && i < utf8.size();) {
    uint32_t point = 0;
    const size_t length = Utf8Length(utf8, i, &point);
    plain = length > 0 && WordCharacter(point);
    i += length;
  }
  return plain ? std::string(utf8) : JsonString(utf8);
}

}  // namespace platform::base
