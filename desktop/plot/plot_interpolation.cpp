/*
 * Turns a channel's point list into values and curves. Single values go through a bisection by X
 * to the point at or above X, then a linear step in pixels towards the neighbour of lower X.
 * Curves go from the list into 1-based runs, from a run into a fitted curve, and from that into
 * one sample per pixel column. The cache at the end keeps such samples by pixel, and it must be
 * given its span by Reset before Store accepts columns in it.
 */
#include "desktop/plot/plot_interpolation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/forms/exceptions.h"

namespace brindle {

namespace {

// The bisection both searches share; `before` tells whether X lies before mid's X in the
// points' direction.
template <class Before>
int32_t SearchX(const TgPlotDataCustomList& list, double x, Before before) {
  // For X values 0, 1, 2, 3 and x = 1.5 the probes are index 1, then 2, and the result is 2. For x
  // = 0.5 they are 1, then 0, and the result is 0, the point below x. The caller must therefore
  // correct the result by one where needed.
  int32_t lo = 0, hi = list.Count() - 1, result = -1;
  while (hi >= lo) {
    const int32_t mid = (lo + hi) / 2;
    result = mid;
    const double xm = list.GetX(mid);
    if (xm == x) break;
    if (before(x, xm)) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return result;
}

}  // namespace

int32_t SearchXAscending(const TgPlotDataCustomList& list, double x) {
  return SearchX(list, x, [](double v, double xm) { return v < xm; });
}

int32_t SearchXDescending(const TgPlotDataCustomList& list, double x) {
  return SearchX(list, x, [](double v, double xm) { return v > xm; });
}

// Both directions end on the point whose X is the smallest one not below x, so InterpolatedY finds
// the lower neighbour at i - 1 in rising data and at i + 1 in falling data.
int32_t FindIndex(const TgPlotDataCustomList& list, bool ascending, double x) {
  const int32_t count = list.Count();
  if (count == 0) return -1;
  const double first = list.GetX(0), last = list.GetX(count - 1);
  int32_t i;
  if (ascending) {
    if (x < first || x > last) return -1;
    i = SearchXAscending(list, x);
    if (x > list.GetX(i)) ++i;
  } else {
    if (x > first || x < last) return -1;
    i = SearchXDescending(list, x);
    // In falling data 3, 2, 1, 0 with x = 1.5 the search ends on index 2, whose X is 1. Since 1.5
    // lies above it, the index steps back to 1, whose X is 2.
    if (x > list.GetX(i)) --i;
  }
  // With points in the stated order the index is already in range. The clamp keeps it valid when
  // they are not.
  return std::clamp(i, 0, count - 1);
}

std::optional<double> InterpolatedY(const TgPlotDataCustomList& list, bool ascending, bool digital,
                                    const TgPlotScale& x_scale, double x) {
  const int32_t a = FindIndex(list, ascending, x);
  if (a < 0) return std::nullopt;
  const int32_t b = ascending ? a - 1 : a + 1;
  const bool has_before = b >= 0 && b < list.Count();
  if (digital) return list.GetY(has_before ? b : a);
  const double xa = list.GetX(a);
  // On a point exactly, the neighbour does not matter, so a null beside it does not suppress the
  // value.
  if (x != xa) {
    if (!has_before || list.GetNull(a) || list.GetNull(b)) return std::nullopt;
    const int32_t pb = x_scale.ValueToPixel(list.GetX(b));
    const int32_t pa = x_scale.ValueToPixel(xa);
    const int32_t px = x_scale.ValueToPixel(x);
    // The first test prevents a division by zero when both points share a pixel; the point's own Y
    // is then returned. With (0, 0) and (10, 10) over 100 pixels, x = 5 gives 10 + (50 - 100) * (0
    // - 10) / (0 - 100) = 5.
    if (pb != pa && px != pa) {
      const double ya = list.GetY(a);
      return ya + double(px - pa) * (list.GetY(b) - ya) / double(pb - pa);
    }
  }
  return list.GetY(a);
}

std::vector<TgPlotCurveRun> SplineRuns(const TgPlotDataCustomList& list) {
  std::vector<TgPlotCurveRun> runs;
  TgPlotCurveRun run;
  auto finish = [&] {
    if (run.Count() >= 2) runs.push_back(std::move(run));
    // A fresh run is needed even after a move, because its arrays must start with the unused
    // element 0 that makes them 1-based.
    run = TgPlotCurveRun();
  };
  for (int32_t i = 0; i < list.Count(); ++i) {
    const auto p = list.GetPoint(i);
    // Empty is tested before Null, so a point that is both is skipped and does not end the run.
    if (p.Empty) continue;
    if (p.Null) {
      finish();
      continue;
    }
    run.Add(p.X, p.Y);
  }
  finish();
  return runs;
}

// Unlike SplineRuns this bridges null points, so the curve passes over a gap.
TgPlotCurveRun CurveSamples(const TgPlotDataCustomList& list) {
  TgPlotCurveRun run;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const auto p = list.GetPoint(i);
    if (!p.Empty && !p.Null) run.Add(p.X, p.Y);
  }
  return run;
}

TgPlotCurve::TgPlotCurve(TgPlotCurveKind kind, TgPlotCurveRun run)
    : kind_(kind), run_(std::move(run)) {
  // Natural ends: a slope above 0.99e30 leaves the end's second derivative at 0.
  if (kind_ == TgPlotCurveKind::Spline)
    SplineWithEndSlopes(run_.X, run_.Y, run_.Count(), 1e30, 1e30, second_derivatives_);
}

double TgPlotCurve::Value(double x) const {
  double y = 0, dy = 0;
  switch (kind_) {
    case TgPlotCurveKind::Spline:
      return Splint(run_.X, run_.Y, second_derivatives_, run_.Count(), x);
    case TgPlotCurveKind::Polynomial:
      PolynomialInterpolate(run_.X, run_.Y, run_.Count(), x, y, dy);
      return y;
    case TgPlotCurveKind::Rational:
      RationalInterpolate(run_.X, run_.Y, run_.Count(), x, y, dy);
      return y;
  }
  return y;
}

std::vector<TgPlotCurveColumn> CurveColumns(const TgPlotCurve& curve, const TgPlotScale& x_scale,
                                            int32_t shown_first, int32_t shown_last) {
  std::vector<TgPlotCurveColumn> columns;
  const auto& run = curve.Run();
  if (run.Count() < 2) return columns;
  const double lo = x_scale.Min, hi = x_scale.Max();
  // The ends are at 1 and Count() because element 0 is a filler. The pair may be falling, hence
  // the max and min below.
  double x1 = run.X[1], x2 = run.X[run.Count()];
  if (std::max(x1, x2) < lo || std::min(x1, x2) > hi) return columns;
  x1 = std::clamp(x1, lo, hi);
  x2 = std::clamp(x2, lo, hi);
  int32_t p1 = x_scale.ValueToPixel(x1), p2 = x_scale.ValueToPixel(x2);
  if (p1 > p2) std::swap(p1, p2);
  // The sums are done in 64 bits because the default limits are the extremes of int32_t, where one
  // less or one more would overflow.
  p1 = std::max<int64_t>(p1, int64_t{shown_first} - 1);
  p2 = std::min<int64_t>(p2, int64_t{shown_last} + 1);
  if (p1 > p2) return columns;
  columns.reserve(size_t(p2 - p1 + 1));
  for (int32_t p = p1; p <= p2; ++p) {
    const double x = x_scale.PixelToValue(p);
    columns.push_back({x_scale.ValueToPixel(x), x, curve.Value(x)});
  }
  return columns;
}

void TgPlotPixelValueCache::Reset(int32_t pixel_start, int32_t pixel_end) {
  if (pixel_start > pixel_end) std::swap(pixel_start, pixel_end);
  start_ = pixel_start;
  end_ = pixel_end;
  entries_ = {};  // a hidden channel keeps nothing of a paint before
  first_ = 0;
}

void TgPlotPixelValueCache::Store(int32_t pixel, double y) {
  if (pixel < start_ || pixel > end_) throw pf::Exception("Pixel List XPixel out of Range");
  if (entries_.empty()) first_ = pixel;
  if (pixel < first_) {
    // Columns between the new one and the old first are filled with empty entries, so Read still
    // tells them from stored ones.
    entries_.insert(entries_.begin(), size_t(int64_t{first_} - pixel), Entry());
    first_ = pixel;
  }
  const size_t at = size_t(int64_t{pixel} - first_);
  if (at >= entries_.size()) entries_.resize(at + 1);
  entries_[at] = {false, y};
}

std::optional<double> TgPlotPixelValueCache::Read(int32_t pixel) const {
  if (start_ == 0 && end_ == 0) return std::nullopt;
  if (pixel < start_ || pixel > end_ || pixel < first_) return std::nullopt;
  const size_t at = size_t(int64_t{pixel} - first_);
  if (at >= entries_.size() || entries_[at].Empty) return std::nullopt;
  return entries_[at].Y;
}

}  // namespace brindle
