/*
 * Converts whole and floating-point numbers to and from text in a radix from 2 to 36. The integer
 * reader sums digit values times place values from the last character backwards, and the integer
 * writer peels digits off by remainder. The floating-point pair leaves the integer part to the
 * integer pair and handles the fraction itself. After each fraction digit the float writer calls
 * the float reader to see whether the text is already exact, so a change in how one rounds changes
 * what the other produces.
 */
#include "desktop/controls/number_base.h"

#include <algorithm>
#include <cmath>

#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"
#include "platform/forms/text_utils.h"

namespace brindle {

namespace pf = platform::forms;

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kMaxFractionDigits = 64;

void CheckRadix(int radix) {
  if (radix < 2 || radix > 36) throw pf::EConvertError("Invalid number base");
}

[[noreturn]] void NotAnInteger(std::string_view text) {
  throw pf::EConvertError(pf::Format(pf::kSInvalidInteger, {text}));
}

}  // namespace

int DigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'A' && c <= U'Z') return static_cast<int>(c - U'A') + 10;
  if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a') + 10;
  return 0;
}

// DigitValue gives 0 for a character outside the alphabet, which would pass the radix test, so
// membership is checked as well.
bool IsRadixDigit(char32_t c, int radix) {
  const bool in_alphabet =
      (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
  return in_alphabet && DigitValue(c) < radix;
}

int64_t StrToInt64Base(int radix, std::string_view text) {
  CheckRadix(radix);
  if (radix == 10) {
    int64_t value = 0;
    if (!pf::TryStrToInt64(text, &value)) NotAnInteger(text);
    return value;
  }
  const std::u32string chars = pf::Utf8ToChars(text);
  // Sums and places in 128 bits: a place beyond 64 bits is harmless under zero digits.
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 64;
  unsigned __int128 sum = 0, place = 1;
  bool place_overflow = false;
  size_t rest = chars.size();
  // Stops in front of a leading "-", so rest ends at 1 for a negative text and at 0 otherwise. A
  // "-" further in is read as a zero digit.
  while (rest > 0 && !(rest == 1 && chars[0] == U'-')) {
    const int digit = DigitValue(chars[rest - 1]);
    --rest;
    if (digit != 0) {
      if (place_overflow) NotAnInteger(text);
      sum += place * static_cast<unsigned>(digit);
      if (sum >= kLimit) NotAnInteger(text);
    }
    place *= static_cast<unsigned>(radix);
    // Capping place at 2^64 keeps the next product inside 128 bits however many leading zeros
    // follow. The flag then rejects a nonzero digit at such a place.
    if (place >= kLimit) {
      place_overflow = true;
      place = kLimit;
    }
  }
  const bool negative = rest == 1;
  const unsigned __int128 max = negative ? static_cast<unsigned __int128>(1) << 63
                                         : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (sum > max) NotAnInteger(text);
  const auto magnitude = static_cast<uint64_t>(sum);
  // Negating in unsigned arithmetic covers a magnitude of 2^63, which has no positive int64_t: it
  // maps to itself and converts to INT64_MIN.
  return negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
}

double StrToFloatBase(int radix, std::string_view text, std::string_view decimal_separator) {
  std::string s(text);
  if (s.empty() || s == "-") s = "0";
  // Turns "-.5" into "-0.5", so that the integer part is "-0" and not a bare "-".
  if (!decimal_separator.empty() && s.size() > 1 && s[0] == '-' &&
      s.compare(1, decimal_separator.size(), decimal_separator) == 0) {
    s.insert(1, "0");
  }
  const size_t at = decimal_separator.empty() ? std::string::npos : s.find(decimal_separator);
  const int64_t whole = StrToInt64Base(radix, std::string_view(s).substr(0, at));
  double fraction = 0;
  if (at != std::string::npos) {
    const std::u32string digits = pf::Utf8ToChars(s.substr(at + decimal_separator.size()));
    double v = 0;
    // Works from the last digit inwards: "11" in radix 2 gives 1, then 1 + 1/2 = 1.5, and the
    // final division makes it 0.75.
    for (size_t k = digits.size(); k > 0; --k) v = DigitValue(digits[k - 1]) + v / radix;
    fraction = v / radix;
  }
  if (whole < 0) return static_cast<double>(whole) - fraction;
  // The integer part "-0" reads as 0 and loses its sign, so the sign is taken from the text.
  if (whole == 0 && s[0] == '-') return -fraction;
  return static_cast<double>(whole) + fraction;
}

std::string IntToStrBase(int radix, int64_t value) {
  CheckRadix(radix);
  if (value == 0) return "0";
  uint64_t magnitude = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  std::string digits;
  while (magnitude > 0) {
    digits.insert(digits.begin(), kAlphabet[magnitude % static_cast<uint64_t>(radix)]);
    magnitude /= static_cast<uint64_t>(radix);
  }
  return value < 0 ? "-" + digits : digits;
}

std::string FloatToStrBase(int radix, double value, const pf::TFormatSettings& fs) {
  CheckRadix(radix);
  if (radix == 10) return pf::FloatToStr(value, fs);
  // 2^63 is the first value whose integer part no longer fits.
  if (!std::isfinite(value) || std::fabs(value) >= 9223372036854775808.0) {
    throw pf::EConvertError(pf::Format(pf::kSInvalidFloat, {pf::FloatToStr(value, fs)}));
  }
  const double whole = std::trunc(value);
  std::string out = IntToStrBase(radix, static_cast<int64_t>(whole));
  // IntToStrBase writes "0" for the integer part of -0.25, so the sign has to be added here.
  if (value < 0 && whole == 0) out.insert(0, "-");
  double rest = std::fabs(value - whole);
  if (rest == 0) return out;
  out += fs.decimal_separator;
  for (int k = 0; k < kMaxFractionDigits && rest > 0; ++k) {
    rest *= radix;
    // The product can round up to radix itself; the cap keeps the index inside the radix's digits.
    const int digit = std::min(static_cast<int>(std::floor(rest)), radix - 1);
    rest -= digit;
    out += kAlphabet[digit];
    if (StrToFloatBase(radix, out, fs.decimal_separator) == value) break;
  }
  return out;
}

}  // namespace brindle
