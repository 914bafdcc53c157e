// Numeric routines of the instrument and plot libraries: degrees to radians, base-10
// logarithm and power on extended precision (long double here), and the three
// interpolations a plot channel draws smooth traces with: cubic spline, polynomial
// (Neville) and diagonal rational (Bulirsch-Stoer).
//
// Sample arrays are indexed 1 to N; element 0 is not used. The interpolations throw
// platform::forms::Exception with fixed English messages on degenerate input, and also
// when N is too small or an array is shorter than N + 1, instead of reading past it.
#pragma once

#include <vector>

namespace brindle {

using TDoubleArray = std::vector<double>;  // [0] unused

// Degrees × π/180.
double DegToRad(double degrees);

// log₂(x) × log₁₀(2). Throws platform::forms::EInvalidOp unless x > 0.
long double Log10(long double x);

// Trunc(Log10(x)), toward zero (0 for 0.5). Throws like Log10.
int TruncLog10(double x);

// exp(exponent × ln(base)). Throws platform::forms::EInvalidOp unless base > 0.
long double Power(long double base, long double exponent);

// The second derivatives y2a[1..n] (y2a is resized to n + 1) of the cubic spline through
// the n points with the first derivative prescribed at both ends. The slopes passed in
// are replaced by the slopes of the first and the last segment, so the spline runs
// along those segments' directions at its ends. Throws "Spline Error - at least two
// points needed" for n < 2.
void Spline(const TDoubleArray& xa, const TDoubleArray& ya, int n, double& yp1, double& ypn,
            TDoubleArray& y2a);

// The same system with the end slopes as given; an end slope above 0.99e30 makes that
// end natural (second derivative 0).
void SplineWithEndSlopes(const TDoubleArray& xa, const TDoubleArray& ya, int n, double yp1,
                         double ypn, TDoubleArray& y2a);

// The spline's value at x (xa ascending). Throws "Splint Error - xa's must be distinct"
// when the bracketing interval is empty (n < 2 included).
double Splint(const TDoubleArray& xa, const TDoubleArray& ya, const TDoubleArray& y2a, int n,
              double x);

// The value at x of the polynomial of degree n − 1 through the n points, and dy, the last
// correction as its error estimate. Throws "Polynomial Interpolation Error - Pause in
// Routine Data" for two equal abscissas and for n < 1.
void PolynomialInterpolate(const TDoubleArray& xa, const TDoubleArray& ya, int n, double x,
                           double& y, double& dy);

// The value at x of the diagonal rational function through the n points and its error
// estimate; at a sample abscissa exactly that sample with dy 0. Throws "Rational
// Interpolation Error - Pause in Routine Data" at a pole and for n < 1.
void RationalInterpolate(const TDoubleArray& xa, const TDoubleArray& ya, int n, double x, double& y,
                         double& dy);

}  // namespace brindle
