// Small records that the plot's channel drawing, the plot's limits and the position
// component share: the aggregate of one pixel column of a dense trace, the band points of
// a poly-band limit, an upper and lower limit pair, and the state a digital trace carries
// from point to point.
#pragma once

#include <cstdint>
#include <vector>

namespace brindle {

// All points of a trace that fall into one pixel column.
class TgPlotMinMaxPoint {
 public:
  TgPlotMinMaxPoint() { Reset(); }

  // Empty again, with Max and Min at their sentinels; the other fields keep their values.
  void Reset();
  // The first point after Reset sets PixelX, X and First; every point updates Max, Min
  // and Last.
  void AddValue(int32_t pixel_x, double x, double y);
  void CopyFrom(const TgPlotMinMaxPoint& other) { *this = other; }

  bool Empty = true;
  int32_t PixelX = 0;
  double X = 0;
  double Max = -1e301;
  double Min = 1e301;
  double First = 0;
  double Last = 0;
};

// A band point: the position along the limit's own axis and the two band edges.
struct TgLimitData {
  double Position = 0;
  double Edge1 = 0;
  double Edge2 = 0;
};

// The band points of a poly-band limit, expected in ascending order of position.
class TgLimitDataList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // Adds a band point at the end; the list is not published or stored, so only programs
  // (tests, tools) fill it.
  void Append(double position, double edge1, double edge2) {
    items_.push_back({position, edge1, edge2});
  }
  void Clear() { items_.clear(); }
  // Throws platform::forms::Exception "Index out of Bounds" outside 0 .. Count − 1.
  void GetItem(int index, TgLimitData& element) const;
  double GetPosition(int index) const;
  double GetEdge1(int index) const;
  double GetEdge2(int index) const;

 private:
  std::vector<TgLimitData> items_;
};

// An upper and a lower limit value.
struct TgLimitObject {
  double Upper = 0;
  double Lower = 0;
};

// What a digital trace carries from one point to the next while it is drawn; Reset clears
// the three flags.
struct TDigitalSequenceData {
  bool HasFirst = false;
  double FirstValue = 0;
  uint8_t Level = 0;
  bool HasSecond = false;
  double SecondValue = 0;
  bool HasThird = false;
  double ThirdValue = 0;

  void Reset() { HasFirst = HasSecond = HasThird = false; }
};

}  // namespace brindle
