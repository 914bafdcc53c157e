// A bounding-volume hierarchy over a mesh's triangles, so that a ray cast tests the few
// triangles near the ray instead of all of them. It answers exactly what testing every
// face in order answers: the boxes are padded, so rounding never culls a triangle that
// the exhaustive test would hit, the triangles are tested with the same arithmetic four
// at a time, and hits at equal distance go to the lowest face index.
//
// Threads: a cast only reads the tree (its work is counted where the caller says), so
// any number of threads may cast through one tree at once. Build and Refit change it:
// the mesh calls them when asked for its tree (CMesh::GetRayTree), which only the
// thread that casts does, and while it reads the mesh, before anyone can cast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/cpu.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

class CMesh;

// Work done by casts (for tests and figures): triangles tested, and inner nodes whose
// boxes were tested.
struct CRayCastWork {
  uint64_t triangles_tested = 0;
  uint64_t nodes_visited = 0;
};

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
  // face's three vertices in the face's order. Its work is added to *work when given.
  bool Cast(const CMesh& mesh, const CVector3& origin, const CVector3& direction, float* nearest,
            int32_t* face, CVector3* corners = nullptr, CRayCastWork* work = nullptr) const;
  // The same on the processor variant the features allow (plain SSE2 or plain C++, or
  // AVX2, which tests a node's eight boxes in one 256-bit pass): every variant answers
  // alike, bit for bit. Cast takes the processor's.
  bool CastOn(const platform::base::CpuFeatures& features, const CMesh& mesh,
              const CVector3& origin, const CVector3& direction, float* nearest, int32_t* face,
              CVector3* corners = nullptr, CRayCastWork* work = nullptr) const;

  // The bytes the tree holds (charged to the load that made it).
  size_t GetHeldBytes() const {
    return nodes_.capacity() * sizeof(Node) + groups_.capacity() * sizeof(Group) +
           loose_.capacity() * sizeof(int32_t);
  }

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
  // A child as one word, so that a cast moves and keeps it in one register: an inner node's
  // index (always past its parent's), or kLeaf with the leaf's face count less one at
  // kCountShift and the index of its first group below. A tree holds fewer nodes and groups
  // than faces, and at most kMostBoxedFaces faces.
  static constexpr uint32_t kLeaf = 1u << 31;
  static constexpr int kCountShift = 28;
  static constexpr uint32_t kIndexMask = (1u << kCountShift) - 1;
  static constexpr uint32_t kMostBoxedFaces = kIndexMask;
  // Up to kWidth children, their boxes side by side per axis (bounds[0] the low corners,
  // bounds[1] the high ones; lane i the i-th child), so one cast tests them all at once.
  // Unused lanes have no bit in lanes.
  struct alignas(64) Node {
    float bounds[2][3][kWidth];
    uint32_t child[kWidth];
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
                float* nearest, int32_t* face, CVector3* corners, CRayCastWork* work) const;
  bool CastPlain(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                 float* nearest, int32_t* face, CVector3* corners, CRayCastWork* work) const;
  bool CastAvx2(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                float* nearest, int32_t* face, CVector3* corners, CRayCastWork* work) const;

  void Fit(const CMesh& mesh);
  Box TriangleBox(const CMesh& mesh, int32_t face) const;
  void Gather(const std::vector<BuildNode>& tree, const std::vector<int32_t>& faces);

  std::vector<Node> nodes_;
  std::vector<Group> groups_;
  // Faces with a coordinate that is not finite or huge: no box holds them, so every cast
  // tests them.
  std::vector<int32_t> loose_;
};

}  // namespace plenar
