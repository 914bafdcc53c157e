// A bounding-volume hierarchy over a mesh's triangles, so that a ray cast tests the few
// triangles near the ray instead of all of them. It answers exactly what testing every
// face in order answers: the boxes are padded, so rounding never culls a triangle that
// the exhaustive test would hit, the triangles are tested with the same arithmetic four
// at a time, and hits at equal distance go to the lowest face index.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/cpu.h"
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
  // and returns true when it found one, then also filling corners (when given) with the
  // face's three vertices in the face's order.
  bool Cast(const CMesh& mesh, const CVector3& origin, const CVector3& direction, float* nearest,
            int32_t* face, CVector3* corners = nullptr) const;
  // The same on the processor variant the features allow (plain SSE2 or plain C++, or
  // AVX2 encodings): every variant answers alike, bit for bit. Cast takes the processor's.
  bool CastOn(const platform::base::CpuFeatures& features, const CMesh& mesh,
              const CVector3& origin, const CVector3& direction, float* nearest, int32_t* face,
              CVector3* corners = nullptr) const;

  // The inverse of the mesh's world transform, kept while the transform stays the same.
  const CMatrix4x4& InverseOf(const CMatrix4x4& world) const;

  // Work done by the casts so far (for tests and figures): triangles tested, and inner
  // nodes whose boxes were tested.
  uint64_t GetTrianglesTested() const { return triangles_tested_; }
  uint64_t GetNodesVisited() const { return nodes_visited_; }

 private:
  struct Box {
    float lo[3];
    float hi[3];
  };
  // A node of the binary tree the build makes before gathering it into eight-way nodes.
  struct BuildNode {
    Box box;
    // Leaves: first and count into the build's face order; inner nodes: count 0, children
    // first and first + 1.
    uint32_t first;
    uint32_t count;
  };
  // Children a node holds at most: eight boxes are tested at once, so a cast descends
  // fewer levels, each a wait for memory, than with four.
  static constexpr int kWidth = 8;
  // Up to kWidth children, their boxes side by side per axis (bounds[0] the low corners,
  // bounds[1] the high ones; lane i the i-th child), so one cast tests them all at once.
  // A child is a leaf (count > 0 faces from group first on) or an inner node (count 0,
  // first its index, always past its parent's). Unused lanes have no bit in lanes.
  struct alignas(64) Node {
    float bounds[2][3][kWidth];
    uint32_t first[kWidth];
    uint8_t count[kWidth];
    uint32_t lanes;
  };
  static_assert(sizeof(Node) == 256);
  // Four triangles of a leaf, lane by lane, with their corners in the order the triangle
  // test takes them (the face's third, second, first). Lanes past a leaf's faces have
  // face -1 and all corners at the origin, which no ray hits.
  struct alignas(16) Group {
    float v[3][3][4];  // [corner][axis][lane]
    int32_t face[4];
  };

  template <int kVariant>
  bool CastBody(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                float* nearest, int32_t* face, CVector3* corners) const;
  bool CastPlain(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                 float* nearest, int32_t* face, CVector3* corners) const;
  bool CastAvx2(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                float* nearest, int32_t* face, CVector3* corners) const;

  void Fit(const CMesh& mesh);
  Box TriangleBox(const CMesh& mesh, int32_t face) const;
  void Gather(const std::vector<BuildNode>& tree, const std::vector<int32_t>& faces);

  std::vector<Node> nodes_;
  std::vector<Group> groups_;
  // Faces with a coordinate that is not finite or huge: no box holds them, so every cast
  // tests them.
  std::vector<int32_t> loose_;
  mutable uint64_t triangles_tested_ = 0;
  mutable uint64_t nodes_visited_ = 0;
  mutable CMatrix4x4 world_;
  mutable CMatrix4x4 inverse_;
  mutable bool have_inverse_ = false;
};

}  // namespace plenar
