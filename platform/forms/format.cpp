/*
 * Builds text by copying the format string and replacing its specifiers with converted arguments.
 * Format parses a specifier from left to right, taking arguments through one running index that
 * "*" values, explicit indexes and the converted value all share, so the order of parsing decides
 * which argument goes where. The type letter then selects a conversion that first checks the
 * argument's kind, and the result is padded to the width. Errors leave through exceptions, so no
 * partial text is returned.
 */
#include "platform/forms/format.h"

#include <algorithm>
#include <vector>

#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"

namespace platform::forms {

// Copying string_ alone would leave the new object viewing the character inside the old one, which
// dangles once that is gone. Comparing the data pointer with &other.char_ tells this case from a
// view of outside text.
FormatArg::FormatArg(const FormatArg& other)
    : kind_(other.kind_),
      integer_(other.integer_),
      unsigned_(other.unsigned_),
      float_(other.float_),
      currency_(other.currency_),
      string_(other.string_),
      pointer_(other.pointer_),
      char_(other.char_) {
  // A character argument refers to its own storage.
  if (kind_ == kString && other.string_.data() == &other.char_)
    string_ = std::string_view(&char_, 1);
}

namespace {

[[noreturn]] void Invalid(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

[[noreturn]] void Missing(std::string_view format) {
  throw EConvertError("No argument for format '" + std::string(format) + "'");
}

// Callers add the sign afterwards, so the digits alone are counted: -7 with precision 3 becomes
// "-007". A precision of -1 (none given) or 0 changes nothing.
std::string WithMinimumDigits(std::string digits, int precision) {
  if (precision > 0 && static_cast<int>(digits.size()) < precision) {
    digits.insert(0, precision - digits.size(), '0');
  }
  return digits;
}

// The argument's original width is not kept, so -1 gives 4294967295 even when it was passed as a
// 64-bit integer. Values below INT32_MIN wrap to 64 bits instead.
uint64_t UnsignedOf(const FormatArg& arg) {
  if (arg.kind() == FormatArg::kUnsigned) return arg.unsigned_value();
  const int64_t v = arg.integer();
  // Negative values of 32-bit arguments print as their unsigned 32-bit form.
  if (v < 0 && v >= INT32_MIN) return static_cast<uint32_t>(static_cast<int32_t>(v));
  return static_cast<uint64_t>(v);
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args_list,
                   const TFormatSettings& fs) {
  const std::vector<const FormatArg*> args = [&] {
    std::vector<const FormatArg*> v;
    for (const FormatArg& a : args_list) v.push_back(&a);
    return v;
  }();
  std::string out;
  size_t next_arg = 0;
  const auto take = [&]() -> const FormatArg& {
    if (next_arg >= args.size()) Missing(format);
    return *args[next_arg++];
  };
  const auto take_number = [&]() -> int {
    const FormatArg& a = take();
    if (a.kind() != FormatArg::kInteger) Invalid(format);
    // Clamped before the cast, as a 64-bit value might not fit an int.
    return static_cast<int>(std::clamp<int64_t>(a.integer(), -1000000, 1000000));
  };

  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= format.size()) Invalid(format);
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type
    const auto read_number = [&](int* value) -> bool {
      if (i < format.size() && format[i] == '*') {
        ++i;
        *value = take_number();
        return true;
      }
      const size_t start = i;
      int v = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Further digits are consumed but no longer added, so v stops at 999999 at most and cannot
        // overflow.
        if (v < 100000) v = v * 10 + (format[i] - '0');
        ++i;
      }
      if (i == start) return false;
      *value = v;
      return true;
    };
    int number = 0;
    // This first number may be an index or the width; only a following ':' tells which. In
    // "%1:-8s" it is the index 1, then the minus is read, then the width 8.
    bool have_number = read_number(&number);
    if (have_number && i < format.size() && format[i] == ':') {
      // The index also moves the running position: after "%1:s" a plain "%s" takes argument 2. A
      // negative "*" index becomes 0.
      next_arg = static_cast<size_t>(std::max(number, 0));
      ++i;
      have_number = false;
    }
    bool left = false;
    if (!have_number && i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    if (have_number) {
      width = number;
    } else {
      read_number(&width);
    }
    // -1 means no precision. A "." without a number leaves it so, and a negative "*" value has the
    // same effect.
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      int p = 0;
      if (read_number(&p)) precision = p;
    }
    if (i >= format.size()) Invalid(format);
    const char type =
        static_cast<char>(format[i] >= 'A' && format[i] <= 'Z' ? format[i] + 32 : format[i]);
    ++i;
    // Taken after the "*" values, so the arguments come in the order width, precision, value.
    const FormatArg& arg = take();
    std::string text;
    const bool is_int = arg.kind() == FormatArg::kInteger || arg.kind() == FormatArg::kUnsigned;
    const bool is_float = arg.kind() == FormatArg::kFloat || arg.kind() == FormatArg::kCurrency;
    const auto float_text = [&](TFloatFormat ff, int prec, int digits) {
      if (arg.kind() == FormatArg::kCurrency) return CurrToStrF(arg.currency(), ff, digits, fs);
      return FloatToStrF(arg.floating(), ff, prec, digits, fs);
    };
    switch (type) {
      case 'd': {
        if (!is_int) Invalid(format);
        if (arg.kind() == FormatArg::kUnsigned) {
          text = WithMinimumDigits(std::to_string(arg.unsigned_value()), precision);
        } else {
          const int64_t v = arg.integer();
          // Negating as unsigned also works for the smallest 64-bit value, whose magnitude does
          // not fit int64_t.
          const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : v;
          text = WithMinimumDigits(std::to_string(magnitude), precision);
          if (v < 0) text.insert(text.begin(), '-');
        }
        break;
      }
      case 'u':
        if (!is_int) Invalid(format);
        text = WithMinimumDigits(std::to_string(UnsignedOf(arg)), precision);
        break;
      case 'x':
        if (!is_int) Invalid(format);
        text = IntToHex(static_cast<int64_t>(UnsignedOf(arg)), std::max(precision, 0));
        break;
      case 'e':
        if (!is_float) Invalid(format);
        text = float_text(ffExponent, precision < 0 ? 15 : std::min(precision, 18), 3);
        break;
      case 'f':
        if (!is_float) Invalid(format);
        text = float_text(ffFixed, 18, precision < 0 ? 2 : std::min(precision, 18));
        break;
      case 'g':
        if (!is_float) Invalid(format);
        text = float_text(ffGeneral, precision < 0 ? 15 : std::min(precision, 18), 3);
        break;
      case 'n':
        if (!is_float) Invalid(format);
        text = float_text(ffNumber, 18, precision < 0 ? 2 : std::min(precision, 18));
        break;
      case 'm':
        if (!is_float) Invalid(format);
        text = float_text(ffCurrency, 18,
                          precision < 0 ? fs.currency_decimals : std::min(precision, 18));
        break;
      case 's':
        if (arg.kind() != FormatArg::kString) Invalid(format);
        text = std::string(arg.string());
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
        break;
      case 'p':
        if (arg.kind() != FormatArg::kPointer) Invalid(format);
        text = IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(arg.pointer())),
                        static_cast<int>(sizeof(void*) * 2));
        break;
      default:
        Invalid(format);
    }
    // The width counts bytes and only ever adds blanks. A negative "*" width never exceeds the
    // size, so it adds none.
    if (static_cast<int>(text.size()) < width) {
      const std::string pad(width - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

}  // namespace platform::forms
