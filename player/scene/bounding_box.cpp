/*
 * Keeps an axis-aligned box as six extents plus corner arrays derived from them. Points enter
 * through GrowExtents, which starts from the inverted extremes that Reset sets, and UpdateCorners
 * then rebuilds the local corners. TransformCorners serves both Transform, which stores the moved
 * corners, and TransformedBounds, which wraps a new box around them. Code that writes the extents
 * directly must call UpdateCorners afterwards if the corners are to follow.
 */
#include "player/scene/bounding_box.h"

#include <cfloat>

#include "player/scene/stored_floats.h"

namespace plenar {
namespace {

// The eight corners of the box transformed by the upper three rows of `matrix`, built
// from the transformed centre and half-axes: corner i = c' ± a ± b ± d, minus where
// the corner takes the minimum.
void TransformCorners(const CBoundingBox& box, const CMatrix4x4& matrix, CVector3 out[8]) {
  const float* m = matrix.m;
  const float cx = (box.x_min + box.x_max) * 0.5f;
  const float cy = (box.y_min + box.y_max) * 0.5f;
  const float cz = (box.z_min + box.z_max) * 0.5f;
  // Callers turn empty boxes away first: with their inverted extremes these differences would
  // overflow to minus infinity and spoil the corners.
  const float hx = (box.x_max - box.x_min) * 0.5f;
  const float hy = (box.y_max - box.y_min) * 0.5f;
  const float hz = (box.z_max - box.z_min) * 0.5f;
  const CVector3 centre = {m[0] * cx + m[1] * cy + m[2] * cz + m[3],
                           m[4] * cx + m[5] * cy + m[6] * cz + m[7],
                           m[8] * cx + m[9] * cy + m[10] * cz + m[11]};
  // Each half-axis is a matrix column scaled by half the box's size on that axis. The translation
  // is left out, since the centre already has it.
  const CVector3 a = {m[0] * hx, m[4] * hx, m[8] * hx};
  const CVector3 b = {m[1] * hy, m[5] * hy, m[9] * hy};
  const CVector3 d = {m[2] * hz, m[6] * hz, m[10] * hz};
  // The bits mean the same as in UpdateCorners, so out[i] is the moved corners[i]. With x from -1
  // to 2 and an identity matrix, the centre is 0.5 and the half-size 1.5: corner 0 gets x = 2 and
  // corner 4 gets x = -1.
  for (int i = 0; i < 8; ++i) {
    const float sa = (i & 4) ? -1.0f : 1.0f;
    const float sb = (i & 2) ? -1.0f : 1.0f;
    const float sd = (i & 1) ? -1.0f : 1.0f;
    out[i] = {centre.x + sa * a.x + sb * b.x + sd * d.x, centre.y + sa * a.y + sb * b.y + sd * d.y,
              centre.z + sa * a.z + sb * b.z + sd * d.z};
  }
}

void ZeroCorners(CVector3 corners[8]) {
  for (int i = 0; i < 8; ++i) corners[i] = CVector3{};
}

// Lowers each minimum above the point and raises each maximum below it. The comparisons
// are strict, so equal coordinates (and NaN) change nothing. Returns whether an extent
// changed.
bool GrowExtents(CBoundingBox* box, float x, float y, float z) {
  bool changed = false;
  auto lower = [&changed](float* bound, float value) {
    if (*bound > value) {
      *bound = value;
      changed = true;
    }
  };
  auto raise = [&changed](float* bound, float value) {
    if (*bound < value) {
      *bound = value;
      changed = true;
    }
  };
  // Both bounds of an axis are tested for each point, because the first point in an empty box must
  // set both: x = 1 makes x_min and x_max 1.
  lower(&box->x_min, x);
  raise(&box->x_max, x);
  lower(&box->y_min, y);
  raise(&box->y_max, y);
  lower(&box->z_min, z);
  raise(&box->z_max, z);
  return changed;
}

}  // namespace

CBoundingBox::CBoundingBox() { Reset(); }

CBoundingBox::CBoundingBox(float x_min_in, float x_max_in, float y_min_in, float y_max_in,
                           float z_min_in, float z_max_in)
    : x_min(x_min_in),
      x_max(x_max_in),
      y_min(y_min_in),
      y_max(y_max_in),
      z_min(z_min_in),
      z_max(z_max_in) {
  UpdateCorners();
}

void CBoundingBox::Reset() {
  // Inverted extremes make the empty box neutral: an ordinary point replaces both bounds, and a
  // union takes the other box's extents.
  x_min = y_min = z_min = FLT_MAX;
  x_max = y_max = z_max = -FLT_MAX;
  ZeroCorners(world_corners);
  ZeroCorners(corners);
}

void CBoundingBox::UpdateCorners() {
  for (int i = 0; i < 8; ++i) {
    corners[i] = {(i & 4) ? x_min : x_max, (i & 2) ? y_min : y_max, (i & 1) ? z_min : z_max};
  }
}

void CBoundingBox::FromVertices(const CVector3* vertices, int32_t count) {
  Reset();
  for (int32_t i = 0; vertices != nullptr && i < count; ++i) {
    GrowExtents(this, vertices[i].x, vertices[i].y, vertices[i].z);
  }
  // Also runs when no vertex was taken in, so the corners then hold the extremes instead of the
  // zeros Reset left.
  UpdateCorners();
}

void CBoundingBox::Extend(float x, float y, float z) {
  if (GrowExtents(this, x, y, z)) UpdateCorners();
}

void CBoundingBox::Transform(const CMatrix4x4& world) {
  if (IsEmpty()) return;
  TransformCorners(*this, world, world_corners);
}

void CBoundingBox::TransformedBounds(CBoundingBox* out, const CMatrix4x4& matrix) const {
  if (IsEmpty()) {
    out->Reset();
    return;
  }
  // The corners and the result are built in locals and copied last, so `out` may be this very box.
  CVector3 moved[8];
  TransformCorners(*this, matrix, moved);
  CBoundingBox result;
  for (const CVector3& v : moved) GrowExtents(&result, v.x, v.y, v.z);
  *out = result;
}

void CBoundingBox::Union(CBoundingBox* out, const CBoundingBox& other) const {
  // A local again, since `out` may be either operand.
  CBoundingBox result;
  result.x_min = x_min < other.x_min ? x_min : other.x_min;
  result.x_max = x_max > other.x_max ? x_max : other.x_max;
  result.y_min = y_min < other.y_min ? y_min : other.y_min;
  result.y_max = y_max > other.y_max ? y_max : other.y_max;
  result.z_min = z_min < other.z_min ? z_min : other.z_min;
  result.z_max = z_max > other.z_max ? z_max : other.z_max;
  *out = result;
}

bool CBoundingBox::Write(CChunkStream* stream) const {
  const float extents[6] = {x_min, x_max, y_min, y_max, z_min, z_max};
  return WriteStoredFloats(stream, extents);
}

bool CBoundingBox::Read(CChunkStream* stream) {
  if (stream == nullptr) return false;
  float extents[6];
  const bool ok = ReadStoredFloats(stream, extents);
  // The extents are taken over even when the read failed, so a false result does not mean an
  // unchanged box. The world corners keep their old values until the next Transform.
  x_min = extents[0];
  x_max = extents[1];
  y_min = extents[2];
  y_max = extents[3];
  z_min = extents[4];
  z_max = extents[5];
  UpdateCorners();
  return ok;
}

}  // namespace plenar
