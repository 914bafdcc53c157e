/*
 * Converts and raises plain numbers and draws curves through sampled points, keeping no state
 * between calls. The cubic spline takes two steps: Spline or SplineWithEndSlopes solves for the
 * second derivatives once, and Splint then evaluates the curve at each x from the same samples and
 * that result. The polynomial and rational interpolations rebuild their tableau for every x
 * instead, and report their last correction beside the value.
 */
#include "desktop/instruments/math_routines.h"

#include <cmath>

#include "platform/forms/arith.h"
#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

using platform::forms::EInvalidOp;
using platform::forms::Exception;

constexpr char kSplineError[] = "Spline Error - at least two points needed";
constexpr char kSplintError[] = "Splint Error - xa's must be distinct";
constexpr char kPolynomialError[] = "Polynomial Interpolation Error - Pause in Routine Data";
constexpr char kRationalError[] = "Rational Interpolation Error - Pause in Routine Data";

// The arrays hold elements 1..n.
bool Holds(const TDoubleArray& a, int n) { return a.size() >= static_cast<size_t>(n) + 1; }

}  // namespace

double DegToRad(double degrees) { return degrees * 0.017453292519943295769; }

long double Log10(long double x) {
  // Written as a negated comparison so that NaN is refused along with zero and negatives.
  if (!(x > 0)) throw EInvalidOp("Invalid floating point operation");
  return std::log2(x) * 0.301029995663981195213738894724493027L;
}

int TruncLog10(double x) {
  // Narrowing to double first rounds off an error in the last bits where long double is wider, so
  // 1000 gives 3 and not 2. An x of 0.05 has logarithm -1.30 and gives -1.
  return static_cast<int>(platform::forms::Trunc(static_cast<double>(Log10(x))));
}

long double Power(long double base, long double exponent) {
  // The result goes through the logarithm, so a base of -2 is refused even for the exponent 2, and
  // so is a base of 0.
  if (!(base > 0)) throw EInvalidOp("Invalid floating point operation");
  return std::exp(exponent * std::log(base));
}

void Spline(const TDoubleArray& xa, const TDoubleArray& ya, int n, double& yp1, double& ypn,
            TDoubleArray& y2a) {
  // The test on n must come first: Holds casts n to an unsigned size, and -1 would wrap to a
  // required size of 0.
  if (n < 2 || !Holds(xa, n) || !Holds(ya, n)) throw Exception(kSplineError);
  yp1 = (ya[2] - ya[1]) / (xa[2] - xa[1]);
  ypn = (ya[n] - ya[n - 1]) / (xa[n] - xa[n - 1]);
  SplineWithEndSlopes(xa, ya, n, yp1, ypn, y2a);
}

void SplineWithEndSlopes(const TDoubleArray& xa, const TDoubleArray& ya, int n, double yp1,
                         double ypn, TDoubleArray& y2a) {
  if (n < 2 || !Holds(xa, n) || !Holds(ya, n)) throw Exception(kSplineError);
  // This wipes y2a before the samples are read, so it must not be the same array as xa or ya.
  y2a.assign(static_cast<size_t>(n) + 1, 0.0);
  TDoubleArray u(static_cast<size_t>(n) + 1, 0.0);
  if (yp1 > 0.99e30) {
    y2a[1] = 0;
    u[1] = 0;
  } else {
    // Back substitution later reads this as y2a[1] = -0.5 * y2a[2] + u[1], the equation that fixes
    // the slope at the first point.
    y2a[1] = -0.5;
    u[1] = (3.0 / (xa[2] - xa[1])) * ((ya[2] - ya[1]) / (xa[2] - xa[1]) - yp1);
  }
  // Forward elimination: until the last loop y2a holds coefficients, not second derivatives, and u
  // holds the right-hand sides. With strictly ascending abscissas sig lies between 0 and 1 and p
  // stays above 1. Even spacing after a natural start gives sig 0.5, p 2 and y2a[2] = -0.25.
  for (int i = 2; i <= n - 1; ++i) {
    const double sig = (xa[i] - xa[i - 1]) / (xa[i + 1] - xa[i - 1]);
    const double p = sig * y2a[i - 1] + 2.0;
    y2a[i] = (sig - 1.0) / p;
    u[i] = (ya[i + 1] - ya[i]) / (xa[i + 1] - xa[i]) - (ya[i] - ya[i - 1]) / (xa[i] - xa[i - 1]);
    u[i] = (6.0 * u[i] / (xa[i + 1] - xa[i - 1]) - sig * u[i - 1]) / p;
  }
  double qn = 0;
  double un = 0;
  if (ypn <= 0.99e30) {
    qn = 0.5;
    un = (3.0 / (xa[n] - xa[n - 1])) * (ypn - (ya[n] - ya[n - 1]) / (xa[n] - xa[n - 1]));
  }
  y2a[n] = (un - qn * u[n - 1]) / (qn * y2a[n - 1] + 1.0);
  // Runs downward because each entry needs the finished value of the one after it.
  for (int k = n - 1; k >= 1; --k) y2a[k] = y2a[k] * y2a[k + 1] + u[k];
}

double Splint(const TDoubleArray& xa, const TDoubleArray& ya, const TDoubleArray& y2a, int n,
              double x) {
  if (n < 2 || !Holds(xa, n) || !Holds(ya, n) || !Holds(y2a, n)) throw Exception(kSplintError);
  int klo = 1;
  int khi = n;
  // Bisection keeps klo below khi; an x outside the samples ends in the first or last segment and
  // is extrapolated. With abscissas 1, 2, 4, 7 and x = 5.5, klo moves to 2, then 3, and khi stays
  // 4.
  while (khi - klo > 1) {
    const int k = (khi + klo) / 2;
    if (xa[k] > x) {
      khi = k;
    } else {
      klo = k;
    }
  }
  const double h = xa[khi] - xa[klo];
  if (h == 0) throw Exception(kSplintError);
  const double a = (xa[khi] - x) / h;
  const double b = (x - xa[klo]) / h;
  // The cubic terms vanish where a or b is 1, so the curve meets every sample.
  return a * ya[klo] + b * ya[khi] +
         ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * (h * h) / 6.0;
}

void PolynomialInterpolate(const TDoubleArray& xa, const TDoubleArray& ya, int n, double x,
                           double& y, double& dy) {
  if (n < 1 || !Holds(xa, n) || !Holds(ya, n)) throw Exception(kPolynomialError);
  TDoubleArray c(static_cast<size_t>(n) + 1);
  TDoubleArray d(static_cast<size_t>(n) + 1);
  int ns = 1;
  double dif = std::fabs(x - xa[1]);
  for (int i = 1; i <= n; ++i) {
    const double dift = std::fabs(x - xa[i]);
    if (dift < dif) {
      ns = i;
      dif = dift;
    }
    c[i] = ya[i];
    d[i] = ya[i];
  }
  y = ya[ns--];
  dy = 0;
  for (int m = 1; m < n; ++m) {
    for (int i = 1; i <= n - m; ++i) {
      const double ho = xa[i] - x;
      const double hp = xa[i + m] - x;
      const double w = c[i + 1] - d[i];
      double den = ho - hp;
      // The difference is xa[i] - xa[i + m], so over the whole tableau each pair of abscissas is
      // compared once.
      if (den == 0) throw Exception(kPolynomialError);
      den = w / den;
      d[i] = hp * den;
      c[i] = ho * den;
    }
    // Follow the path nearest the centre of the tableau.
    dy = (2 * ns < n - m) ? c[ns + 1] : d[ns--];
    // For points (1, 1) and (2, 2) at x = 1.25, y starts at 1 and the only correction is 0.25.
    y += dy;
  }
}

void RationalInterpolate(const TDoubleArray& xa, const TDoubleArray& ya, int n, double x, double& y,
                         double& dy) {
  constexpr double kTiny = 1e-25;  // keeps a 0/0 in the tableau from stopping it
  if (n < 1 || !Holds(xa, n) || !Holds(ya, n)) throw Exception(kRationalError);
  TDoubleArray c(static_cast<size_t>(n) + 1);
  TDoubleArray d(static_cast<size_t>(n) + 1);
  int ns = 1;
  double hh = std::fabs(x - xa[1]);
  for (int i = 1; i <= n; ++i) {
    const double h = std::fabs(x - xa[i]);
    // Returning here also keeps the divisor h in the tableau below from being zero.
    if (h == 0) {
      y = ya[i];
      dy = 0;
      return;
    }
    if (h < hh) {
      ns = i;
      hh = h;
    }
    c[i] = ya[i];
    d[i] = ya[i] + kTiny;
  }
  y = ya[ns--];
  dy = 0;
  for (int m = 1; m < n; ++m) {
    for (int i = 1; i <= n - m; ++i) {
      const double w = c[i + 1] - d[i];
      const double h = xa[i + m] - x;
      const double t = (xa[i] - x) * d[i] / h;
      double dd = t - c[i + 1];
      // Points (1, 1) and (2, 2) at x = 3 give t = 2 and c[2] = 2, so dd is 0 there.
      if (dd == 0) throw Exception(kRationalError);
      dd = w / dd;
      d[i] = c[i + 1] * dd;
      c[i] = t * dd;
    }
    dy = (2 * ns < n - m) ? c[ns + 1] : d[ns--];
    y += dy;
  }
}

}  // namespace brindle
