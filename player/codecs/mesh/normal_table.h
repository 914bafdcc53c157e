// Normals are coded as indices into a spherical table of unit vectors, in a local frame
// whose third axis is the normal predicted from the neighbouring faces: a good prediction
// puts the normal near the table's north pole, where indices are small.
//
// The table for k bits has a = 2^k and R = a / 2 + 1 rings. Ring i lies at the polar
// angle t = i / (a / 2) x 3.141592653 and holds trunc(sin t x a) points (at least 1) at
// the azimuths j / count x 6.283185306 - 3.141592653 (0 for a single point); the points
// are numbered ring after ring. The constant 3.141592653 is the format's, not pi.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace plenar::qc {

inline constexpr double kTablePi = 3.141592653;
inline constexpr double kTableTwoPi = 6.283185306;

// Table bits are limited so that the point array stays within a few tens of megabytes
// (12 bits: about 5.3 million points) whatever a stream asks for.
inline constexpr int kMaxNormalTableBits = 12;

using Vector3d = std::array<double, 3>;

struct CNormalTable {
  int32_t ring_count = 0;
  std::vector<int32_t> ring_point_counts;
  std::vector<int32_t> ring_first_index;
  std::vector<float> points;  // x, y, z per point, evaluated in double, stored as float
  int32_t point_count = 0;
  int bits = -1;  // -1 while no table is built
};

// Builds the table for bits 0..kMaxNormalTableBits (with 0 bits the single ring is the
// pole, instead of a division by zero). Returns 0; kQcErrInvalidParameter for other bits
// (the table is then empty); kQcErrOutOfMemory.
int BuildNormalTable(CNormalTable* table, int bits);
void FreeNormalTable(CNormalTable* table);

// The index of the table point nearest to the angles: the polar angle is clamped to
// 0..3.141592653 (NaN gives 0), ring = round(angle / 3.141592653 x (R - 1)), point =
// round((azimuth + 3.141592653) / 6.283185306 x count) modulo count. The table must be
// built.
int32_t LookupNormalIndex(const CNormalTable& table, double polar, double azimuth);

// The frame of a reference direction n: n normalised (when its length is at least
// 1e-30), t1 = n x (0, 0, 1) (or (1, 0, 0) when that is exactly 0) normalised likewise,
// and t2 = n x t1.
struct NormalFrame {
  Vector3d t1, t2, n;
};
NormalFrame MakeNormalFrame(const Vector3d& reference);

// The angles of a normal in the frame of the reference: polar = acos(normal . n),
// azimuth = atan2(normal . t2, normal . t1), the normal normalised first.
void NormalToFrameAngles(const Vector3d& reference, const float normal[3], double* polar,
                         double* azimuth);

// The normal x t1 + y t2 + z n for the table point (x, y, z), normalised first.
void NormalFromFrame(float normal[3], const Vector3d& reference, const float point[3]);

// (a - v) x (b - v), normalised when its length is at least 1e-30. Returns false for a
// shorter vector, which is returned as it is.
bool ComputeFaceNormal(const float v[3], const float a[3], const float b[3], Vector3d* normal);

}  // namespace plenar::qc
