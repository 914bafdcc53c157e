/*
 * Fits a curve piece once in the constructor, so that ValueAt only evaluates a polynomial in the
 * absolute frame number, not in the distance from t0.
 */
#include "player/codecs/keyframe/keyframe_segment.h"

namespace plenar {

CKeyframeSegment::CKeyframeSegment(int32_t t0, int32_t t1, float y0, float y1, float a, float b)
    : t0_(t0), a_(a), b_(b) {
  if (t1 <= t0) {
    a_ = 0.0f;
    b_ = 0.0f;
    slope_ = 0.0f;
    offset_ = y0;
    return;
  }
  const double s = t0, e = t1;
  const double s2 = s * s, s3 = s2 * s, e2 = e * e, e3 = e2 * e;
  double slope, offset;
  if (a != 0.0f && b != 0.0f) {
    slope = (double{y1} - y0 + double{a} * (s3 - e3) + double{b} * (s2 - e2)) / (e - s);
    // Solves the curve for y0 at t0.
    offset = y0 - slope * s - double{b} * s2 - double{a} * s3;
  } else {
    // With keys (0, 0) and (10, 10), a = 0 and b = 2, slope is 1 and offset 0, so ValueAt(10)
    // gives 210.
    slope = (double{y1} - y0) / (e - s);
    offset = y0 - slope * s;
  }
  slope_ = static_cast<float>(slope);
  offset_ = static_cast<float>(offset);
}

float CKeyframeSegment::ValueAt(int32_t t) const {
  const double x = t;
  return static_cast<float>(double{a_} * x * x * x + double{b_} * x * x + double{slope_} * x +
                            double{offset_});
}

}  // namespace plenar
