// The axis-aligned box of a scene node. Besides its extents it keeps its eight corners in
// the owner's frame and, after Transform, in world space, so that rays can be tested
// against the box's twelve face triangles as against a tiny mesh.
//
// Corner i takes the minimum x when bit 2 of i is set, the minimum y when bit 1 is set
// and the minimum z when bit 0 is set, the maximum otherwise:
//
//        4 ------- 0        0 (xMax, yMax, zMax)   4 (xMin, yMax, zMax)
//       /|        /|        1 (xMax, yMax, zMin)   5 (xMin, yMax, zMin)
//      5 ------- 1 |        2 (xMax, yMin, zMax)   6 (xMin, yMin, zMax)
//      | 6 ------|-2        3 (xMax, yMin, zMin)   7 (xMin, yMin, zMin)
//      |/        |/
//      7 ------- 3
#pragma once

#include <cstdint>

#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

class CLineSegmentNode;

struct CBoundingBox {
  // Corner indices of the twelve face triangles: x = xMax, x = xMin, z = zMax, z = zMin,
  // y = yMax, y = yMin, two triangles each.
  static constexpr int32_t kTriangles[12][3] = {
      {0, 1, 3}, {0, 3, 2}, {5, 4, 6}, {5, 6, 7}, {4, 0, 2}, {4, 2, 6},
      {1, 5, 7}, {1, 7, 3}, {0, 4, 5}, {0, 5, 1}, {6, 2, 3}, {6, 3, 7},
  };

  // The box is empty when x_min > x_max; the empty box has the minima at the largest
  // float and the maxima at its negative.
  float x_min;
  float x_max;
  float y_min;
  float y_max;
  float z_min;
  float z_max;
  // The corners in the owner's frame, derived from the extents by UpdateCorners. Before
  // the world corners: drawing reads these alone, and a mesh keeps them within the lines
  // it asks for ahead of drawing (see CMesh).
  CVector3 corners[8];
  // The corners after the owner's world transform; zero until Transform writes them.
  CVector3 world_corners[8];

  // The empty box with both corner arrays zero.
  CBoundingBox();
  // The given extents, corners derived, world corners zero.
  CBoundingBox(float x_min_in, float x_max_in, float y_min_in, float y_max_in, float z_min_in,
               float z_max_in);

  // Back to the empty box with both corner arrays zero.
  void Reset();
  bool IsEmpty() const { return x_min > x_max; }
  // Derives the eight corners from the extents.
  void UpdateCorners();
  // The smallest box around `count` vertices (the empty box, corners derived, for none).
  void FromVertices(const CVector3* vertices, int32_t count);
  // Grows the box to take in the point; corners are derived again only when an extent
  // changed.
  void Extend(float x, float y, float z);
  // Writes the world corners: each corner transformed by the upper three rows of `world`.
  // The extents and the corners stay; an empty box is left untouched.
  void Transform(const CMatrix4x4& world);
  // out = the box around the eight corners transformed by `matrix`, with zero corner
  // arrays; an empty box gives an empty box.
  void TransformedBounds(CBoundingBox* out, const CMatrix4x4& matrix) const;
  // out = the box around this box and `other`, with zero corner arrays. The union with an
  // empty box has the other box's extents.
  void Union(CBoundingBox* out, const CBoundingBox& other) const;
  const CVector3* GetWorldCorners() const { return world_corners; }
  // Appends the twelve edges of the world corners to the node, white and width 1, in
  // the corner pairs 0-1, 1-3, 3-2, 2-0, 5-4, 4-6, 6-7, 7-5, 4-0, 2-6, 1-5, 7-3.
  void AppendEdges(CLineSegmentNode* node) const;

  // The stored form: 24 bytes, x_min, x_max, y_min, y_max, z_min, z_max as little-endian
  // singles. Read derives the corners from what it read (an extent whose read fails is
  // 0). Both return false for a null stream (which changes nothing), else whether the
  // stream's status is still 0.
  bool Write(CChunkStream* stream) const;
  bool Read(CChunkStream* stream);
};

}  // namespace plenar
