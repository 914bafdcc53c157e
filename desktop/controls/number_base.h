// Whole and floating-point numbers as text in any radix from 2 to 36, for the typed edits.
// The digit alphabet is 0 to 9 followed by A to Z (letters in either case), a character's
// value being its place in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/format_settings.h"

namespace brindle {

// The value of a character in the digit alphabet, 0 for a character outside it.
int DigitValue(char32_t c);
// True when c is one of the first radix characters of the alphabet.
bool IsRadixDigit(char32_t c, int radix);

// Radix 10: the runtime's 64-bit conversion (EConvertError on bad text). Other radixes:
// from the last character to the first while the rest is not empty and not "-", each
// character's value (0 outside the alphabet; the radix does not limit which characters
// count) times radix to the power of its place; a remaining "-" negates. Throws
// EConvertError for a radix outside 2 to 36 and for values beyond 64 bits.
int64_t StrToInt64Base(int radix, std::string_view text);

// "-" and the empty text read as 0; the integer part (before decimal_separator) through
// StrToInt64Base, the fraction digit by digit in the radix. Throws EConvertError as
// StrToInt64Base does.
double StrToFloatBase(int radix, std::string_view text, std::string_view decimal_separator);

// "0" for 0; otherwise the digits with a leading "-" below 0. Throws EConvertError for a
// radix outside 2 to 36.
std::string IntToStrBase(int radix, int64_t value);

// Radix 10: the runtime's shortest text of value. Other radixes: the 64-bit integer part,
// then the fraction written digit by digit until StrToFloatBase reads value back (at most
// 64 digits), so 0.5 in radix 2 is "0.1". Throws EConvertError for a value that is not
// finite or whose integer part exceeds 64 bits, and for a bad radix.
std::string FloatToStrBase(
    int radix, double value,
    const platform::forms::TFormatSettings& fs = platform::forms::DefaultFormatSettings());

}  // namespace brindle
