/*
 * Small helpers for directories, rectangles and value lists. The directory functions fetch a path
 * from the platform and settle its trailing separator, so callers can choose either form. The
 * rectangle functions scale a size into a target or measure a rotated box, computing in long
 * double and converting to integers at the end. The list functions share one check that rejects an
 * empty list.
 */
#include "desktop/controls/procs.h"

#include <algorithm>
#include <cmath>

#include "desktop/controls/string_helpers.h"
#include "platform/forms/arith.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/system_info.h"

namespace brindle {

namespace pf = platform::forms;

namespace {

constexpr char kSeparator = '/';

template <class T>
void CheckNotEmpty(std::span<const T> values) {
  // Dereferencing the result of min_element or max_element on an empty range is undefined, so the
  // callers check here first.
  if (values.empty()) throw pf::EListError("No values");
}

}  // namespace

std::string ProgramDir() { return AddTrailing(pf::ProgramDirectory(), kSeparator); }

std::string GetSystemDir() { return pf::GetSystemDirectory(); }

std::string GetWindowsDir() { return pf::GetWindowsDirectory(); }

std::string PathPrefixDir(TQmxPathPrefix prefix, bool with_separator) {
  std::string dir;
  switch (prefix) {
    case ppWindows:
      dir = GetWindowsDir();
      break;
    case ppSystem:
      dir = GetSystemDir();
      break;
    case ppProgram:
      dir = ProgramDir();
      break;
    case ppFixed:
      // Returns before the separator step, so a fixed path gets no prefix at all, not even a lone
      // separator.
      return "";
  }
  return with_separator ? AddTrailing(dir, kSeparator) : RemoveTrailing(dir, kSeparator);
}

void RectSize(const TRect& rect, int32_t* width, int32_t* height) {
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
}

void FitRect(const TRect& source, const TRect& dest, TRect* result) {
  const long double sw = source.right - source.left;
  const long double sh = source.bottom - source.top;
  if (sw == 0 || sh == 0) throw pf::EZeroDivide("Floating point division by zero");
  // The smaller ratio keeps the proportions and fits both sides: a 200 by 100 source in a 100 by
  // 100 target gives min(0.5, 1) = 0.5, so 100 by 50 at the target's top left.
  const long double s = std::min((dest.right - dest.left) / sw, (dest.bottom - dest.top) / sh);
  const auto width = static_cast<int32_t>(pf::Trunc(static_cast<double>(sw * s)));
  const auto height = static_cast<int32_t>(pf::Trunc(static_cast<double>(sh * s)));
  *result = TRect{dest.left, dest.top, dest.left + width, dest.top + height};
}

// Replaces the rectangle with the size of its bounding box after a turn by angle degrees, moved to
// 0, 0. A 100 by 50 rectangle at 90 degrees becomes 50 by 100. Angle 0 returns early and keeps the
// original position.
void RotatedBounds(TRect* rect, int angle) {
  if (angle == 0) return;
  const long double a = angle * 0.017453292519943295769L;
  const long double s = std::sin(a);
  const long double c = std::cos(a);
  // Integer halves drop the odd unit: a width of 101 counts as 50 on each side of the centre.
  const int32_t hw = (rect->right - rect->left) / 2;
  const int32_t hh = (rect->bottom - rect->top) / 2;
  const int32_t cx = rect->left + hw;
  const int32_t cy = rect->top + hh;
  const auto r = [](long double v) {
    return static_cast<int32_t>(pf::Round(static_cast<double>(v)));
  };
  const int32_t diff_x = r(hw * c - hh * s);
  const int32_t sum_x = r(hw * c + hh * s);
  const int32_t diff_y = r(hw * s - hh * c);
  const int32_t sum_y = r(hw * s + hh * c);
  // Opposite corners mirror each other about the centre, so four rounded offsets give all four
  // corners.
  const int32_t xs[4] = {cx - diff_x, cx - sum_x, cx + sum_x, cx + diff_x};
  const int32_t ys[4] = {cy + diff_y, cy + sum_y, cy - sum_y, cy - diff_y};
  const int32_t min_x = *std::min_element(xs, xs + 4);
  const int32_t min_y = *std::min_element(ys, ys + 4);
  *rect = TRect{0, 0, *std::max_element(xs, xs + 4) - min_x, *std::max_element(ys, ys + 4) - min_y};
}

int32_t MaxIntValue(std::span<const int32_t> values) {
  CheckNotEmpty(values);
  return *std::max_element(values.begin(), values.end());
}

int32_t MinIntValue(std::span<const int32_t> values) {
  CheckNotEmpty(values);
  return *std::min_element(values.begin(), values.end());
}

long double MinFloatValue(std::span<const long double> values) {
  CheckNotEmpty(values);
  return *std::min_element(values.begin(), values.end());
}

// Returns the value after the increment; value must be below INT32_MAX, as signed overflow is
// undefined.
int32_t IncAndGet(int32_t& value) { return ++value; }

}  // namespace brindle
