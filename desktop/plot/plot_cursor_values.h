// What a channel reports to a data cursor: its value at the cursor's first pointer, the
// measured X, Y and status per cursor style, and the texts shown in the cursor's hint and
// the legend. Pure functions over a point list, the X scale and the axes' text formats, so
// both channel kinds share them and tests need no plot.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "desktop/plot/plot_interpolation.h"
#include "platform/forms/persistent.h"

namespace brindle {

enum TgPlotDataCursorStyle {
  gpcsValueXY,
  gpcsValueX,
  gpcsValueY,
  gpcsDeltaX,
  gpcsDeltaY,
  gpcsInverseDeltaX
};
KVX_FORMS_ENUM(TgPlotDataCursorStyle, gpcsValueXY, gpcsValueX, gpcsValueY, gpcsDeltaX, gpcsDeltaY,
               gpcsInverseDeltaX)

// Cursor status: a value, no value at the pointer, the pointer outside the data.
inline constexpr uint8_t kCursorValid = 0, kCursorNull = 1, kCursorEmpty = 2;

// How the channel's trace reaches a value between points.
enum class TgPlotCursorValueRule {
  Straight,      // linear between points (digital: held)
  Cached,        // the curve value the last paint stored for the pointer's pixel column
  Differential,  // the value of the point before the pointer
};

// How a channel's trace gives values between its points.
struct TgPlotCursorTrace {
  bool Ascending = true;
  bool Digital = false;
  TgPlotCursorValueRule Rule = TgPlotCursorValueRule::Straight;
  const TgPlotPixelValueCache* Cache = nullptr;  // for TgPlotCursorValueRule::Cached
};

struct TgPlotCursorChannelValue {
  uint8_t Status = kCursorEmpty;
  double Y = 0;
};

// The channel's value at X1, the X at pointer 1 (whose pixel column is pointer1_pixel).
TgPlotCursorChannelValue CursorChannelValue(const TgPlotDataCustomList& list, bool ascending,
                                            bool digital, TgPlotCursorValueRule rule,
                                            const TgPlotScale& x_scale, double x1,
                                            int32_t pointer1_pixel,
                                            const TgPlotPixelValueCache& cache);

struct TgPlotCursorValues {
  uint8_t Status = kCursorValid;
  double X = 0, Y = 0;
};

// The values a cursor of `style` reports from X1 and X2 (the X at both pointers), the
// channel's value at X1, the X axis's cursor scaler and, when there is a Y axis, the Y at
// both pointers.
TgPlotCursorValues CursorReportedValues(TgPlotDataCursorStyle style, double x1, double x2,
                                        TgPlotCursorChannelValue value, double cursor_scaler,
                                        std::optional<std::pair<double, double>> y_values);

// The axes' formats the texts use; a missing function means the axis is missing.
struct TgPlotCursorFormats {
  std::function<std::string(double)> FormatX;  // the X axis's value text
  std::function<std::string(double)> PlainX;   // the X axis's plain cursor text
  std::function<std::string(double)> FormatY;  // the Y axis's value text
  std::function<std::string(const std::string&)> Translate;
};

struct TgPlotCursorTexts {
  std::string XText, YText, Text;
};

// What a channel keeps of its last cursor update, for the legend.
struct TgPlotCursorResult {
  TgPlotCursorValues Values;
  TgPlotCursorTexts Texts;
};

TgPlotCursorTexts CursorValueTexts(TgPlotDataCursorStyle style, const TgPlotCursorValues& values,
                                   bool digital, const TgPlotCursorFormats& formats);

}  // namespace brindle
