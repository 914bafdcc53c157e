// The runtime's Format: printf-like text from a format string and a list of arguments,
// with the runtime's own conversions rather than the C library's.
//
// A specifier is "%" [index ":"] ["-"] [width] ["." precision] type, where index, width and
// precision may be "*" (taken from the next argument); "%%" is a percent sign. Types:
//   d  decimal integer; the precision is the minimum number of digits ("%.3d" -> "007")
//   u  unsigned decimal integer (a negative 32-bit value as its unsigned 32-bit form)
//   x  upper-case hexadecimal integer, minimum digits as for d
//   e  scientific: FloatToStrF(ffExponent), precision significant digits (default 15),
//      three exponent digits ("1.50000000000000E+003")
//   f  fixed: FloatToStrF(ffFixed, 18, precision), default precision 2
//   g  general: FloatToStrF(ffGeneral), precision significant digits (default 15), at
//      least three exponent digits when scientific
//   n  like f with thousand separators
//   m  currency: FloatToStrF(ffCurrency, 18, precision), default the settings' decimals
//   s  string; the precision is the maximum number of bytes
//   p  pointer as upper-case hexadecimal, two digits per byte
// The width pads with blanks on the left, or on the right after "-". A "0" before the
// width is part of the width, not a fill character: "%03d" is "%3d". A missing argument
// or one of the wrong kind throws EConvertError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/forms/arith.h"
#include "platform/forms/format_settings.h"

namespace platform::forms {

// One argument of Format; built implicitly from integers, floats, currency amounts,
// strings and pointers. It refers to string arguments without copying them.
class FormatArg {
 public:
  enum Kind { kInteger, kUnsigned, kFloat, kCurrency, kString, kPointer };

  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>,
                                      int> = 0>
  FormatArg(T v) {  // NOLINT: implicit by design
    if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
      kind_ = kUnsigned;
      unsigned_ = v;
    } else {
      kind_ = kInteger;
      integer_ = static_cast<int64_t>(v);
    }
  }
  FormatArg(char c) : kind_(kString), string_(&char_, 1), char_(c) {}  // NOLINT
  FormatArg(double v) : kind_(kFloat), float_(v) {}                    // NOLINT
  FormatArg(float v) : kind_(kFloat), float_(v) {}                     // NOLINT
  FormatArg(TCurrency v) : kind_(kCurrency), currency_(v) {}           // NOLINT
  FormatArg(std::string_view s) : kind_(kString), string_(s) {}        // NOLINT
  FormatArg(const std::string& s) : kind_(kString), string_(s) {}      // NOLINT
  FormatArg(const char* s) : kind_(kString), string_(s) {}             // NOLINT
  FormatArg(const void* p) : kind_(kPointer), pointer_(p) {}           // NOLINT

  FormatArg(const FormatArg& other);
  FormatArg& operator=(const FormatArg&) = delete;

  Kind kind() const { return kind_; }
  int64_t integer() const { return integer_; }
  uint64_t unsigned_value() const { return unsigned_; }
  double floating() const { return float_; }
  TCurrency currency() const { return currency_; }
  std::string_view string() const { return string_; }
  const void* pointer() const { return pointer_; }

 private:
  Kind kind_ = kInteger;
  int64_t integer_ = 0;
  uint64_t unsigned_ = 0;
  double float_ = 0;
  TCurrency currency_;
  std::string_view string_;
  const void* pointer_ = nullptr;
  char char_ = 0;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace platform::forms
