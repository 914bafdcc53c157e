// String routines of the framework's runtime that the rest of the framework shares.
// Strings are byte strings (UTF-8 on this platform); letter case is folded for ASCII
// letters only, so comparisons never depend on the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::forms {

// ASCII case-insensitive comparison: <0, 0 or >0 like strcmp.
int CompareText(std::string_view a, std::string_view b);
// True when a and b are equal ignoring the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Remove leading and/or trailing blanks and control characters (bytes 0 to 32).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// The value of a hexadecimal digit (either case), or -1.
int HexDigitValue(char c);
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// True for a Pascal identifier: a letter or underscore, then letters, digits, underscores.
bool IsValidIdent(std::string_view s);

// Replaces every occurrence of `from` (not empty) by `to`.
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// UTF-8 helpers of the form-file writer and reader. Bytes that are not part of a valid
// UTF-8 sequence decode to the code points U+DC80 to U+DCFF (one per byte) and encode back
// to that byte, so every byte string survives a trip through code points unchanged.
inline constexpr uint32_t kEscapedByteBase = 0xDC00;

// Decodes the code point at s[*pos] and advances *pos; *pos must be below s.size().
uint32_t DecodeUtf8(std::string_view s, size_t* pos);
// Appends the UTF-8 form of a code point (escaped bytes become that byte). Returns false,
// appending nothing, for other surrogates and for values above U+10FFFF.
bool AppendUtf8(uint32_t code_point, std::string* out);

// A whole text as code points and back, by the two routines above: text that counts
// characters, not bytes, works on the code points.
std::u32string Utf8ToChars(std::string_view s);
std::string CharsToUtf8(std::u32string_view s);

}  // namespace platform::forms
