// Rounding routines of the framework's runtime. They differ on purpose, and the libraries
// depend on each: `Round` rounds ties to even, `Trunc` and integer division round toward
// zero, and `MulDiv` rounds halves away from zero.
#pragma once

#include <cstdint>

namespace platform::forms {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Throws EInvalidOp for
// NaN, infinities and values outside the 64-bit range.
int64_t Round(double value);

// The integer part, rounded toward zero. Throws EInvalidOp like Round.
int64_t Trunc(double value);
// As Trunc; false instead of the error.
bool TryTrunc(double value, int64_t* out);

// The fractional part with the sign of value (Frac(-1.25) = -0.25).
double Frac(double value);

// The integer part as a float (Int(-1.75) = -1.0).
double Int(double value);

// a * b / c computed in 64 bits and rounded half away from zero; -1 when c is 0 or the
// result does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// A currency amount in ten-thousandths of the unit, as the runtime holds it.
struct TCurrency {
  int64_t value = 0;  // 1.0 is 10000

  // The nearest amount to a float (ties to even).
  static TCurrency FromDouble(double amount);
  double ToDouble() const { return static_cast<double>(value) / 10000.0; }
  friend bool operator==(TCurrency a, TCurrency b) { return a.value == b.value; }
};

}  // namespace platform::forms
