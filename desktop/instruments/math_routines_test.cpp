/*
 * Holds the numeric routines against independent answers. Random samples are compared with GSL's
 * natural spline and polynomial, hand-made data with known slopes and values, and the logarithm
 * and power with the C library's long double functions. A table of degenerate calls checks the
 * exact exception messages. The random generators have fixed seeds, so every run draws from the
 * same generator sequence.
 */
#include "desktop/instruments/math_routines.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

// n ascending distinct abscissas in [0, 10] and ordinates in [-1, 1], 1-based.
void RandomSamples(std::mt19937& rng, int n, TDoubleArray& xa, TDoubleArray& ya) {
  std::uniform_real_distribution<double> x_dist(0.0, 10.0), y_dist(-1.0, 1.0);
  // Element 0 is a placeholder, so the drawn samples start at index 1.
  xa.assign(1, 0.0);
  ya.assign(1, 0.0);
  for (int i = 0; i < n; ++i) {
    xa.push_back(x_dist(rng));
    ya.push_back(y_dist(rng));
  }
  // Only the abscissas are sorted; the ordinates are independent random numbers, so pairing them
  // anew does no harm.
  std::sort(xa.begin() + 1, xa.end());
}

// Evaluates GSL's interpolation of the given type on the same samples.
double Gsl(const gsl_interp_type* type, const TDoubleArray& xa, const TDoubleArray& ya, int n,
           double x) {
  gsl_interp* interp = gsl_interp_alloc(type, static_cast<size_t>(n));
  // GSL counts from 0, so it is handed the arrays from element 1 on.
  gsl_interp_init(interp, xa.data() + 1, ya.data() + 1, static_cast<size_t>(n));
  double y = 0;
  gsl_interp_eval_e(interp, xa.data() + 1, ya.data() + 1, x, nullptr, &y);
  gsl_interp_free(interp);
  return y;
}

void ExpectClose(double ours, double reference) {
  // The tolerance is absolute up to a reference of 1 and relative above it: a reference of 50
  // allows a difference of 5e-11.
  EXPECT_LE(std::fabs(ours - reference), 1e-12 * std::max(1.0, std::fabs(reference)))
      << ours << " vs " << reference;
}

TEST(MathRoutinesTest, NaturalSplineAndPolynomialMatchGsl) {
  // GSL's default handler aborts the program on an error, which would end the whole test run.
  gsl_set_error_handler_off();
  std::mt19937 rng(42);
  for (int n : {3, 5, 8, 12}) {
    SCOPED_TRACE(n);
    for (int trial = 0; trial < 20; ++trial) {
      TDoubleArray xa, ya, y2a;
      RandomSamples(rng, n, xa, ya);
      // Samples crowded into less than one unit are skipped, since dividing by small gaps
      // magnifies rounding.
      if (xa[n] - xa[1] < 1.0) continue;
      // Both slopes exceed 0.99e30, so both ends become natural, the end condition that GSL's
      // cspline uses.
      SplineWithEndSlopes(xa, ya, n, 1e30, 1e30, y2a);
      std::uniform_real_distribution<double> at(xa[1], xa[n]);
      for (int k = 0; k < 10; ++k) {
        const double x = at(rng);
        ExpectClose(Splint(xa, ya, y2a, n, x), Gsl(gsl_interp_cspline, xa, ya, n, x));
        if (n > 8) continue;  // beyond that the two orders of evaluation part in the 1e-11s
        double y = 0, dy = 0;
        PolynomialInterpolate(xa, ya, n, x, y, dy);
        ExpectClose(y, Gsl(gsl_interp_polynomial, xa, ya, n, x));
      }
    }
  }
}

// Spline prescribes the end segments' slopes: a line stays a line, and the spline leaves
// both ends along their segments.
TEST(MathRoutinesTest, SplineTakesTheEndSegmentsSlopes) {
  TDoubleArray xa{0, 1, 2, 4, 7}, ya{0, 3, 5, 9, 15}, y2a;  // y = 2x + 1
  // The starting slopes are deliberately wrong; the checks below pass only if Spline overwrites
  // them.
  double yp1 = 123, ypn = -5;
  Spline(xa, ya, 4, yp1, ypn, y2a);
  EXPECT_EQ(yp1, 2.0);
  EXPECT_EQ(ypn, 2.0);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(y2a[i], 0.0, 1e-15);
  // The point 5.5 lies midway between 4 and 7, where the line gives 2 * 5.5 + 1 = 12.
  EXPECT_NEAR(Splint(xa, ya, y2a, 4, 5.5), 12.0, 1e-12);

  TDoubleArray xb{0, 0, 1, 3, 4}, yb{0, 1, -2, 0.5, 4};
  Spline(xb, yb, 4, yp1, ypn, y2a);
  // The first segment falls from 1 to -2 over a width of 1; the last rises from 0.5 to 4 over a
  // width of 1.
  EXPECT_DOUBLE_EQ(yp1, -3.0);
  EXPECT_DOUBLE_EQ(ypn, 3.5);
  // The derivative at an end of a segment: slope − (2·y2[near] + y2[far])·h/6.
  EXPECT_NEAR(2 * y2a[1] + y2a[2], 0.0, 1e-12);
  EXPECT_NEAR(2 * y2a[4] + y2a[3], 0.0, 1e-12);
}

TEST(MathRoutinesTest, RationalIsExactOnRationalDataAndAtSamples) {
  // Degree two over degree two, no real pole: five points determine it.
  const auto f = [](double x) { return (1 + 2 * x + x * x) / (2 + 0.5 * x + x * x); };
  TDoubleArray xa{0, -2, -0.5, 1, 2.5, 4}, ya(6);
  for (int i = 1; i <= 5; ++i) ya[i] = f(xa[i]);
  // The last point, 6.0, lies beyond the final sample at 4 and so tests extrapolation.
  for (double x : {-1.7, 0.0, 0.3, 3.9, 6.0}) {
    double y = 0, dy = 0;
    RationalInterpolate(xa, ya, 5, x, y, dy);
    EXPECT_NEAR(y, f(x), 1e-12) << x;
  }
  // dy starts at 1 so that the check for 0 shows it was really written. The abscissa 1.0 is xa[3].
  double y = 0, dy = 1;
  RationalInterpolate(xa, ya, 5, 1.0, y, dy);
  EXPECT_EQ(y, ya[3]);
  EXPECT_EQ(dy, 0.0);
}

TEST(MathRoutinesTest, DegenerateInputRaisesTheRoutinesMessage) {
  const std::string kSplint = "Splint Error - xa's must be distinct";
  const std::string kSpline = "Spline Error - at least two points needed";
  const std::string kPoly = "Polynomial Interpolation Error - Pause in Routine Data";
  const std::string kRational = "Rational Interpolation Error - Pause in Routine Data";
  // The calls in the table capture these by reference as outputs; their values are not checked.
  double y = 0, dy = 0, p1 = 0, pn = 0;
  TDoubleArray y2a;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  const Case kCases[] = {
      {"splint equal abscissas",
       [&] {
         // Bisection for 0.5 ends on elements 1 and 2, both at abscissa 1, so the interval has
         // width 0.
         Splint({0, 1, 1, 2}, {0, 1, 2, 3}, {0, 0, 0, 0}, 3, 0.5);
       },
       kSplint},
      {"splint one point",
       [&] {
         Splint({0, 1}, {0, 1}, {0, 0}, 1, 1);
       },
       kSplint},
      {"splint short arrays",
       [&] {
         // Two points need arrays of three elements, and the second derivatives have only one.
         Splint({0, 1, 2}, {0, 1, 2}, {0}, 2, 1.5);
       },
       kSplint},
      {"spline one point",
       [&] {
         Spline({0, 1}, {0, 1}, 1, p1, pn, y2a);
       },
       kSpline},
      {"spline short arrays",
       [&] {
         Spline({0, 1, 2}, {0, 1}, 2, p1, pn, y2a);
       },
       kSpline},
      {"polynomial equal abscissas",
       [&] {
         PolynomialInterpolate({0, 1, 1}, {0, 1, 2}, 2, 0.5, y, dy);
       },
       kPoly},
      {"polynomial no points", [&] { PolynomialInterpolate({0}, {0}, 0, 0.5, y, dy); }, kPoly},
      {"rational pole",
       [&] {
         RationalInterpolate({0, 1, 2}, {0, 1, 2}, 2, 3, y, dy);
       },
       kRational},
      {"rational no points", [&] { RationalInterpolate({0}, {0}, 0, 0.5, y, dy); }, kRational},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const platform::forms::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_THROW(Log10(0), platform::forms::EInvalidOp);
  EXPECT_THROW(Power(-2, 2), platform::forms::EInvalidOp);
}

TEST(MathRoutinesTest, LogAndPowerWithinAFewUlps) {
  const auto ulps = [](long double a, long double b) {
    // One ulp is the gap from the reference's magnitude to the next larger long double.
    const long double ulp = std::nextafter(std::fabs(b), INFINITY) - std::fabs(b);
    return std::fabs(a - b) / ulp;
  };
  EXPECT_LE(ulps(Log10(1000.0L), 3.0L), 2);
  EXPECT_LE(ulps(Power(10.0L, -1.0L), 0.1L), 4);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> exponent(-30, 30), mantissa(1, 10);
  for (int i = 0; i < 1000; ++i) {
    const long double x = mantissa(rng) * std::pow(10.0, exponent(rng));
    if (std::fabs(x - 1) < 0.5) continue;  // log near 1 is relative to a tiny result
    EXPECT_LE(ulps(Log10(x), log10l(x)), 4) << static_cast<double>(x);
    // Dividing by 3 keeps the exponent between -10 and 10.
    const long double e = exponent(rng) / 3;
    // The power is an exponential, which turns an absolute error in its argument into a relative
    // error in the result, so the allowance grows with that argument. For x = 1e10 and e = 10 the
    // argument is about 230 and the allowance about 464 ulps.
    EXPECT_LE(ulps(Power(x, e), powl(x, e)), 4 + std::fabs(e * logl(x)) * 2)
        << static_cast<double>(x) << "^" << static_cast<double>(e);
  }
  EXPECT_DOUBLE_EQ(DegToRad(180), M_PI);
}

}  // namespace
}  // namespace brindle
