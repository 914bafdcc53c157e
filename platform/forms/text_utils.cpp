/*
 * Compares, trims, checks and replaces text on bytes, folding ASCII letters alone, and converts
 * between UTF-8 and code points. Utf8ToChars repeats DecodeUtf8 until the text is used up, and
 * CharsToUtf8 calls AppendUtf8 for each character. A byte that fits no valid sequence becomes
 * kEscapedByteBase plus its value, and AppendUtf8 turns that back into the same byte.
 */
#include "platform/forms/text_utils.h"

namespace platform::forms {
namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// The cast keeps bytes from 0x80 up from being negative and taken for blanks; control characters,
// zero included, do count.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Folding to upper case decides the order too: '_' (95) sorts after 'Z' (90) and so after
    // every letter.
    const unsigned char x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const unsigned char y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsValidIdent(std::string_view s) {
  if (s.empty() || !IsIdentStart(s[0])) return false;
  for (char c : s) {
    if (!IsIdentChar(c)) return false;
  }
  return true;
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // An empty pattern matches everywhere without moving start on, so the loop below would never
  // end.
  if (from.empty()) return std::string(s);
  size_t start = 0;
  for (size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, start)) {
    out.append(s.substr(start, at - start));
    out.append(to);
    // Continues behind the match, so the inserted text is not searched: replacing "aa" by "b"
    // turns "aaa" into "ba".
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

// *pos must be below s.size(), as the first byte is read unchecked. Each call moves *pos on by at
// least one.
uint32_t DecodeUtf8(std::string_view s, size_t* pos) {
  const size_t i = *pos;
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  const auto escaped = [&]() {
    *pos = i + 1;
    return kEscapedByteBase + lead;
  };
  if (lead < 0x80) {
    *pos = i + 1;
    return lead;
  }
  int length;
  uint32_t cp;
  uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot begin a valid sequence.
    return escaped();
  }
  if (s.size() - i < static_cast<size_t>(length)) return escaped();
  for (int k = 1; k < length; ++k) {
    const uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return escaped();
    // For E2 82 AC, cp starts as 2, becomes 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is
    // U+20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return escaped();
  *pos = i + length;
  return cp;
}

bool AppendUtf8(uint32_t cp, std::string* out) {
  // Tested before the surrogate and range check, so that an escaped byte is written whatever that
  // check would say of its value.
  if (cp >= kEscapedByteBase + 0x80 && cp <= kEscapedByteBase + 0xFF) {
    out->push_back(static_cast<char>(cp - kEscapedByteBase));
    return true;
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return true;
}

std::u32string Utf8ToChars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) out.push_back(DecodeUtf8(s, &pos));
  return out;
}

std::string CharsToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  // The result is ignored, so a value that AppendUtf8 refuses, such as a surrogate that is no
  // escaped byte, is left out.
  for (char32_t c : s) AppendUtf8(c, &out);
  return out;
}

}  // namespace platform::forms
