/*
 * Converts numbers to text and back under given format settings. On the way out, a double or a
 * currency amount first becomes a Decimal, rounded once to the wanted digits, and the layout
 * routines then only place those digits; a format picture is scanned for its placeholders before
 * it is filled in. On the way in, text is checked character by character and rewritten into the
 * plain form that std::from_chars reads. The parsing core reports failure by returning false and
 * leaves the output untouched; wrappers turn that into an exception or a fallback value.
 */
#include "platform/forms/conversions.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"
#include "platform/forms/text_utils.h"

namespace platform::forms {
namespace {

// "No limit on decimals": the rounding then depends on the precision alone.
constexpr int kAnyDecimals = 9999;

// A number as the formats see it: value = 0.DIGITS x 10^exponent. Digits carry no trailing
// zeros; no digits means zero, which is never negative.
struct Decimal {
  // Digits and exponent mean something only for kFinite. The other two leave digits empty, which
  // would read as zero, so layouts test for them first.
  enum Special { kFinite, kInfinite, kNan };
  Special special = kFinite;
  bool negative = false;
  int exponent = 0;
  std::string digits;
};

// Zero ends up with one form only, whichever way it arose: a small negative number rounded away
// loses its sign here and cannot print as "-0".
void Normalize(Decimal* d) {
  while (!d->digits.empty() && d->digits.back() == '0') d->digits.pop_back();
  if (d->digits.empty()) {
    d->exponent = 0;
    d->negative = false;
  }
}

// Keeps at most n digits; the digit after them rounds half up.
void RoundDigits(Decimal* d, int n) {
  // The cut lies left of the first digit's neighbour, so the value is under a tenth of the last
  // kept place and becomes zero: 0.07 with no decimals has exponent -1 and n = -1.
  if (n < 0) {
    d->digits.clear();
  } else if (static_cast<size_t>(n) < d->digits.size()) {
    // Read before resize drops the digit.
    const bool up = d->digits[n] >= '5';
    d->digits.resize(n);
    if (up) {
      int i = n - 1;
      while (i >= 0 && d->digits[i] == '9') d->digits[i--] = '0';
      // The carry ran through all kept digits, so the number gains a place: "9996" with exponent 1
      // cut to 3 digits becomes "1000" with exponent 2, that is 9.996 to 10. With n = 0 this also
      // turns 0.7 into 1.
      if (i < 0) {
        d->digits.insert(d->digits.begin(), '1');
        d->exponent += 1;
      } else {
        ++d->digits[i];
      }
    }
  }
  Normalize(d);
}

// How many digits to keep from the first one on: 12.345 has exponent 2, so two decimals allow 4
// digits, unless the precision is smaller. The result is negative for numbers far below the last
// decimal place.
int LimitDigits(int precision, int exponent, int decimals) {
  return decimals >= kAnyDecimals ? precision : std::min(precision, exponent + decimals);
}

// The value with 18 significant digits, then rounded to `precision` digits and to
// `decimals` places after the point.
Decimal DoubleToDecimal(double value, int precision, int decimals) {
  Decimal d;
  if (std::isnan(value)) {
    d.special = Decimal::kNan;
    return d;
  }
  // signbit also sees the sign of a negative zero, which is why the zero case below clears it
  // again.
  d.negative = std::signbit(value);
  if (std::isinf(value)) {
    d.special = Decimal::kInfinite;
    return d;
  }
  if (value == 0) {
    d.negative = false;
    return d;
  }
  // Ample room: a leading digit, the point, 17 decimals and an exponent such as e-308 take 24
  // characters.
  char buf[64];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  const std::string_view text(buf, result.ptr - buf);  // "d.ddddddddddddddddde+XX"
  const size_t e = text.find('e');
  d.digits.push_back(text[0]);
  // Skips the point at index 1 and stops before the 'e'.
  d.digits.append(text.substr(2, e - 2));
  int exp10 = 0;
  const char* exp_begin = text.data() + e + 1;
  // std::from_chars accepts a minus sign but no plus sign.
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, text.data() + text.size(), exp10);
  // The text has one digit before the point while a Decimal has none, so the exponent is one
  // higher: 1234.5 prints as 1.2345e+03 and gets exponent 4.
  d.exponent = exp10 + 1;
  RoundDigits(&d, LimitDigits(precision, d.exponent, decimals));
  return d;
}

// A currency amount exactly: its decimal digits with four of them after the point.
Decimal CurrencyToDecimal(TCurrency value, int decimals) {
  Decimal d;
  d.negative = value.value < 0;
  // Negating as unsigned keeps the lowest int64_t value valid; its magnitude does not fit the
  // signed type.
  const uint64_t magnitude =
      d.negative ? 0 - static_cast<uint64_t>(value.value) : static_cast<uint64_t>(value.value);
  if (magnitude == 0) {
    d.negative = false;
    return d;
  }
  d.digits = std::to_string(magnitude);
  // The stored integer counts ten-thousandths: 12.34 is 123400, six digits, so exponent 2. A
  // stored 5 gives exponent -3, that is 0.0005.
  d.exponent = static_cast<int>(d.digits.size()) - 4;
  // 19 digits hold any 64-bit magnitude, so only the decimals limit can round here.
  RoundDigits(&d, LimitDigits(19, d.exponent, decimals));
  return d;
}

// Widens with leading zeros but never cuts: 123 with a minimum of 2 stays "123".
std::string PadNumber(unsigned value, int min_digits) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < min_digits) s.insert(0, min_digits - s.size(), '0');
  return s;
}

// Returns true when it has written the whole result, so the caller must stop there; false leaves
// out alone.
bool SpecialText(const Decimal& d, std::string* out) {
  if (d.special == Decimal::kNan) {
    *out = "NAN";
  } else if (d.special == Decimal::kInfinite) {
    *out = d.negative ? "-INF" : "INF";
  } else {
    return false;
  }
  return true;
}

// Shortest plain layout, with scientific notation for numbers too large or too small. Here digits
// is the least number of exponent digits, not a count of decimals.
std::string GeneralText(const Decimal& d, int precision, int digits, const TFormatSettings& fs) {
  std::string out;
  if (SpecialText(d, &out)) return out;
  if (d.digits.empty()) return "0";
  if (d.negative) out += '-';
  const int len = static_cast<int>(d.digits.size());
  // With precision 15, 1E14 has exponent 15 and is written out, while 1E15 becomes "1E15". At the
  // small end 0.0001 (exponent -3) stays plain and 0.00001 becomes "1E-5".
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (len > 1) {
      out += fs.decimal_separator;
      out.append(d.digits, 1);
    }
    out += 'E';
    const int e = d.exponent - 1;
    if (e < 0) out += '-';
    out += PadNumber(static_cast<unsigned>(std::abs(e)), std::clamp(digits, 0, 4));
  } else if (d.exponent <= 0) {
    out += '0';
    out += fs.decimal_separator;
    // A negative exponent counts the zeros between the point and the first digit.
    out.append(-d.exponent, '0');
    out += d.digits;
  } else if (len <= d.exponent) {
    out += d.digits;
    // Digits carry no trailing zeros, so whole numbers get theirs back: "12" with exponent 4
    // becomes 1200.
    out.append(d.exponent - len, '0');
  } else {
    out.append(d.digits, 0, d.exponent);
    out += fs.decimal_separator;
    out.append(d.digits, d.exponent);
  }
  return out;
}

// One digit before the point and the mantissa padded with zeros to the full precision: 1234.5 with
// precision 6 and digits 2 gives "1.23450E+03". Unlike the general layout, the exponent always
// carries a sign.
std::string ExponentText(const Decimal& d, int precision, int digits, const TFormatSettings& fs) {
  std::string out;
  if (SpecialText(d, &out)) return out;
  std::string mantissa = d.digits;
  mantissa.resize(std::max<size_t>(precision, 1), '0');
  // Zero has exponent 0 in a Decimal, which would come out as -1 without this case.
  const int e = d.digits.empty() ? 0 : d.exponent - 1;
  if (d.negative) out += '-';
  out += mantissa[0];
  if (mantissa.size() > 1) {
    out += fs.decimal_separator;
    out.append(mantissa, 1);
  }
  out += 'E';
  out += e < 0 ? '-' : '+';
  out += PadNumber(static_cast<unsigned>(std::abs(e)), std::clamp(digits, 0, 4));
  return out;
}

void InsertThousands(std::string* integer_part, const std::string& separator) {
  if (separator.empty()) return;
  std::string out;
  const size_t n = integer_part->size();
  for (size_t i = 0; i < n; ++i) {
    out += (*integer_part)[i];
    // Digits still to come. A separator follows when that is a nonzero multiple of three, so
    // "1234567" is split after the 1 and the 4 and never at the end.
    const size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += separator;
  }
  *integer_part = std::move(out);
}

// The unsigned fixed-point text of a rounded number with `decimals` decimals.
std::string FixedDigits(const Decimal& d, int decimals, bool thousands, const TFormatSettings& fs) {
  const int len = static_cast<int>(d.digits.size());
  std::string integer_part;
  if (d.exponent <= 0) {
    integer_part = "0";
  } else {
    for (int i = 0; i < d.exponent; ++i) integer_part += i < len ? d.digits[i] : '0';
  }
  if (thousands) InsertThousands(&integer_part, fs.thousand_separator);
  if (decimals > 0) {
    integer_part += fs.decimal_separator;
    for (int i = 0; i < decimals; ++i) {
      // Negative for zeros right after the point: 0.05 has digits "5" and exponent -1, so the
      // first decimal has index -1 and prints '0', the second has index 0 and prints '5'.
      const int index = d.exponent + i;
      integer_part += (index >= 0 && index < len) ? d.digits[index] : '0';
    }
  }
  return integer_part;
}

// In a pattern '$' stands for the currency string, '1' for the unsigned number, and other
// characters are copied. With neg_curr_format 8 and the string "EUR", 5.00 becomes "-5.00 EUR". A
// setting beyond its table uses entry 0.
std::string CurrencyPattern(const std::string& number, bool negative, const TFormatSettings& fs) {
  static constexpr const char* kPositive[] = {"$1", "1$", "$ 1", "1 $"};
  static constexpr const char* kNegative[] = {"($1)", "-$1",  "$-1",   "$1-",  "(1$)", "-1$",
                                              "1-$",  "1$-",  "-1 $",  "-$ 1", "1 $-", "$ 1-",
                                              "$ -1", "1- $", "($ 1)", "(1 $)"};
  const char* pattern = negative ? kNegative[fs.neg_curr_format < 16 ? fs.neg_curr_format : 0]
                                 : kPositive[fs.currency_format < 4 ? fs.currency_format : 0];
  std::string out;
  for (const char* p = pattern; *p != 0; ++p) {
    if (*p == '$') {
      out += fs.currency_string;
    } else if (*p == '1') {
      out += number;
    } else {
      out += *p;
    }
  }
  return out;
}

// The meaning of digits depends on the format: decimals for the fixed kinds, least exponent digits
// for the others.
std::string DecimalToText(const Decimal& d, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs) {
  switch (format) {
    case ffGeneral:
      return GeneralText(d, precision, digits, fs);
    case ffExponent:
      return ExponentText(d, precision, digits, fs);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      std::string out;
      if (SpecialText(d, &out)) return out;
      // More integer digits than the precision covers would have to be filled with made-up zeros,
      // so such a number is laid out as general text: 1E20 with precision 15 and two digits gives
      // "1E20".
      if (d.exponent > precision) return GeneralText(d, precision, digits, fs);
      const std::string number = FixedDigits(d, digits, format != ffFixed, fs);
      if (format == ffCurrency) return CurrencyPattern(number, d.negative, fs);
      return d.negative ? "-" + number : number;
    }
  }
  return "";
}

// Formats whose digits argument counts decimals and therefore takes part in the rounding.
bool IsFixedFamily(TFloatFormat format) {
  return format == ffFixed || format == ffNumber || format == ffCurrency;
}

// ---- Format pictures -------------------------------------------------------------------

std::vector<std::string_view> SplitSections(std::string_view picture) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(picture.substr(start, i - start));
      start = i + 1;
      // After two cuts the rest is the third section, trimmed below.
      if (sections.size() == 2) break;
    }
  }
  sections.push_back(picture.substr(std::min(start, picture.size())));
  if (sections.size() == 3) {
    // Anything after a third ';' is not part of the zero section.
    std::string_view& zero = sections[2];
    quote = 0;
    for (size_t i = 0; i < zero.size(); ++i) {
      if (quote != 0) {
        if (zero[i] == quote) quote = 0;
      } else if (zero[i] == '"' || zero[i] == '\'') {
        quote = zero[i];
      } else if (zero[i] == ';') {
        zero = zero.substr(0, i);
        break;
      }
    }
  }
  return sections;
}

// Layout facts of one section. For "0.0#" digit_count is 3, decimal_index 1, first_zero 0 and
// last_zero 2.
struct Picture {
  int digit_count = 0;     // '0' and '#' placeholders
  int decimal_index = -1;  // placeholders before the first '.'
  bool thousands = false;
  bool scientific = false;
  int first_zero = INT_MAX;  // index of the first '0' placeholder
  int last_zero = 0;         // placeholders up to and including the last '0'
};

// An E counts as an exponent only with a sign right after it; otherwise it is ordinary text to
// copy.
bool IsExponentStart(std::string_view s, size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// Must step over quotes and exponents exactly as ApplyPicture does, or the placeholders counted
// here would not match those filled in there.
Picture ScanPicture(std::string_view section) {
  Picture p;
  for (size_t i = 0; i < section.size();) {
    const char c = section[i];
    if (c == '0' || c == '#') {
      if (c == '0' && p.digit_count < p.first_zero) p.first_zero = p.digit_count;
      ++p.digit_count;
      if (c == '0') p.last_zero = p.digit_count;
      ++i;
    } else if (c == '.') {
      // Only the first point splits the placeholders; later ones change nothing.
      if (p.decimal_index < 0) p.decimal_index = p.digit_count;
      ++i;
    } else if (c == ',') {
      p.thousands = true;
      ++i;
    } else if (IsExponentStart(section, i)) {
      p.scientific = true;
      // The zeros after the sign set the width of the exponent and must not be counted as digit
      // placeholders.
      i += 2;
      while (i < section.size() && section[i] == '0') ++i;
    } else if (c == '"' || c == '\'') {
      const size_t close = section.find(c, i + 1);
      // A quote that is never closed runs to the end of the section.
      i = close == std::string_view::npos ? section.size() : close + 1;
    } else {
      ++i;
    }
  }
  // Without a point, all placeholders belong to the integer part.
  if (p.decimal_index < 0) p.decimal_index = p.digit_count;
  return p;
}

// Fills a section with the digits of d, which the caller has already rounded for this picture. For
// "#,##0.00" and 1234.5 the integer digits are "1234", two decimals are forced by the zeros, and
// the result is "1,234.50".
std::string ApplyPicture(std::string_view section, const Picture& pic, const Decimal& d,
                         bool write_sign, const TFormatSettings& fs) {
  const int len = static_cast<int>(d.digits.size());
  const int int_places = pic.decimal_index;
  const int frac_places = pic.digit_count - pic.decimal_index;
  std::string int_digits;  // the integer digits, no leading zeros
  std::string frac_digits;
  int shown_exponent = 0;
  if (pic.scientific) {
    if (len > 0) {
      // The integer placeholders take the leading digits and the exponent makes up for it: 1234.5
      // in "0.00E+00" arrives as "123" with exponent 4, one integer place leaves 3, and the text
      // is "1.23E+03".
      shown_exponent = d.exponent - int_places;
      for (int i = 0; i < int_places; ++i) int_digits += i < len ? d.digits[i] : '0';
      const size_t nonzero = int_digits.find_first_not_of('0');
      int_digits = nonzero == std::string::npos ? "" : int_digits.substr(nonzero);
      if (len > int_places) frac_digits = d.digits.substr(int_places);
    }
  } else {
    for (int i = 0; i < d.exponent; ++i) int_digits += i < len ? d.digits[i] : '0';
    // For numbers below a tenth the index starts negative and yields the zeros after the point:
    // 0.05 gives "05".
    for (int i = 0; d.exponent + i < len; ++i) {
      const int index = d.exponent + i;
      frac_digits += index >= 0 ? d.digits[index] : '0';
    }
  }
  const int int_len = static_cast<int>(int_digits.size());
  // A '0' forces its own place and all places to its right up to the point: "#00" has its first
  // zero at index 1 of 3, so at least two digits appear.
  const int int_forced = pic.first_zero < int_places ? int_places - pic.first_zero : 0;
  const int frac_forced = std::max(0, pic.last_zero - int_places);
  // Digits beyond the forced ones appear only if the number has them and a placeholder allows
  // them: "0.0#" writes 1.5 as "1.5" and 1.25 as "1.25".
  const int frac_out = std::max(frac_forced, std::min<int>(frac_digits.size(), frac_places));

  std::string out;
  // The sign goes before the section's own text, so -5 in "$0" gives "-$5".
  if (write_sign && d.negative) out += '-';
  bool extra_written = false;
  bool point_written = false;
  int placeholder = 0;
  const auto put_int_digit = [&](int position) {
    // position: the power of ten of the digit
    if (position < int_len) {
      out += int_digits[int_len - 1 - position];
    } else if (position < int_forced) {
      out += '0';
    } else {
      return;
    }
    // Reached only when a digit was written, so unused '#' places leave no stray separators: 12 in
    // "#,##0" is just "12".
    if (pic.thousands && position > 0 && position % 3 == 0) out += fs.thousand_separator;
  };
  // Writes the integer digits that have no placeholder, once, just before the first placeholder or
  // point, so a large number is never cut: 1234 in "(0)" gives "(1234)".
  const auto write_extra = [&] {
    if (extra_written) return;
    extra_written = true;
    for (int position = int_len - 1; position >= int_places; --position) put_int_digit(position);
  };
  for (size_t i = 0; i < section.size();) {
    const char c = section[i];
    if (c == '0' || c == '#') {
      if (placeholder < int_places) {
        write_extra();
        put_int_digit(int_places - 1 - placeholder);
      } else {
        write_extra();
        const int k = placeholder - int_places;
        if (k < frac_out) out += k < static_cast<int>(frac_digits.size()) ? frac_digits[k] : '0';
      }
      ++placeholder;
      ++i;
    } else if (c == '.') {
      if (!point_written) {
        point_written = true;
        write_extra();
        // The point is dropped when no decimals follow: 3 in "0.##" is "3", not "3.".
        if (frac_out > 0) out += fs.decimal_separator;
      }
      ++i;
    } else if (c == ',') {
      ++i;
    } else if (IsExponentStart(section, i)) {
      out += c;
      // "E+" shows the sign of the exponent either way, "E-" only a minus.
      if (section[i + 1] == '+') {
        out += shown_exponent < 0 ? '-' : '+';
      } else if (shown_exponent < 0) {
        out += '-';
      }
      i += 2;
      int zeros = 0;
      while (i < section.size() && section[i] == '0') {
        ++zeros;
        ++i;
      }
      out += PadNumber(static_cast<unsigned>(std::abs(shown_exponent)), std::min(zeros, 4));
    } else if (c == '"' || c == '\'') {
      const size_t close = section.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? section.size() : close;
      out.append(section.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? section.size() : close + 1;
    } else {
      out += c;
      ++i;
    }
  }
  // A section with neither placeholder nor point has not written the number yet, so it goes at the
  // end: 12 in "abc" gives "abc12".
  write_extra();
  return out;
}

// ---- Parsing ---------------------------------------------------------------------------

constexpr auto IsDigit = IsAsciiDigit;

// Integer text to a magnitude of at most `bits` bits; hexadecimal wraps, decimal must fit
// the signed range (a negative value may reach 2^(bits-1)).
bool ParseInteger(std::string_view text, int bits, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  }
  // A lone sign or a prefix without digits is not a number.
  if (i >= text.size()) return false;
  // Shifting a 64-bit value by 64 is undefined, so the full width has its own case.
  const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
  uint64_t magnitude = 0;
  if (hex) {
    for (; i < text.size(); ++i) {
      const int h = HexDigitValue(text[i]);
      if (h < 0) return false;
      // Tested before the shift, while the top four bits are still there to lose. Leading zeros
      // may go on without limit.
      if (magnitude > (mask >> 4)) return false;
      magnitude = (magnitude << 4) | static_cast<uint64_t>(h);
    }
    // With 32 bits, both "$FFFFFFFF" and "-$1" give 0xFFFFFFFF here, which the sign extension
    // below turns into -1.
    uint64_t v = negative ? (0 - magnitude) & mask : magnitude;
    // Sign-extend the wrapped value to 64 bits.
    if (bits < 64 && (v >> (bits - 1)) != 0) v |= ~mask;
    *value = static_cast<int64_t>(v);
    return true;
  }
  // For 32 bits this is 2147483647, or 2147483648 after a minus sign.
  const uint64_t limit = (1ull << (bits - 1)) - (negative ? 0 : 1);
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Asks whether magnitude * 10 + digit would pass the limit without computing it, so nothing
    // can overflow. For "2147483648" the last step compares 214748364 with 214748363 and fails;
    // with a minus sign it just fits.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  // DoubleToDecimal produces 18 significant digits, so a higher precision would have nothing to
  // show.
  precision = std::clamp(precision, 1, 18);
  if (IsFixedFamily(format)) {
    digits = std::clamp(digits, 0, 18);
    return DecimalToText(DoubleToDecimal(value, precision, digits), format, precision, digits, fs);
  }
  // Here digits concerns the exponent, so it must not limit the decimals during rounding.
  return DecimalToText(DoubleToDecimal(value, precision, kAnyDecimals), format, precision, digits,
                       fs);
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
  // Fifteen digits hide the binary remainder of most decimal fractions: 0.1 + 0.2 prints as "0.3".
  return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

// Works on the stored integer and never goes through a double. With two decimals, 12.345 is stored
// as 123450 and rounds half up to 12.35.
std::string CurrToStrF(TCurrency value, TFloatFormat format, int digits,
                       const TFormatSettings& fs) {
  if (IsFixedFamily(format)) {
    digits = std::clamp(digits, 0, 18);
    return DecimalToText(CurrencyToDecimal(value, digits), format, 19, digits, fs);
  }
  return DecimalToText(CurrencyToDecimal(value, kAnyDecimals), format, 19, digits, fs);
}

std::string CurrToStr(TCurrency value, const TFormatSettings& fs) {
  return CurrToStrF(value, ffGeneral, 0, fs);
}

// Chooses the section by the sign of the value: the first for positive numbers, the second for
// negative ones, the third for zero. A missing or empty second or third section leaves the choice
// with the first.
std::string FormatFloat(std::string_view picture, double value, const TFormatSettings& fs) {
  const std::vector<std::string_view> sections = SplitSections(picture);
  const auto usable = [&](size_t index) {
    return index < sections.size() && !sections[index].empty();
  };
  // Without a first section the picture is ignored, even if later ones are filled in. NaN and
  // infinity have no digits to place.
  if (!usable(0) || std::isnan(value) || std::isinf(value)) return FloatToStr(value, fs);
  size_t chosen = 0;
  if (value < 0 && usable(1)) chosen = 1;
  if (value == 0 && usable(2)) chosen = 2;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string_view section = sections[chosen];
    const Picture pic = ScanPicture(section);
    Decimal d;
    if (pic.scientific) {
      d = DoubleToDecimal(value, std::clamp(pic.digit_count, 1, 18), kAnyDecimals);
    } else {
      // Rounds to 15 significant digits and to as many decimals as the picture has placeholders
      // after the point.
      d = DoubleToDecimal(value, 15, pic.digit_count - pic.decimal_index);
    }
    // A value that only becomes zero by rounding moves to the zero section: 0.01 with
    // "0.0;-0.0;zero" gives "zero". That section is then scanned afresh, since its placeholders
    // differ.
    if (d.digits.empty() && chosen != 2 && usable(2)) {
      chosen = 2;
      continue;
    }
    // From 1E18 upwards the number is written as general text and the picture's own text is
    // dropped.
    if (!pic.scientific && d.exponent > 18) return FloatToStrF(value, ffGeneral, 15, 0, fs);
    // The second section replaces the automatic minus sign, so -5 with "0;(0)" gives "(5)".
    return ApplyPicture(section, pic, d, chosen == 0, fs);
  }
  return ApplyPicture(sections[2], ScanPicture(sections[2]), Decimal{}, false, fs);
}

// Accepts spaces around the number, a sign, digits with the settings' decimal separator, and an
// exponent. The number is rebuilt in normal with a '.', whatever the separator is.
bool TextToFloat(std::string_view text, double* value, const TFormatSettings& fs) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string normal;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // A plus sign is dropped because std::from_chars does not accept one.
    if (text[i] == '-') normal += '-';
    ++i;
  }
  int digit_count = 0;
  int leading_exponent = 0;  // decimal exponent of the first significant digit, roughly
  bool seen_nonzero = false;
  int integer_digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    normal += text[i];
    if (text[i] != '0') seen_nonzero = true;
    // Leading zeros are not counted, so this gives the size of the number should it turn out to be
    // out of range.
    if (seen_nonzero) ++integer_digits;
    ++digit_count;
    ++i;
  }
  const std::string& sep = fs.decimal_separator;
  int zeros_after_point = 0;
  // An empty separator would match everywhere, so it means that no fraction is accepted.
  if (!sep.empty() && text.substr(i, sep.size()) == sep) {
    i += sep.size();
    normal += '.';
    while (i < text.size() && IsDigit(text[i])) {
      if (!seen_nonzero && text[i] == '0') ++zeros_after_point;
      if (text[i] != '0') seen_nonzero = true;
      normal += text[i];
      ++digit_count;
      ++i;
    }
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, "." alone does not.
  if (digit_count == 0) return false;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i])) {
      // Growth stops once the value reaches 100000, so a long run of digits cannot overflow while
      // the exponent stays far outside a double's range.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start) return false;
    if (negative) exponent = -exponent;
    normal += 'e';
    normal += std::to_string(exponent);
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return false;
  double parsed = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
  // The same error covers numbers too large and too small, so the magnitude is estimated to tell
  // them apart. "1E400" gives 1 + 400 and is refused; "0.001E-400" gives -400 - 2 and becomes
  // zero, keeping its sign.
  if (ec == std::errc::result_out_of_range) {
    leading_exponent = static_cast<int>(integer_digits > 0 ? integer_digits + exponent
                                                           : exponent - zeros_after_point);
    if (leading_exponent > 0) return false;  // overflow
    parsed = normal[0] == '-' ? -0.0 : 0.0;  // underflow
  } else if (ec != std::errc() || end != normal.data() + normal.size()) {
    return false;
  }
  *value = parsed;
  return true;
}

bool TryStrToFloat(std::string_view text, double* value, const TFormatSettings& fs) {
  return TextToFloat(text, value, fs);
}

// An overflowing number throws just like malformed text; one too small for a double comes back as
// zero.
double StrToFloat(std::string_view text, const TFormatSettings& fs) {
  double value = 0;
  if (!TextToFloat(text, &value, fs)) throw EConvertError(Format(kSInvalidFloat, {text}));
  return value;
}

double StrToFloatDef(std::string_view text, double fallback, const TFormatSettings& fs) {
  double value = 0;
  return TextToFloat(text, &value, fs) ? value : fallback;
}

bool TryStrToCurr(std::string_view text, TCurrency* value, const TFormatSettings& fs) {
  double parsed = 0;
  if (!TextToFloat(text, &parsed, fs)) return false;
  // A currency amount is a 64-bit count of ten-thousandths, which ends near 922337203685477.58;
  // the bound keeps the scaled value inside it.
  if (!(std::fabs(parsed) < 922337203685477.0)) return false;
  *value = TCurrency::FromDouble(parsed);
  return true;
}

TCurrency StrToCurr(std::string_view text, const TFormatSettings& fs) {
  TCurrency value;
  if (!TryStrToCurr(text, &value, fs)) throw EConvertError(Format(kSInvalidFloat, {text}));
  return value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

// Prints the two's complement bits, so -1 gives sixteen F's. The loop runs at least once, which
// makes zero "0", and digits is only a minimum width.
std::string IntToHex(int64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  uint64_t v = static_cast<uint64_t>(value);
  std::string out;
  do {
    out.insert(out.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v != 0);
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

std::string IntToHex(int32_t value, int digits) {
  // Going through uint32_t first keeps the sign from spreading into the upper half: -1 gives
  // "FFFFFFFF", eight digits.
  return IntToHex(static_cast<int64_t>(static_cast<uint32_t>(value)), digits);
}

bool TryStrToInt(std::string_view text, int32_t* value) {
  int64_t v = 0;
  // Parsing with 32 bits has already checked the range, so the narrowing below loses nothing.
  if (!ParseInteger(text, 32, &v)) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t* value) { return ParseInteger(text, 64, value); }

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, &value)) throw EConvertError(Format(kSInvalidInteger, {text}));
  return value;
}

int64_t StrToInt64(std::string_view text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, &value)) throw EConvertError(Format(kSInvalidInteger, {text}));
  return value;
}

// The fallback also stands in for numbers that are well formed but out of range, such as
// "2147483648".
int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  int32_t value = 0;
  return TryStrToInt(text, &value) ? value : fallback;
}

int64_t StrToInt64Def(std::string_view text, int64_t fallback) {
  int64_t value = 0;
  return TryStrToInt64(text, &value) ? value : fallback;
}

}  // namespace platform::forms
