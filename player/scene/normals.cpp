// Normal index groups and normals of a mesh.
//
// Faces meet at a vertex in groups that share one vertex normal: two faces belong to
// the same group at a vertex when a walk around the vertex can cross from one to the
// other over smooth edges. Across an edge, face i's neighbour is a face that runs the
// edge the other way (so the two agree on which side is the front), shares at most two
// of i's vertices, and is not shaded flat. Where several faces qualify (a non-manifold
// edge), the one a walk over the edge's first vertex meets last wins: the smallest
// qualifying face other than the vertex's first face, else that first face. A crease on
// the far side does not stop face i from seeing its neighbour, unless the far face comes
// later in face order (its crease then withdraws it).
//
// Groups are numbered vertex by vertex: the groups of vertex 0 first, then those of
// vertex 1, and so on; at a vertex the faces are taken in the order of the first face,
// then the others from the last to the second.
//
// Faces with a repeated vertex take no part in neighbour relations: readers remove them
// (ValidateFaces) before normals are built, and kept ones get their own groups.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "player/scene/material.h"
#include "player/scene/mesh.h"

namespace plenar {
namespace {

constexpr float kTinySquare = 1.1754944e-38f;
constexpr int32_t kNone = -1;
// The render method that shades faces flat.
constexpr int32_t kFlatMethod = 3;

// A half-edge of the edge lists: face, edge index, and the far vertex of the pair.
struct HalfEdge {
  int32_t other;  // the larger vertex of the edge
  int32_t face;
  int8_t edge;
  bool forward;  // runs from the smaller vertex to the larger one
};

// The faces around each vertex: pairs of (face, corner) packed as face * 3 + corner, in
// face order, per vertex.
struct VertexStars {
  std::vector<int32_t> start;  // vertex count + 1 offsets
  std::vector<int32_t> corners;
};

// corners: the vertex of every face corner, 3 per face.
VertexStars BuildStars(const std::vector<int32_t>& corners, int32_t vertex_count) {
  VertexStars stars;
  stars.start.assign(static_cast<size_t>(vertex_count) + 1, 0);
  for (int32_t v : corners) ++stars.start[static_cast<size_t>(v) + 1];
  for (size_t v = 0; v < static_cast<size_t>(vertex_count); ++v) {
    stars.start[v + 1] += stars.start[v];
  }
  stars.corners.resize(corners.size());
  std::vector<int32_t> fill(stars.start.begin(), stars.start.end() - 1);
  for (size_t i = 0; i < corners.size(); ++i) {
    stars.corners[static_cast<size_t>(fill[static_cast<size_t>(corners[i])]++)] =
        static_cast<int32_t>(i);
  }
  return stars;
}

class NeighbourBuilder {
 public:
  // Bits 0-2 of a face's entry in smooth: its edges that may share normals; bit 3: the
  // face has a repeated vertex.
  static constexpr uint8_t kDegenerate = 8;

  NeighbourBuilder(const std::vector<CMeshFace>& faces, const std::vector<int32_t>& corners,
                   const VertexStars& stars)
      : corners_(corners), stars_(stars), neighbours_(corners.size(), kNone) {
    smooth_.resize(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) {
      const int32_t* v = corners.data() + 3 * f;
      const CMaterial* material = faces[f].material;
      const bool flat = material && material->GetRenderMethod() == kFlatMethod;
      smooth_[f] = flat ? 0 : static_cast<uint8_t>(faces[f].edge_flags & 7);
      if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) smooth_[f] |= kDegenerate;
    }
  }

  std::vector<int32_t> Build() {
    const size_t vertex_count = stars_.start.size() - 1;
    std::vector<HalfEdge> around;
    for (size_t a = 0; a < vertex_count; ++a) {
      Collect(static_cast<int32_t>(a), around);
      // Stable by the far vertex: the faces of each edge stay in face order.
      if (around.size() < 16) {
        for (size_t i = 1; i < around.size(); ++i) {
          const HalfEdge moving = around[i];
          size_t j = i;
          for (; j > 0 && around[j - 1].other > moving.other; --j) around[j] = around[j - 1];
          around[j] = moving;
        }
      } else {
        std::stable_sort(around.begin(), around.end(),
                         [](const HalfEdge& x, const HalfEdge& y) { return x.other < y.other; });
      }
      for (size_t begin = 0; begin < around.size();) {
        size_t end = begin + 1;
        while (end < around.size() && around[end].other == around[begin].other) ++end;
        Link(static_cast<int32_t>(a), around.data() + begin, around.data() + end);
        begin = end;
      }
    }
    return std::move(neighbours_);
  }

 private:
  int32_t Vertex(int32_t face, int corner) const {
    return corners_[static_cast<size_t>(face) * 3 + static_cast<size_t>(corner)];
  }
  int32_t Third(const HalfEdge& h) const { return Vertex(h.face, (h.edge + 2) % 3); }
  bool IsSmooth(const HalfEdge& h) const {
    return (smooth_[static_cast<size_t>(h.face)] >> h.edge) & 1;
  }
  int32_t FirstFace(int32_t vertex) const {
    return stars_.corners[static_cast<size_t>(stars_.start[static_cast<size_t>(vertex)])] / 3;
  }

  // The half-edges whose smaller vertex is a, in face order.
  void Collect(int32_t a, std::vector<HalfEdge>& around) const {
    around.clear();
    const int32_t begin = stars_.start[static_cast<size_t>(a)];
    const int32_t end = stars_.start[static_cast<size_t>(a) + 1];
    for (int32_t i = begin; i < end; ++i) {
      const int32_t face = stars_.corners[static_cast<size_t>(i)] / 3;
      const int corner = stars_.corners[static_cast<size_t>(i)] % 3;
      if (smooth_[static_cast<size_t>(face)] & kDegenerate) continue;
      const int32_t next = Vertex(face, (corner + 1) % 3);
      const int32_t previous = Vertex(face, (corner + 2) % 3);
      if (next > a) around.push_back({next, face, static_cast<int8_t>(corner), true});
      if (previous > a) {
        around.push_back({previous, face, static_cast<int8_t>((corner + 2) % 3), false});
      }
    }
  }

  void SetNeighbour(const HalfEdge& h, int32_t face) {
    neighbours_[static_cast<size_t>(h.face) * 3 + static_cast<size_t>(h.edge)] = face;
  }

  // The neighbour slots of the half-edges of one edge {a, b}, a < b.
  void Link(int32_t a, const HalfEdge* begin, const HalfEdge* end) {
    if (end - begin < 2) return;
    if (end - begin == 2 && begin[0].forward != begin[1].forward) {
      // The usual edge between two faces that agree on their front: each is the other's
      // neighbour unless shaded flat, creased, or a copy of the other.
      const HalfEdge& x = begin[0];
      const HalfEdge& y = begin[1];
      if (Third(x) == Third(y)) return;
      const bool x_smooth = IsSmooth(x);
      const bool y_smooth = IsSmooth(y);
      // A later face with a crease on this edge withdraws itself.
      if (x_smooth && (y.face < x.face || y_smooth)) SetNeighbour(x, y.face);
      if (y_smooth && (x.face < y.face || x_smooth)) SetNeighbour(y, x.face);
      return;
    }
    const int32_t b = begin->other;
    for (bool forward : {true, false}) {
      // Half-edges of this direction start at x; their neighbours run the other way.
      const int32_t x = forward ? a : b;
      const int32_t first_face = FirstFace(x);
      // The first two candidates other than x's first face that differ in their third
      // vertex, and x's first face among the candidates.
      const HalfEdge* s1 = nullptr;
      const HalfEdge* s2 = nullptr;
      const HalfEdge* first = nullptr;
      for (const HalfEdge* h = begin; h != end; ++h) {
        if (h->forward == forward) continue;
        if (h->face == first_face) {
          if (!first) first = h;
        } else if (!s1) {
          s1 = h;
        } else if (!s2 && Third(*h) != Third(*s1)) {
          s2 = h;
        }
      }
      for (const HalfEdge* h = begin; h != end; ++h) {
        if (h->forward != forward || !IsSmooth(*h)) continue;
        const int32_t third = Third(*h);
        const HalfEdge* pick = nullptr;
        if (s1 && Third(*s1) != third) {
          pick = s1;
        } else if (s2) {
          pick = s2;
        } else if (first && Third(*first) != third) {
          pick = first;
        }
        if (!pick) continue;
        // A later face with a crease on this edge withdraws itself.
        if (pick->face > h->face && !IsSmooth(*pick)) continue;
        SetNeighbour(*h, pick->face);
      }
    }
  }

  const std::vector<int32_t>& corners_;
  const VertexStars& stars_;
  std::vector<int32_t> neighbours_;
  std::vector<uint8_t> smooth_;
};

// The corner of the face (its three vertices at v) at the vertex, or -1.
int FindCorner(const int32_t* v, int32_t vertex) {
  for (int c = 0; c < 3; ++c) {
    if (v[c] == vertex) return c;
  }
  return -1;
}

}  // namespace

void CMesh::AssignNormalIndices() {
  // The corners' vertices and groups in flat arrays: the walks below jump between faces.
  std::vector<int32_t> corners(faces_.size() * 3);
  for (size_t f = 0; f < faces_.size(); ++f) {
    for (int c = 0; c < 3; ++c) corners[f * 3 + static_cast<size_t>(c)] = faces_[f].indices[c];
  }
  std::vector<int32_t> group_of(corners.size(), kNone);
  const int32_t vertex_count = GetVertexCount();
  const VertexStars stars = BuildStars(corners, vertex_count);
  const std::vector<int32_t> neighbours = NeighbourBuilder(faces_, corners, stars).Build();
  // Gives every corner of the face at the vertex the group.
  const auto mark = [&](int32_t face, int32_t vertex, int32_t group) {
    for (size_t c = 0; c < 3; ++c) {
      const size_t corner = static_cast<size_t>(face) * 3 + c;
      if (corners[corner] == vertex) group_of[corner] = group;
    }
  };

  // Walks around the vertex from the start face, always over the edge at the given side
  // of the vertex (ending at it, or starting at it), marking faces until it meets no
  // neighbour or a face already grouped at this vertex.
  auto walk = [&](int32_t start, int start_corner, int32_t vertex, int32_t group, bool ending) {
    int32_t face = start;
    int corner = start_corner;
    for (;;) {
      const int edge = ending ? (corner + 2) % 3 : corner;
      const int32_t next = neighbours[static_cast<size_t>(face) * 3 + static_cast<size_t>(edge)];
      if (next == kNone) return;
      const size_t base = static_cast<size_t>(next) * 3;
      const int next_corner = FindCorner(corners.data() + base, vertex);
      if (next_corner < 0 || group_of[base + static_cast<size_t>(next_corner)] != kNone) return;
      mark(next, vertex, group);
      face = next;
      corner = next_corner;
    }
  };

  int32_t groups = 0;
  for (int32_t v = 0; v < vertex_count; ++v) {
    const int32_t begin = stars.start[static_cast<size_t>(v)];
    const int32_t end = stars.start[static_cast<size_t>(v) + 1];
    for (int32_t i = begin; i < end; ++i) {
      // The first face, then the others from the last to the second.
      const int32_t slot = i == begin ? begin : end - (i - begin);
      const int32_t packed = stars.corners[static_cast<size_t>(slot)];
      if (group_of[static_cast<size_t>(packed)] != kNone) continue;
      const int32_t face = packed / 3;
      const int corner = packed % 3;
      const int32_t group = groups++;
      mark(face, v, group);
      walk(face, corner, v, group, true);
      walk(face, corner, v, group, false);
    }
  }
  for (size_t f = 0; f < faces_.size(); ++f) {
    for (int c = 0; c < 3; ++c) {
      faces_[f].indices[kFaceNormalIndex + c] = group_of[f * 3 + static_cast<size_t>(c)];
    }
  }
  vertex_normals_.assign(static_cast<size_t>(groups), CVector3{});
}

void CMesh::BuildNormals() {
  face_normals_ = {};
  vertex_normals_ = {};
  // The walks index per-vertex tables with the faces' vertex indices, and render devices
  // read the arrays by the faces' indices once the mesh is prepared: repair first.
  const uint32_t vertex_count = static_cast<uint32_t>(vertices_.size());
  const uint32_t tex_count = static_cast<uint32_t>(tex_coords_.size());
  for (const CMeshFace& face : faces_) {
    bool outside = false;
    for (int c = 0; c < 3; ++c) {
      outside = outside || static_cast<uint32_t>(face.indices[c]) >= vertex_count ||
                (HasTexCoordIndices() && tex_count > 0 &&
                 static_cast<uint32_t>(face.indices[kFaceTexIndex + c]) >= tex_count);
    }
    if (outside) {
      ValidateFaces();
      break;
    }
  }
  AssignNormalIndices();
  face_normals_.resize(faces_.size());
  for (size_t f = 0; f < faces_.size(); ++f) {
    const int32_t* block = faces_[f].indices;
    const CVector3& p0 = vertices_[static_cast<size_t>(block[0])];
    const CVector3& p1 = vertices_[static_cast<size_t>(block[1])];
    const CVector3& p2 = vertices_[static_cast<size_t>(block[2])];
    const float ax = p0.x - p1.x, ay = p0.y - p1.y, az = p0.z - p1.z;
    const float bx = p2.x - p1.x, by = p2.y - p1.y, bz = p2.z - p1.z;
    CVector3 n = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    const float scale = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + kTinySquare);
    n = {n.x * scale, n.y * scale, n.z * scale};
    face_normals_[f] = n;
    for (int c = 0; c < 3; ++c) {
      CVector3& sum = vertex_normals_[static_cast<size_t>(block[kFaceNormalIndex + c])];
      sum.x += n.x;
      sum.y += n.y;
      sum.z += n.z;
    }
  }
  for (CVector3& n : vertex_normals_) {
    const float scale = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + kTinySquare);
    n = {n.x * scale, n.y * scale, n.z * scale};
  }
  MarkGeometryChanged();
}

}  // namespace plenar
