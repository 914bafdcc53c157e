#include "platform/forms/arith.h"

#include <cmath>

#include "platform/forms/exceptions.h"

namespace platform::forms {
namespace {

// 2^63 as a double: the first value past the 64-bit range.
constexpr double kTwoPow63 = 9223372036854775808.0;

// An integral double to int64; NaN and values outside [-2^63, 2^63) are invalid.
bool FitsInt64(double integral) { return integral >= -kTwoPow63 && integral < kTwoPow63; }
int64_t ToInt64(double integral) {
  if (!FitsInt64(integral)) throw EInvalidOp("Invalid floating point operation");
  return static_cast<int64_t>(integral);
}

}  // namespace

int64_t Round(double value) {
  // Spelled out rather than left to the floating-point environment's rounding mode.
  double r = std::floor(value);
  const double diff = value - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return ToInt64(r);
}

int64_t Trunc(double value) { return ToInt64(std::trunc(value)); }

bool TryTrunc(double value, int64_t* out) {
  const double integral = std::trunc(value);
  if (!FitsInt64(integral)) return false;
  *out = static_cast<int64_t>(integral);
  return true;
}

double Frac(double value) { return value - std::trunc(value); }

double Int(double value) { return std::trunc(value); }

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const uint64_t num = product < 0 ? 0 - static_cast<uint64_t>(product) : product;
  const uint64_t den = c < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(c)) : c;
  uint64_t q = num / den;
  if ((num % den) * 2 >= den) ++q;  // halves away from zero
  if (negative) {
    if (q > 0x80000000ull) return -1;
    return static_cast<int32_t>(-static_cast<int64_t>(q));
  }
  if (q > 0x7FFFFFFFull) return -1;
  return static_cast<int32_t>(q);
}

TCurrency TCurrency::FromDouble(double amount) { return TCurrency{Round(amount * 10000.0)}; }

}  // namespace platform::forms
