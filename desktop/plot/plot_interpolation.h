// The numeric side of a channel's smooth traces and of the values it reports to a data
// cursor: searching the points by X, the value between two points, the runs and samples a
// fitted curve is drawn through, the curve's pixel columns, and the per-column value
// cache the curve traces fill for the cursor to read. All of it works on a point list and
// an X scale, so the channel calls it while painting and tests call it without a plot.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "desktop/instruments/math_routines.h"
#include "desktop/plot/axis_scale.h"
#include "desktop/plot/point_lists.h"

namespace brindle {

// Binary search by X over points of growing (Ascending) or falling (Descending) X: the
// last index probed, which is the match when one exists; -1 on an empty list.
int32_t SearchXAscending(const TgPlotDataCustomList& list, double x);
int32_t SearchXDescending(const TgPlotDataCustomList& list, double x);

// The index of the first point at or beyond X in the points' X direction; -1 without
// points or when X lies outside the points' X range.
int32_t FindIndex(const TgPlotDataCustomList& list, bool ascending, double x);

// The channel's value at X. Between two points the value runs linearly in pixel space of
// the X scale; on a digital channel it is the value held from the point before X. No value
// outside the points, or next to a null point. The neighbour before X is only read when it
// lies in the list, so the first point of falling X data answers as well as the last.
std::optional<double> InterpolatedY(const TgPlotDataCustomList& list, bool ascending, bool digital,
                                    const TgPlotScale& x_scale, double x);

enum class TgPlotCurveKind { Spline, Polynomial, Rational };

// The samples of one fitted curve, 1-based as the interpolation routines take them.
struct TgPlotCurveRun {
  TDoubleArray X{0.0}, Y{0.0};
  int Count() const { return static_cast<int>(X.size()) - 1; }
  void Add(double x, double y) {
    X.push_back(x);
    Y.push_back(y);
  }
};

// Spline runs: empty points are skipped and a null point ends a run, so a gap in the data
// stays a gap. Runs of fewer than 2 points are dropped.
std::vector<TgPlotCurveRun> SplineRuns(const TgPlotDataCustomList& list);
// The single run a polynomial or rational curve goes through: every point that is neither
// null nor empty (such points carry no value to fit).
TgPlotCurveRun CurveSamples(const TgPlotDataCustomList& list);

// A curve fitted through a run; Value throws the interpolation routines' errors.
class TgPlotCurve {
 public:
  TgPlotCurve(TgPlotCurveKind kind, TgPlotCurveRun run);
  double Value(double x) const;
  const TgPlotCurveRun& Run() const { return run_; }

 private:
  TgPlotCurveKind kind_;
  TgPlotCurveRun run_;
  TDoubleArray second_derivatives_;
};

// One pixel column of a curve: the column's pixel (of its X value), X and the curve's Y.
struct TgPlotCurveColumn {
  int32_t Pixel;
  double X, Y;
};
// The columns a curve is drawn over, left to right in pixels: from the run's first to its
// last X, limited to the scale's range; none when the run lies wholly outside the scale
// (a curve evaluated there would be an extrapolated stray).
// Only the columns from shown_first to shown_last are made (and one either side, so that
// the segments entering the shown ones are drawn).
std::vector<TgPlotCurveColumn> CurveColumns(
    const TgPlotCurve& curve, const TgPlotScale& x_scale,
    int32_t shown_first = std::numeric_limits<int32_t>::min(),
    int32_t shown_last = std::numeric_limits<int32_t>::max());

// The curve traces' Y per X pixel column from PixelStart to PixelEnd; the data cursor
// reads what the last paint stored. Room is held only from the first to the last column
// stored, so a paint pays for the columns it draws, not for the axis' span.
class TgPlotPixelValueCache {
 public:
  // New span, every entry empty.
  void Reset(int32_t pixel_start, int32_t pixel_end);
  // Throws pf::Exception "Pixel List XPixel out of Range" outside the span.
  void Store(int32_t pixel, double y);
  // The stored value; none outside the span, on an entry not stored, or on the unset span
  // 0 … 0.
  std::optional<double> Read(int32_t pixel) const;
  int32_t PixelStart() const { return start_; }
  int32_t PixelEnd() const { return end_; }
  // The entries room is held for: what the stored columns span, and the vector's growth.
  size_t Held() const { return entries_.capacity(); }

 private:
  struct Entry {
    bool Empty = true;
    double Y = 0;
  };
  std::vector<Entry> entries_;  // from first_
  int32_t first_ = 0;
  int32_t start_ = 0, end_ = 0;
};

}  // namespace brindle
