/*
 * Gathers the points of one pixel column into extremes plus first and last values, and gives
 * bounds-checked reads of limit bands.
 */
#include "desktop/instruments/plot_records.h"

#include "platform/forms/exceptions.h"

namespace brindle {

// The sentinels are reversed so that the first ordinary value replaces both: after adding 2, Max
// and Min are both 2.
void TgPlotMinMaxPoint::Reset() {
  Empty = true;
  Max = -1e301;
  Min = 1e301;
}

void TgPlotMinMaxPoint::AddValue(int32_t pixel_x, double x, double y) {
  if (Empty) {
    Empty = false;
    PixelX = pixel_x;
    X = x;
    First = y;
  }
  if (y > Max) Max = y;
  if (y < Min) Min = y;
  Last = y;
}

void TgLimitDataList::GetItem(int index, TgLimitData& element) const {
  if (index < 0 || index >= Count()) throw platform::forms::Exception("Index out of Bounds");
  element = items_[static_cast<size_t>(index)];
}

// Relies on GetItem for the range check, as the edge getters do.
double TgLimitDataList::GetPosition(int index) const {
  TgLimitData d;
  GetItem(index, d);
  return d.Position;
}

double TgLimitDataList::GetEdge1(int index) const {
  TgLimitData d;
  GetItem(index, d);
  return d.Edge1;
}

double TgLimitDataList::GetEdge2(int index) const {
  TgLimitData d;
  GetItem(index, d);
  return d.Edge2;
}

}  // namespace brindle
