/*
 * Turns the X under a cursor's pointer into a status and numbers, and those into display text. The
 * work runs in three stages without shared state: CursorChannelValue reads Y from the points,
 * CursorReportedValues picks or computes what the style shows, and CursorValueTexts formats it.
 * The status chosen in the first stage travels through the styles that show Y to the last, where
 * it decides between a number, Null and Empty.
 */
#include "desktop/plot/plot_cursor_values.h"

#include <cmath>
#include <limits>

namespace brindle {

namespace {

// X lies before the first or after the last point in the points' X direction.
bool OutsideData(const TgPlotDataCustomList& list, bool ascending, double x) {
  // Needs at least one point. The end points count as inside: for X 10, 5, 0 in descending order,
  // 10 is inside and 12 is outside.
  const double first = list.GetX(0), last = list.GetX(list.Count() - 1);
  return ascending ? (x < first || x > last) : (x > first || x < last);
}

std::optional<double> DifferentialValue(const TgPlotDataCustomList& list, bool ascending,
                                        double x) {
  const int32_t count = list.Count();
  const int32_t i = FindIndex(list, ascending, x);
  if (i >= 0) {
    // In a descending list the lower X has the higher index, so the step goes the other way.
    const int32_t before = ascending ? i - 1 : i + 1;
    if (before >= 0 && before < count) return list.GetY(before);
  }
  // Without such a neighbour, an X past the last stored point keeps that point's Y, unless it is
  // null or empty.
  const auto last = list.GetPoint(count - 1);
  const bool beyond = ascending ? x > last.X : x < last.X;
  if (!last.Null && !last.Empty && beyond) return last.Y;
  return std::nullopt;
}

}  // namespace

TgPlotCursorChannelValue CursorChannelValue(const TgPlotDataCustomList& list, bool ascending,
                                            bool digital, TgPlotCursorValueRule rule,
                                            const TgPlotScale& x_scale, double x1,
                                            int32_t pointer1_pixel,
                                            const TgPlotPixelValueCache& cache) {
  if (list.Count() == 0) return {kCursorEmpty, 0};
  // An analog differential trace holds its last Y, so the range check would turn a held value into
  // Empty. For points at X 0 to 10, X 12 gives the last Y, and X -1 gives Null instead of Empty.
  const bool never_outside = rule == TgPlotCursorValueRule::Differential && !digital;
  if (!never_outside && OutsideData(list, ascending, x1)) return {kCursorEmpty, 0};
  std::optional<double> y;
  switch (rule) {
    case TgPlotCursorValueRule::Straight:
      y = InterpolatedY(list, ascending, digital, x_scale, x1);
      break;
    case TgPlotCursorValueRule::Cached:
      y = cache.Read(pointer1_pixel);
      break;
    case TgPlotCursorValueRule::Differential:
      y = DifferentialValue(list, ascending, x1);
      break;
  }
  if (!y) return {kCursorNull, 0};
  return {kCursorValid, *y};
}

TgPlotCursorValues CursorReportedValues(TgPlotDataCursorStyle style, double x1, double x2,
                                        TgPlotCursorChannelValue value, double cursor_scaler,
                                        std::optional<std::pair<double, double>> y_values) {
  const double y = value.Status == kCursorValid ? value.Y : 0;
  switch (style) {
    case gpcsValueXY:
      return {value.Status, x1, y};
    case gpcsValueX:
      return {kCursorValid, x1, 0};
    case gpcsValueY:
      return {value.Status, 0, y};
    case gpcsDeltaX:
      return {kCursorValid, std::fabs(x1 - x2) * cursor_scaler, 0};
    case gpcsDeltaY:
      if (!y_values) return {kCursorNull, 0, 0};
      return {kCursorValid, 0, std::fabs(y_values->first - y_values->second)};
    case gpcsInverseDeltaX: {
      const double delta = x1 - x2;
      // Two pointers at one X, or a zero scaler, report infinity without dividing by zero; X 3 and
      // 8 with scaler 1 give 1/5 = 0.2.
      if (delta == 0 || cursor_scaler == 0)
        return {kCursorValid, std::numeric_limits<double>::infinity(), 0};
      return {kCursorValid, std::fabs(1 / (cursor_scaler * delta)), 0};
    }
  }
  return {};
}

TgPlotCursorTexts CursorValueTexts(TgPlotDataCursorStyle style, const TgPlotCursorValues& values,
                                   bool digital, const TgPlotCursorFormats& formats) {
  TgPlotCursorTexts t;
  auto tr = [&](const char* word) {
    return formats.Translate ? formats.Translate(word) : std::string(word);
  };
  if (!formats.FormatX) {
    t.XText = t.Text = tr("No X-Axis");
    return t;
  }
  auto y_text = [&]() -> std::string {
    if (!formats.FormatY) return "No Y-Axis";
    if (values.Status == kCursorNull) return tr("Null");
    if (values.Status != kCursorValid) return tr("Empty");
    if (digital) return tr(values.Y != 0 ? "High" : "Low");
    return formats.FormatY(values.Y);
  };
  auto plain_x = [&] {
    return formats.PlainX ? formats.PlainX(values.X) : formats.FormatX(values.X);
  };
  switch (style) {
    case gpcsValueXY:
      t.XText = formats.FormatX(values.X);
      t.YText = y_text();
      t.Text = t.XText + ", " + t.YText;
      break;
    case gpcsValueX:
      t.Text = t.XText = formats.FormatX(values.X);
      break;
    case gpcsValueY:
      t.Text = t.YText = y_text();
      break;
    case gpcsDeltaX:
      t.Text = t.XText = plain_x();
      break;
    case gpcsDeltaY:
      t.Text = t.YText = formats.FormatY ? formats.FormatY(values.Y) : "No Y-Axis";
      break;
    case gpcsInverseDeltaX:
      // The limit catches the infinity from CursorReportedValues before it reaches a number
      // format.
      t.Text = t.XText = values.X < 1e301 ? plain_x() : tr("Infinite");
      break;
  }
  return t;
}

}  // namespace brindle
