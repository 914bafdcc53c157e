// The runtime's conversions between numbers and text. They follow the runtime's own rules
// (digit rounding, the general/fixed/number/currency formats, the format pictures) and
// take separators and currency conventions from a TFormatSettings record; the process
// locale is never consulted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/arith.h"
#include "platform/forms/format_settings.h"

namespace platform::forms {

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// A float as text.
//  ffGeneral: the shortest of fixed and scientific notation with `precision` significant
//    digits, no trailing zeros; scientific when the value has more than `precision` integer
//    digits or is below 0.0001 ("1E20", "1.5E-5"), with at least `digits` (0 to 4)
//    exponent digits and a sign only for negative exponents.
//  ffExponent: "-d.dddE+ddd": `precision` significant digits, at least `digits` (0 to 4)
//    exponent digits, the exponent's sign always.
//  ffFixed: "-ddd.ddd" with `digits` (0 to 18) decimals; ffNumber adds thousand separators;
//    ffCurrency writes the ffNumber text inside the currency patterns. The three fall back
//    to ffGeneral when the value has more than `precision` integer digits.
// The value is first written with 18 significant digits and then rounded half up at the
// last kept digit. NaN and infinities are "NAN", "INF" and "-INF". Precision is 1 to 18.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = DefaultFormatSettings());
// FloatToStrF(value, ffGeneral, 15, 0): 50.0 is "50", 0.1 is "0.1".
std::string FloatToStr(double value, const TFormatSettings& fs = DefaultFormatSettings());

// A currency amount as text, exactly (no float rounding before the format's own).
std::string CurrToStrF(TCurrency value, TFloatFormat format, int digits,
                       const TFormatSettings& fs = DefaultFormatSettings());
std::string CurrToStr(TCurrency value, const TFormatSettings& fs = DefaultFormatSettings());

// A float through a format picture: '0' and '#' digit placeholders, the first '.' for the
// decimal separator, ',' anywhere for thousand separators, "E+", "E-", "e+", "e-" with up
// to four '0's for scientific notation, quoted literal text, and up to three sections
// separated by ';' for positive, negative and zero values (an empty negative or zero
// section uses the positive one; an empty picture is FloatToStr). Without a scientific
// part the value is rounded at 15 significant digits and at the picture's decimals.
std::string FormatFloat(std::string_view picture, double value,
                        const TFormatSettings& fs = DefaultFormatSettings());

// Text to float: optional blanks, a sign, digits with the settings' decimal separator, an
// optional exponent ("E" or "e", sign, digits), optional blanks; nothing else. Values too
// large for a double fail; values too small become 0.
bool TextToFloat(std::string_view text, double* value,
                 const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToFloat(std::string_view text, double* value,
                   const TFormatSettings& fs = DefaultFormatSettings());
// Throws EConvertError "'text' is not a valid floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloatDef(std::string_view text, double fallback,
                     const TFormatSettings& fs = DefaultFormatSettings());
// The float conversion rounded to ten-thousandths (ties to even).
bool TryStrToCurr(std::string_view text, TCurrency* value,
                  const TFormatSettings& fs = DefaultFormatSettings());
TCurrency StrToCurr(std::string_view text, const TFormatSettings& fs = DefaultFormatSettings());

std::string IntToStr(int64_t value);
// Upper-case hexadecimal with at least `digits` digits; negative values as their 32-bit
// or 64-bit two's complement.
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(int64_t value, int digits);

// Text to integer: leading blanks, an optional sign, decimal digits or "$", "0x", "x"
// followed by hexadecimal digits, nothing after them. Decimal values must fit the type;
// hexadecimal ones wrap within 32 (64) bits ("$FFFFFFFF" is -1 as a 32-bit value).
bool TryStrToInt(std::string_view text, int32_t* value);
bool TryStrToInt64(std::string_view text, int64_t* value);
// Throw EConvertError "'text' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);
int64_t StrToInt64Def(std::string_view text, int64_t fallback);

}  // namespace platform::forms
