// Text by the thread's locale (LC_CTYPE of uselocale, else the process's): letter case
// and classes of code points, case conversion of UTF-8 strings, and the OEM code page
// (437) conversions. Bytes that are not valid UTF-8 pass through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::forms {

std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
uint32_t CharUpper(uint32_t code_point);
uint32_t CharLower(uint32_t code_point);
bool IsCharUpper(uint32_t code_point);
bool IsCharLower(uint32_t code_point);
bool IsCharAlpha(uint32_t code_point);
bool IsCharAlphaNumeric(uint32_t code_point);

// UTF-8 text to code page 437 bytes (characters it lacks become '?'), and back.
std::string CharToOem(std::string_view utf8);
std::string OemToChar(std::string_view oem);

}  // namespace platform::forms
