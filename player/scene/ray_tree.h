// A bounding-volume hierarchy over a mesh's triangles, so that a ray cast tests the few
// triangles near the ray instead of all of them. It answers exactly what testing every
// face in order answers: the boxes are padded, so rounding never culls a triangle that
// the exhaustive test would hit, and hits at equal distance go to the lowest face index.
#pragma once

#include <cstdint>
#include <vector>

#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

class CMesh;

class CMeshRayTree {
 public:
  // Builds the tree over the mesh's faces whose three vertex indices are valid.
  void Build(const CMesh& mesh);
  // Recomputes the boxes for moved vertices, keeping the tree's shape (same faces).
  void Refit(const CMesh& mesh);

  // The nearest hit of origin + t * direction (mesh space) through a front face with
  // 0 <= t, where t < *nearest or t == *nearest with a lower face index than *face
  // (*face < 0: a hit from elsewhere, which an equal t does not replace). Updates both
  // and returns true when it found one.
  bool Cast(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
            float* nearest, int32_t* face) const;

  // The inverse of the mesh's world transform, kept while the transform stays the same.
  const CMatrix4x4& InverseOf(const CMatrix4x4& world) const;

  // Triangles tested by the casts so far (for tests and figures).
  uint64_t GetTrianglesTested() const { return triangles_tested_; }

 private:
  struct Box {
    float lo[3];
    float hi[3];
  };
  struct Node {
    Box box;
    // Leaves: first and count into order_; inner nodes: count 0, children first and
    // first + 1.
    uint32_t first;
    uint32_t count;
  };

  void Fit(const CMesh& mesh);
  Box TriangleBox(const CMesh& mesh, int32_t face) const;

  std::vector<Node> nodes_;
  std::vector<int32_t> order_;  // face indices, grouped by leaf
  // The corners of face order_[i] in the order the triangle test takes them (third,
  // second, first), copied so that a leaf's triangles lie together in memory.
  struct Corners {
    CVector3 v[3];
  };
  std::vector<Corners> corners_;
  // Per inner node, what a cast needs of its two children in one cache line: their
  // boxes side by side (lane 0 the first child, lane 1 the second) and where each leads,
  // a leaf's faces (count > 0, first into order_) or an inner node (count 0, first its
  // index here). Leaves leave theirs unused.
  struct alignas(64) Children {
    float lo[3][2];
    float hi[3][2];
    uint32_t first[2];
    uint32_t count[2];
  };
  static_assert(sizeof(Children) == 64);
  std::vector<Children> children_;
  // Faces with a coordinate that is not finite or huge: no box holds them, so every cast
  // tests them.
  std::vector<int32_t> loose_;
  mutable uint64_t triangles_tested_ = 0;
  mutable CMatrix4x4 world_;
  mutable CMatrix4x4 inverse_;
  mutable bool have_inverse_ = false;
};

}  // namespace plenar
