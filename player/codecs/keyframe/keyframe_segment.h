// One fitted piece of a keyframe channel between two keys (t0, y0) and (t1, y1). Its value
// at frame t is a·t³ + b·t² + slope·t + offset. A key carries the two coefficients a and b
// of the segment it starts; slope and offset are fitted so that a cubic segment passes
// through both keys. Only a segment with both coefficients non-zero is fitted as a cubic;
// with one of them 0 slope and offset are those of the straight line through the keys,
// while the coefficients are still kept and evaluated (stored files rely on that curve).
#pragma once

#include <cstdint>

namespace plenar {

class CKeyframeSegment {
 public:
  // Fits the segment in double precision and keeps the results as floats. A segment that
  // does not run forward (t1 <= t0) has no slope to fit: it holds y0 (a and b are dropped).
  CKeyframeSegment(int32_t t0, int32_t t1, float y0, float y1, float a, float b);
  virtual ~CKeyframeSegment() = default;

  // a·t³ + b·t² + slope·t + offset, evaluated in double precision and rounded to float.
  float ValueAt(int32_t t) const;

  int32_t start() const { return t0_; }
  float a() const { return a_; }
  float b() const { return b_; }
  float slope() const { return slope_; }
  float offset() const { return offset_; }

 private:
  int32_t t0_;
  float a_;
  float b_;
  float slope_;
  float offset_;
};

}  // namespace plenar
