#include "player/scene/ray_tree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "player/device/prefetch.h"
#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"
#include "player/scene/ray_lanes.h"

namespace plenar {
namespace {

// A leaf holds at most this many faces; below it the surface-area heuristic decides.
constexpr uint32_t kMaxLeafFaces = 8;
static_assert(kMaxLeafFaces <= 8, "a leaf's face count less one is kept in three bits");
// Expected work of a binary split and of testing one group of four triangles, in the same
// unit. Binary splits gather into eight-way nodes, a split costing about half a group's
// test (from a third to two thirds of it the casts ran alike).
constexpr float kNodeCost = 0.5f;
constexpr float kGroupCost = 1.0f;
// Levels split by the heuristic; below them the median halves, so no binary tree has
// more than this plus 32 levels of inner nodes, nor has the eight-way tree gathered from it.
constexpr uint32_t kSahDepth = 40;
// Levels of inner nodes a tree may have.
constexpr uint32_t kTreeDepth = kSahDepth + 33;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float Axis(const CVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

uint32_t Groups(uint32_t faces) { return (faces + 3) / 4; }

// Past this size the triangle test's rounding is far larger than any margin a box could
// take, so such triangles are tested on every cast instead.
constexpr float kLargestBoxed = 1e15f;

bool Boxable(const CVector3* v, const int32_t* index) {
  for (int k = 0; k < 3; ++k) {
    for (int a = 0; a < 3; ++a) {
      if (!(std::fabs(Axis(v[index[k]], a)) < kLargestBoxed)) return false;
    }
  }
  return true;
}

// The face's three vertex indices, or null when the face has none or one is out of range.
const int32_t* FaceIndices(const CMesh& mesh, int32_t face) {
  const CMeshFace& f = mesh.GetFaces()[face];
  if (!f.indices) return nullptr;
  const int32_t* index = f.indices + kFaceVertexIndex;
  for (int k = 0; k < 3; ++k) {
    if (index[k] < 0 || index[k] >= mesh.GetVertexCount()) return nullptr;
  }
  return index;
}

}  // namespace

CMeshRayTree::Box CMeshRayTree::TriangleBox(const CMesh& mesh, int32_t face) const {
  const int32_t* index = FaceIndices(mesh, face);
  const CVector3* v = mesh.GetVertices();
  Box box;
  float largest = 0.0f;
  for (int a = 0; a < 3; ++a) {
    box.lo[a] = box.hi[a] = Axis(v[index[0]], a);
    for (int k = 1; k < 3; ++k) {
      box.lo[a] = std::min(box.lo[a], Axis(v[index[k]], a));
      box.hi[a] = std::max(box.hi[a], Axis(v[index[k]], a));
    }
    largest = std::max({largest, std::fabs(box.lo[a]), std::fabs(box.hi[a])});
  }
  // The triangle test rounds: a ray it counts as a hit passes within a few units in the
  // last place of the coordinates, so the box takes a margin well beyond that.
  const float pad = largest * 1e-4f + 1e-30f;
  for (int a = 0; a < 3; ++a) {
    box.lo[a] -= pad;
    box.hi[a] += pad;
  }
  return box;
}

void CMeshRayTree::Build(const CMesh& mesh) {
  nodes_.clear();
  groups_.clear();
  loose_.clear();
  std::vector<int32_t> faces;
  std::vector<CVector3> centres;
  const CVector3* v = mesh.GetVertices();
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const int32_t* index = FaceIndices(mesh, f);
    if (!index) continue;
    if (!Boxable(v, index)) {
      loose_.push_back(f);
      continue;
    }
    faces.push_back(f);
    centres.push_back({(v[index[0]].x + v[index[1]].x + v[index[2]].x) / 3.0f,
                       (v[index[0]].y + v[index[1]].y + v[index[2]].y) / 3.0f,
                       (v[index[0]].z + v[index[1]].z + v[index[2]].z) / 3.0f});
  }
  if (faces.size() > kMostBoxedFaces) {
    // Beyond what a child's word indexes: the rest is tested on every cast.
    loose_.insert(loose_.end(), faces.begin() + kMostBoxedFaces, faces.end());
    faces.resize(kMostBoxedFaces);
    centres.resize(kMostBoxedFaces);
  }
  if (faces.empty()) return;
  std::vector<Box> boxes(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) boxes[i] = TriangleBox(mesh, faces[i]);
  auto area = [](const Box& b) {
    const float x = b.hi[0] - b.lo[0], y = b.hi[1] - b.lo[1], z = b.hi[2] - b.lo[2];
    return x * y + y * z + z * x;
  };
  auto grow = [](Box* into, const Box& b) {
    for (int k = 0; k < 3; ++k) {
      into->lo[k] = std::min(into->lo[k], b.lo[k]);
      into->hi[k] = std::max(into->hi[k], b.hi[k]);
    }
  };
  const Box kEmpty{{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}};
  // Faces by position in the build's order, which the splits permute.
  std::vector<uint32_t> slots(faces.size());
  for (uint32_t i = 0; i < slots.size(); ++i) slots[i] = i;
  std::vector<BuildNode> tree;
  tree.reserve(2 * faces.size());
  tree.push_back({kEmpty, 0, static_cast<uint32_t>(faces.size())});
  struct Work {
    uint32_t node, begin, end, depth;
  };
  std::vector<Work> work{{0, 0, static_cast<uint32_t>(faces.size()), 0}};
  while (!work.empty()) {
    const Work w = work.back();
    work.pop_back();
    const uint32_t count = w.end - w.begin;
    Box box = kEmpty;
    float lo[3] = {kInfinity, kInfinity, kInfinity}, hi[3] = {-kInfinity, -kInfinity, -kInfinity};
    for (uint32_t i = w.begin; i < w.end; ++i) {
      grow(&box, boxes[slots[i]]);
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], Axis(centres[slots[i]], a));
        hi[a] = std::max(hi[a], Axis(centres[slots[i]], a));
      }
    }
    tree[w.node].box = box;
    auto make_leaf = [&] {
      tree[w.node].first = w.begin;
      tree[w.node].count = count;
    };
    if (count == 1) {
      make_leaf();
      continue;
    }
    // The split with the least expected work (surface-area heuristic over 32 bins of the
    // centres per axis); the median of the widest axis when no split separates them.
    constexpr int kBins = 32;
    int best_axis = -1;
    float best_cost = kInfinity;
    int best_bin = 0;
    // Deep in the tree the median takes over, which bounds the depth (and the cast's
    // stack) whatever the triangles are.
    for (int a = 0; a < 3 && w.depth < kSahDepth; ++a) {
      const float width = hi[a] - lo[a];
      if (!(width > 0.0f)) continue;
      Box bins[kBins];
      uint32_t counts[kBins] = {};
      for (Box& b : bins) b = kEmpty;
      for (uint32_t i = w.begin; i < w.end; ++i) {
        const int b = std::clamp(
            static_cast<int>((Axis(centres[slots[i]], a) - lo[a]) / width * kBins), 0, kBins - 1);
        ++counts[b];
        grow(&bins[b], boxes[slots[i]]);
      }
      float right_cost[kBins];
      Box acc = kEmpty;
      uint32_t n = 0;
      for (int b = kBins - 1; b > 0; --b) {
        grow(&acc, bins[b]);
        n += counts[b];
        right_cost[b] = n ? area(acc) * static_cast<float>(Groups(n)) : -1.0f;
      }
      acc = kEmpty;
      n = 0;
      for (int b = 0; b + 1 < kBins; ++b) {
        grow(&acc, bins[b]);
        n += counts[b];
        if (n == 0 || right_cost[b + 1] < 0.0f) continue;
        const float cost = area(acc) * static_cast<float>(Groups(n)) + right_cost[b + 1];
        if (cost < best_cost) {
          best_cost = cost;
          best_axis = a;
          best_bin = b;
        }
      }
    }
    if (count <= kMaxLeafFaces) {
      // A leaf when no split separates the faces or testing them all costs no more.
      const float leaf = kGroupCost * area(box) * static_cast<float>(Groups(count));
      if (best_axis < 0 || leaf <= kNodeCost * area(box) + kGroupCost * best_cost) {
        make_leaf();
        continue;
      }
    }
    uint32_t middle = w.begin;
    if (best_axis >= 0) {
      const int a = best_axis;
      const float width = hi[a] - lo[a];
      // The same binning as above decides each side, so both sides are non-empty.
      auto left_side = [&](uint32_t slot) {
        return std::clamp(static_cast<int>((Axis(centres[slot], a) - lo[a]) / width * kBins), 0,
                          kBins - 1) <= best_bin;
      };
      middle = static_cast<uint32_t>(
          std::stable_partition(slots.begin() + w.begin, slots.begin() + w.end, left_side) -
          slots.begin());
    }
    if (middle == w.begin || middle == w.end) {
      int axis = 0;
      for (int a = 1; a < 3; ++a) {
        if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
      }
      middle = w.begin + count / 2;
      std::nth_element(slots.begin() + w.begin, slots.begin() + middle, slots.begin() + w.end,
                       [&](uint32_t x, uint32_t y) {
                         const float cx = Axis(centres[x], axis), cy = Axis(centres[y], axis);
                         return cx < cy || (cx == cy && x < y);
                       });
    }
    const uint32_t left = static_cast<uint32_t>(tree.size());
    tree.push_back({kEmpty, 0, 0});
    tree.push_back({kEmpty, 0, 0});
    tree[w.node].first = left;
    tree[w.node].count = 0;
    work.push_back({left, w.begin, middle, w.depth + 1});
    work.push_back({left + 1, middle, w.end, w.depth + 1});
  }
  std::vector<int32_t> ordered(faces.size());
  for (size_t i = 0; i < slots.size(); ++i) ordered[i] = faces[slots[i]];
  Gather(tree, ordered);
  Fit(mesh);
}

void CMeshRayTree::Gather(const std::vector<BuildNode>& tree, const std::vector<int32_t>& faces) {
  auto area = [](const Box& b) {
    const float x = b.hi[0] - b.lo[0], y = b.hi[1] - b.lo[1], z = b.hi[2] - b.lo[2];
    return x * y + y * z + z * x;
  };
  struct Work {
    uint32_t node, built;
  };
  nodes_.assign(1, Node{});
  std::vector<Work> work{{0, 0}};
  while (!work.empty()) {
    const Work w = work.back();
    work.pop_back();
    // The binary node's children, then the widest inner one among them replaced by its
    // own children until the node is full (or holds only leaves).
    uint32_t lanes[kWidth];
    int n = 0;
    const BuildNode& built = tree[w.built];
    if (built.count) {
      lanes[n++] = w.built;  // a tree that is one leaf
    } else {
      lanes[n++] = built.first;
      lanes[n++] = built.first + 1;
      while (n < kWidth) {
        int widest = -1;
        float widest_area = -1.0f;
        for (int i = 0; i < n; ++i) {
          const BuildNode& c = tree[lanes[i]];
          if (c.count == 0 && area(c.box) > widest_area) {
            widest_area = area(c.box);
            widest = i;
          }
        }
        if (widest < 0) break;
        const uint32_t inner = tree[lanes[widest]].first;
        lanes[widest] = inner;
        lanes[n++] = inner + 1;
      }
    }
    Node node{};
    node.lanes = (1u << n) - 1;
    for (int i = 0; i < n; ++i) {
      const BuildNode& c = tree[lanes[i]];
      if (c.count) {
        node.child[i] =
            kLeaf | (c.count - 1) << kCountShift | static_cast<uint32_t>(groups_.size());
        for (uint32_t k = 0; k < c.count; k += 4) {
          Group g{};
          for (uint32_t l = 0; l < 4; ++l)
            g.face[l] = k + l < c.count ? faces[c.first + k + l] : -1;
          groups_.push_back(g);
        }
      } else {
        node.child[i] = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(Node{});
        work.push_back({node.child[i], lanes[i]});
      }
    }
    nodes_[w.node] = node;
  }
  // Held for as long as the mesh: without the slack of growing.
  nodes_.shrink_to_fit();
  groups_.shrink_to_fit();
}

void CMeshRayTree::Refit(const CMesh& mesh) {
  // A moved vertex may have left or entered the range that boxes hold: then the tree
  // is built anew.
  const CVector3* v = mesh.GetVertices();
  for (const Group& g : groups_) {
    for (int32_t f : g.face) {
      if (f >= 0 && !Boxable(v, FaceIndices(mesh, f))) return Build(mesh);
    }
  }
  for (int32_t f : loose_) {
    if (Boxable(v, FaceIndices(mesh, f))) return Build(mesh);
  }
  Fit(mesh);
}

void CMeshRayTree::Fit(const CMesh& mesh) {
  const CVector3* v = mesh.GetVertices();
  for (Group& g : groups_) {
    for (int l = 0; l < 4; ++l) {
      const int32_t* index = g.face[l] >= 0 ? FaceIndices(mesh, g.face[l]) : nullptr;
      for (int k = 0; k < 3; ++k) {
        const CVector3 corner = index ? v[index[2 - k]] : CVector3{};
        for (int a = 0; a < 3; ++a) g.v[k][a][l] = Axis(corner, a);
      }
    }
  }
  // Children always stand after their parent, so walking backwards meets them first.
  std::vector<Box> node_boxes(nodes_.size());
  for (size_t n = nodes_.size(); n-- > 0;) {
    Node& node = nodes_[n];
    Box all{{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}};
    for (int i = 0; i < kWidth; ++i) {
      Box box{{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}};
      if (node.lanes >> i & 1) {
        const uint32_t child = node.child[i];
        if (child & kLeaf) {
          const Group* g = &groups_[child & kIndexMask];
          for (uint32_t k = 0; k <= (child & ~kLeaf) >> kCountShift; ++k) {
            const Box b = TriangleBox(mesh, g[k / 4].face[k % 4]);
            for (int a = 0; a < 3; ++a) {
              box.lo[a] = std::min(box.lo[a], b.lo[a]);
              box.hi[a] = std::max(box.hi[a], b.hi[a]);
            }
          }
        } else {
          box = node_boxes[child];
        }
      }
      for (int a = 0; a < 3; ++a) {
        node.bounds[0][a][i] = box.lo[a];
        node.bounds[1][a][i] = box.hi[a];
        all.lo[a] = std::min(all.lo[a], box.lo[a]);
        all.hi[a] = std::max(all.hi[a], box.hi[a]);
      }
    }
    node_boxes[n] = all;
  }
}

// Inlined into each variant, which compiles it for its own processor.
template <int kVariant>
[[gnu::always_inline]] inline bool CMeshRayTree::CastBody(const CMesh& mesh, const CVector3& origin,
                                                          const CVector3& direction, float* nearest,
                                                          int32_t* face, CVector3* corners,
                                                          CRayCastWork* work) const {
  using namespace ray_lanes;
  float best = *nearest;
  int32_t best_face = *face;
  bool found = false;
  // Where the best hit's corners are kept: its group and lane, or the mesh's (group null).
  const Group* best_group = nullptr;
  int best_lane = 0;
  // Whether a box entered past this lies past the nearest hit so far, with a little
  // slack: the triangle test's t is rounded too.
  float limit = best + std::fabs(best) * 1e-4f;
  auto offer = [&](int32_t f, float t, const Group* group, int lane) {
    if (t < best || (t == best && best_face >= 0 && f < best_face)) {
      best = t;
      best_face = f;
      best_group = group;
      best_lane = lane;
      found = true;
      limit = best + std::fabs(best) * 1e-4f;
    }
  };
  const CVector3* v = mesh.GetVertices();
  for (int32_t f : loose_) {
    // The tree holds only faces whose indices were valid, and the mesh rebuilds it when
    // its faces or vertex count change.
    const int32_t* index = mesh.GetFaces()[f].indices + kFaceVertexIndex;
    float t, u, w;
    if (IntersectRayTriangle(origin, direction, v[index[2]], v[index[1]], v[index[0]], &t, &u,
                             &w) &&
        t >= 0.0f)
      offer(f, t, nullptr, 0);
  }
  uint64_t tested = loose_.size(), visited = 0;
  if (!nodes_.empty()) {
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const Ray4 ray{{Splat(o[0]), Splat(o[1]), Splat(o[2])},
                   {Splat(d[0]), Splat(d[1]), Splat(d[2])}};
    // The triangle test rounds in proportion to the ray's coordinates too: the boxes grow
    // by a margin of their size for this ray.
    float ray_size = 0.0f;
    for (int a = 0; a < 3; ++a) ray_size = std::max({ray_size, std::fabs(o[a]), std::fabs(d[a])});
    const float ray_pad = ray_size * 1e-4f;
    // Per axis the slab the ray meets first (the low corners when it runs up the axis)
    // and the one it leaves by, each moved out by the margin. A zero direction component
    // gives infinite slab distances, or NaN on a slab's plane, which the max and min
    // below pass over: such an axis then limits nothing.
    F4 inverse[3], o_near[3], o_far[3];
#if defined(__x86_64__) || defined(__i386__)
    // The same eight wide, for the AVX2 variant.
    F8 inverse8[3], o_near8[3], o_far8[3];
#endif
    // Where each axis's near and far slabs stand in a node's bounds.
    int near_at[3], far_at[3];
    for (int a = 0; a < 3; ++a) {
      // Without branches: the direction's signs are as likely one way as the other.
      const float inv = 1.0f / d[a];
      const int down = std::signbit(inv) ? 1 : 0;
      near_at[a] = down * 3 * kWidth + kWidth * a;
      far_at[a] = (1 - down) * 3 * kWidth + kWidth * a;
      inverse[a] = Splat(inv);
      const float toward = std::copysign(ray_pad, inv);
      o_near[a] = Splat(o[a] + toward);
      o_far[a] = Splat(o[a] - toward);
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (kVariant == 1) {
        inverse8[a] = inv - F8{};
        o_near8[a] = (o[a] + toward) - F8{};
        o_far8[a] = (o[a] - toward) - F8{};
      }
#endif
    }
    // A child's word and where the ray enters its box: eight bytes, moved in one register.
    struct Pending {
      uint32_t child;
      float enter;
    };
    // A cast leaves at most all but one of a node's children waiting per level it descends.
    Pending stack[(kWidth - 1) * kTreeDepth];
    static_assert(sizeof(Pending) == sizeof(uint64_t));
    uint32_t top = 0;
    Pending at{0, -kInfinity};
    for (;;) {
      if (!(at.child & kLeaf)) {
        ++visited;
        const Node& node = nodes_[at.child];
        // All eight children at once in the AVX2 variant, else four lanes at a time: the
        // low half, then the high half. The ray runs from 0 to the nearest hit so far: a
        // box is met when it enters before it leaves within that span, which culls boxes
        // missed, left behind the origin or entered only past the nearest hit.
        alignas(32) float enters[kWidth];
        int hit = 0;
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (kVariant == 1) {
          // All eight at once, lane for lane the operations of the four-lane halves below.
          const float* bounds = &node.bounds[0][0][0];
          F8 enter = F8{}, leave = limit - F8{};
#pragma GCC unroll 3
          for (int a = 0; a < 3; ++a) {
            F8 near, far;
            std::memcpy(&near, bounds + near_at[a], sizeof near);
            std::memcpy(&far, bounds + far_at[a], sizeof far);
            // The running bound second, so that a NaN slab (a ray in a slab's plane) leaves it.
            const F8 in = (near - o_near8[a]) * inverse8[a];
            const F8 out = (far - o_far8[a]) * inverse8[a];
            enter = in > enter ? in : enter;
            leave = out < leave ? out : leave;
          }
          hit = ~SignBits8(enter > leave) & 0xFF;
          Store8(enters, enter);
        } else
#endif
        {
#pragma GCC unroll 2
          for (int half = 0; half < kWidth; half += 4) {
            const float* bounds = &node.bounds[0][0][half];
            auto slab = [&](int at_offset, const F4& from, int a) {
              return Mul(Sub(Load(bounds + at_offset), from), inverse[a]);
            };
            // The running bound second, so that a NaN slab (a ray in a slab's plane) leaves
            // it.
            const F4 enter = Max(slab(near_at[2], o_near[2], 2),
                                 Max(slab(near_at[1], o_near[1], 1),
                                     Max(slab(near_at[0], o_near[0], 0), Splat(0.0f))));
            const F4 leave = Min(
                slab(far_at[2], o_far[2], 2),
                Min(slab(far_at[1], o_far[1], 1), Min(slab(far_at[0], o_far[0], 0), Splat(limit))));
            hit |= (~Mask(Gt(enter, leave)) & 15) << half;
            Store(enters + half, enter);
          }
        }
        hit &= static_cast<int>(node.lanes);
        if (hit) {
          // The boxes met are scattered over the tree: ask for all of them at once, so
          // that the waits for those visited later overlap the work on the nearest. The
          // same span for either kind, so no branch picks the size: a node, or a leaf's
          // first group (which may start anywhere in a line) and what follows it; asking
          // for more, to the end of a second group, was no faster.
          static_assert(sizeof(Node) == 256 && sizeof(Group) <= 256 - 64);
          auto ask = [&](int i) {
            const uint32_t child = node.child[i];
            PrefetchLines(child & kLeaf ? static_cast<const void*>(&groups_[child & kIndexMask])
                                        : static_cast<const void*>(&nodes_[child]),
                          256);
          };
          // Nearer boxes first, so that an early hit culls the farther ones: the nearest
          // is next, the others wait on the stack farthest deepest. Mostly one or two
          // boxes are met, as likely one as two: both take the same path, without
          // branches.
          const int first = std::countr_zero(static_cast<unsigned>(hit));
          const int rest = hit & (hit - 1);
          if (!(rest & (rest - 1))) {
            const int second = rest ? std::countr_zero(static_cast<unsigned>(rest)) : first;
            ask(first);
            ask(second);
            const Pending a{node.child[first], enters[first]};
            const Pending b{node.child[second], enters[second]};
            // Swapped by a mask, not a jump, which would go either way as often.
            const uint64_t pa = std::bit_cast<uint64_t>(a), pb = std::bit_cast<uint64_t>(b);
            const uint64_t flip = (pa ^ pb) & (0 - uint64_t{b.enter < a.enter});
            at = std::bit_cast<Pending>(pa ^ flip);
            stack[top] = std::bit_cast<Pending>(pb ^ flip);
            top += rest != 0;
            continue;
          }
          for (int h = hit; h; h &= h - 1) ask(std::countr_zero(static_cast<unsigned>(h)));
          int i = first;
          at = {node.child[i], enters[i]};
          hit = rest;
          i = std::countr_zero(static_cast<unsigned>(hit));
          Pending other{node.child[i], enters[i]};
          hit &= hit - 1;
          // Three or more: sorted farthest first.
          Pending next[kWidth] = {at, other};
          if (next[0].enter < next[1].enter) std::swap(next[0], next[1]);
          int n = 2;
          for (; hit; hit &= hit - 1) {
            i = std::countr_zero(static_cast<unsigned>(hit));
            const Pending p{node.child[i], enters[i]};
            int k = n++;
            for (; k > 0 && next[k - 1].enter < p.enter; --k) next[k] = next[k - 1];
            next[k] = p;
          }
          for (int k = 0; k + 1 < n; ++k) stack[top++] = next[k];
          at = next[n - 1];
          continue;
        }
      } else {
        const Group* g = &groups_[at.child & kIndexMask];
        const uint32_t count = ((at.child & ~kLeaf) >> kCountShift) + 1;
        for (uint32_t k = 0; k < Groups(count); ++k) {
          float t[4];
          for (int hits = IntersectFour(ray, g[k].v, t); hits; hits &= hits - 1) {
            const int i = std::countr_zero(static_cast<unsigned>(hits));
            if (t[i] >= 0.0f) offer(g[k].face[i], t[i], &g[k], i);
          }
        }
        tested += count;
      }
      // Entered before a hit found since it was pushed: look again.
      bool more = false;
      while (top && !more) {
        at = stack[--top];
        more = !(at.enter > limit);
      }
      if (!more) break;
    }
  }
  if (work) {
    work->triangles_tested += tested;
    work->nodes_visited += visited;
  }
  *nearest = best;
  *face = best_face;
  if (found && corners) {
    if (best_group) {
      // Kept nearby, which spares three scattered reads of the mesh per hit.
      for (int k = 0; k < 3; ++k) {
        const auto& c = best_group->v[2 - k];
        corners[k] = {c[0][best_lane], c[1][best_lane], c[2][best_lane]};
      }
    } else {
      const int32_t* index = mesh.GetFaces()[best_face].indices + kFaceVertexIndex;
      for (int k = 0; k < 3; ++k) corners[k] = v[index[k]];
    }
  }
  return found;
}

bool CMeshRayTree::Cast(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                        float* nearest, int32_t* face, CVector3* corners,
                        CRayCastWork* work) const {
  static const platform::base::CpuFeatures features = platform::base::QueryCpuFeatures();
  return CastOn(features, mesh, origin, direction, nearest, face, corners, work);
}

bool CMeshRayTree::CastOn(const platform::base::CpuFeatures& features, const CMesh& mesh,
                          const CVector3& origin, const CVector3& direction, float* nearest,
                          int32_t* face, CVector3* corners, CRayCastWork* work) const {
#if defined(__x86_64__) || defined(__i386__)
  if (features.avx2) return CastAvx2(mesh, origin, direction, nearest, face, corners, work);
#endif
  (void)features;
  return CastPlain(mesh, origin, direction, nearest, face, corners, work);
}

bool CMeshRayTree::CastPlain(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                             float* nearest, int32_t* face, CVector3* corners,
                             CRayCastWork* work) const {
  return CastBody<0>(mesh, origin, direction, nearest, face, corners, work);
}

#if defined(__x86_64__) || defined(__i386__)
// The same operations with the AVX encodings (three operands, fewer register copies), and
// no fused multiply-add, so that every product and sum rounds as in the plain variant.
[[gnu::target("avx2")]] bool CMeshRayTree::CastAvx2(const CMesh& mesh, const CVector3& origin,
                                                    const CVector3& direction, float* nearest,
                                                    int32_t* face, CVector3* corners,
                                                    CRayCastWork* work) const {
  return CastBody<1>(mesh, origin, direction, nearest, face, corners, work);
}
#else
bool CMeshRayTree::CastAvx2(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                            float* nearest, int32_t* face, CVector3* corners,
                            CRayCastWork* work) const {
  return CastPlain(mesh, origin, direction, nearest, face, corners, work);
}
#endif

}  // namespace plenar
