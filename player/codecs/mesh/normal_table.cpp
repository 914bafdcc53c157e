/*
 * Builds a table of unit vectors laid out in rings from pole to pole and codes normals as indices
 * into it, relative to a reference direction. NormalToFrameAngles expresses a normal as two angles
 * in the reference's frame, LookupNormalIndex turns the angles into a table index, and
 * NormalFromFrame turns the table point back into a normal. Both directions derive their axes
 * through MakeNormalFrame, so they must be given the same reference or the result comes out
 * rotated.
 */
#include "player/codecs/mesh/normal_table.h"

#include <algorithm>
#include <cmath>

#include "player/codecs/mesh/attribute_quantizer.h"
#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

double Length(const Vector3d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Divides by the length when it is at least 1e-30.
Vector3d NormalizedIfLong(const Vector3d& v) {
  const double length = Length(v);
  // The negated comparison also catches a NaN length; such a vector is returned unchanged.
  if (!(length >= 1e-30)) return v;
  return {v[0] / length, v[1] / length, v[2] / length};
}

Vector3d Cross(const Vector3d& a, const Vector3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3d FromFloats(const float v[3]) { return {v[0], v[1], v[2]}; }

int BuildBody(CNormalTable* table, int bits) {
  const int32_t a = int32_t{1} << bits;
  const int32_t half = a / 2;
  table->ring_count = half + 1;
  table->ring_point_counts.resize(static_cast<size_t>(table->ring_count));
  table->ring_first_index.resize(static_cast<size_t>(table->ring_count));
  int64_t total = 0;
  for (int32_t i = 0; i < table->ring_count; ++i) {
    const double t = half > 0 ? static_cast<double>(i) / half * kTablePi : 0.0;
    // The points per ring shrink with its circumference, and the minimum of 1 keeps the poles. For
    // 3 bits, a is 8 and the five rings get 1, 5, 8, 5 and 1 points, 20 in all. For 0 bits there
    // is a single ring with one point.
    const int32_t count = std::max<int32_t>(1, static_cast<int32_t>(std::sin(t) * a));
    table->ring_point_counts[i] = count;
    table->ring_first_index[i] = static_cast<int32_t>(total);
    total += count;
  }
  table->points.resize(static_cast<size_t>(3 * total));
  size_t next = 0;
  for (int32_t i = 0; i < table->ring_count; ++i) {
    const double t = half > 0 ? static_cast<double>(i) / half * kTablePi : 0.0;
    const int32_t count = table->ring_point_counts[i];
    for (int32_t j = 0; j < count; ++j) {
      const double f = count == 1 ? 0.0 : static_cast<double>(j) / count * kTableTwoPi - kTablePi;
      table->points[next++] = static_cast<float>(std::sin(t) * std::cos(f));
      table->points[next++] = static_cast<float>(std::sin(t) * std::sin(f));
      table->points[next++] = static_cast<float>(std::cos(t));
    }
  }
  table->point_count = static_cast<int32_t>(total);
  table->bits = bits;
  return kQcOk;
}

}  // namespace

int BuildNormalTable(CNormalTable* table, int bits) {
  FreeNormalTable(table);
  RETURN_IF(bits < 0 || bits > kMaxNormalTableBits, kQcErrInvalidParameter);
  const int result = internal::GuardAllocation([&] { return BuildBody(table, bits); });
  if (result != kQcOk) FreeNormalTable(table);
  return result;
}

void FreeNormalTable(CNormalTable* table) { *table = CNormalTable(); }

int32_t LookupNormalIndex(const CNormalTable& table, double polar, double azimuth) {
  // Written as a negation so that NaN also becomes 0 and cannot reach the cast to a ring number.
  if (!(polar >= 0.0)) polar = 0.0;
  if (polar > kTablePi) polar = kTablePi;
  // With the 3-bit table, polar pi / 2 gives ring 2, which starts at index 6 and has 8 points;
  // azimuth 0 then gives k = 4 and the result 10.
  const int32_t ring =
      static_cast<int32_t>(RoundHalfAway(polar / kTablePi * (table.ring_count - 1)));
  const int32_t count = table.ring_point_counts[ring];
  // atan2 gives azimuths within -pi..pi; anything else only has to stay castable.
  if (!(std::fabs(azimuth) <= 2 * kTableTwoPi)) azimuth = 0.0;
  int64_t k = static_cast<int64_t>(RoundHalfAway((azimuth + kTablePi) / kTableTwoPi * count));
  // Azimuth pi gives k equal to count, which wraps to point 0 of the ring, stored at azimuth -pi,
  // the same direction.
  k %= count;
  if (k < 0) k += count;
  return table.ring_first_index[ring] + static_cast<int32_t>(k);
}

NormalFrame MakeNormalFrame(const Vector3d& reference) {
  NormalFrame frame;
  frame.n = NormalizedIfLong(reference);
  Vector3d t1 = {frame.n[1], -frame.n[0], 0.0};
  // A reference along z has no x or y part to build a perpendicular from, so the x axis stands in.
  // For (0, 0, 1) the frame becomes the coordinate axes and table points pass through unchanged.
  if (Length(t1) == 0.0) t1 = {1.0, 0.0, 0.0};
  frame.t1 = NormalizedIfLong(t1);
  frame.t2 = Cross(frame.n, frame.t1);
  return frame;
}

void NormalToFrameAngles(const Vector3d& reference, const float normal[3], double* polar,
                         double* azimuth) {
  const NormalFrame frame = MakeNormalFrame(reference);
  const Vector3d m = NormalizedIfLong(FromFloats(normal));
  *polar = std::acos(Dot(m, frame.n));
  *azimuth = std::atan2(Dot(m, frame.t2), Dot(m, frame.t1));
}

void NormalFromFrame(float normal[3], const Vector3d& reference, const float point[3]) {
  const NormalFrame frame = MakeNormalFrame(reference);
  const Vector3d p = NormalizedIfLong(FromFloats(point));
  for (int k = 0; k < 3; ++k) {
    normal[k] = static_cast<float>(p[0] * frame.t1[k] + p[1] * frame.t2[k] + p[2] * frame.n[k]);
  }
}

bool ComputeFaceNormal(const float v[3], const float a[3], const float b[3], Vector3d* normal) {
  const Vector3d e1 = {static_cast<double>(a[0]) - v[0], static_cast<double>(a[1]) - v[1],
                       static_cast<double>(a[2]) - v[2]};
  const Vector3d e2 = {static_cast<double>(b[0]) - v[0], static_cast<double>(b[1]) - v[1],
                       static_cast<double>(b[2]) - v[2]};
  *normal = Cross(e1, e2);
  // On false, normal already holds the raw cross product, not a unit vector, so callers must test
  // the result.
  if (!(Length(*normal) >= 1e-30)) return false;
  *normal = NormalizedIfLong(*normal);
  return true;
}

}  // namespace plenar::qc
