#include "player/scene/ray_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/scene/camera_node.h"
#include "player/scene/mesh.h"

namespace plenar {
namespace {

constexpr uint32_t kLeafSize = 4;
// Levels split by the heuristic; below them the median halves, so no tree is deeper than
// this plus 32 levels.
constexpr uint32_t kSahDepth = 40;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float Axis(const CVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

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
  order_.clear();
  loose_.clear();
  std::vector<CVector3> centres;
  const CVector3* v = mesh.GetVertices();
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const int32_t* index = FaceIndices(mesh, f);
    if (!index) continue;
    if (!Boxable(v, index)) {
      loose_.push_back(f);
      continue;
    }
    order_.push_back(f);
    centres.push_back({(v[index[0]].x + v[index[1]].x + v[index[2]].x) / 3.0f,
                       (v[index[0]].y + v[index[1]].y + v[index[2]].y) / 3.0f,
                       (v[index[0]].z + v[index[1]].z + v[index[2]].z) / 3.0f});
  }
  if (order_.empty()) return;
  std::vector<Box> boxes(order_.size());
  for (size_t i = 0; i < order_.size(); ++i) boxes[i] = TriangleBox(mesh, order_[i]);
  // Centres by position in order_, which the splits permute along with it.
  std::vector<uint32_t> slots(order_.size());
  for (uint32_t i = 0; i < slots.size(); ++i) slots[i] = i;
  nodes_.reserve(2 * order_.size() / kLeafSize + 2);
  nodes_.push_back({{}, 0, static_cast<uint32_t>(order_.size())});
  struct Work {
    uint32_t node, begin, end, depth;
  };
  std::vector<Work> work{{0, 0, static_cast<uint32_t>(order_.size()), 0}};
  while (!work.empty()) {
    const Work w = work.back();
    work.pop_back();
    const uint32_t count = w.end - w.begin;
    if (count <= kLeafSize) {
      nodes_[w.node].first = w.begin;
      nodes_[w.node].count = count;
      continue;
    }
    float lo[3] = {kInfinity, kInfinity, kInfinity}, hi[3] = {-kInfinity, -kInfinity, -kInfinity};
    for (uint32_t i = w.begin; i < w.end; ++i) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], Axis(centres[slots[i]], a));
        hi[a] = std::max(hi[a], Axis(centres[slots[i]], a));
      }
    }
    // The split with the least expected work (surface-area heuristic over 16 bins of the
    // centres per axis); the median of the widest axis when no split separates them.
    constexpr int kBins = 16;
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
      for (Box& b : bins) {
        for (int k = 0; k < 3; ++k) {
          b.lo[k] = kInfinity;
          b.hi[k] = -kInfinity;
        }
      }
      auto bin_of = [&](float c) {
        const int b = static_cast<int>((c - lo[a]) / width * kBins);
        return std::clamp(b, 0, kBins - 1);
      };
      for (uint32_t i = w.begin; i < w.end; ++i) {
        const int b = bin_of(Axis(centres[slots[i]], a));
        ++counts[b];
        const Box& t = boxes[slots[i]];
        for (int k = 0; k < 3; ++k) {
          bins[b].lo[k] = std::min(bins[b].lo[k], t.lo[k]);
          bins[b].hi[k] = std::max(bins[b].hi[k], t.hi[k]);
        }
      }
      auto area = [](const Box& b) {
        const float x = b.hi[0] - b.lo[0], y = b.hi[1] - b.lo[1], z = b.hi[2] - b.lo[2];
        return x * y + y * z + z * x;
      };
      float right_area[kBins];
      uint32_t right_count[kBins];
      Box acc = bins[kBins - 1];
      uint32_t n = 0;
      for (int b = kBins - 1; b > 0; --b) {
        if (b < kBins - 1) {
          for (int k = 0; k < 3; ++k) {
            acc.lo[k] = std::min(acc.lo[k], bins[b].lo[k]);
            acc.hi[k] = std::max(acc.hi[k], bins[b].hi[k]);
          }
        }
        n += counts[b];
        right_area[b] = n ? area(acc) : 0.0f;
        right_count[b] = n;
      }
      acc = bins[0];
      n = 0;
      for (int b = 0; b + 1 < kBins; ++b) {
        if (b > 0) {
          for (int k = 0; k < 3; ++k) {
            acc.lo[k] = std::min(acc.lo[k], bins[b].lo[k]);
            acc.hi[k] = std::max(acc.hi[k], bins[b].hi[k]);
          }
        }
        n += counts[b];
        if (n == 0 || right_count[b + 1] == 0) continue;
        const float cost = area(acc) * static_cast<float>(n) +
                           right_area[b + 1] * static_cast<float>(right_count[b + 1]);
        if (cost < best_cost) {
          best_cost = cost;
          best_axis = a;
          best_bin = b;
        }
      }
    }
    uint32_t middle = w.begin + count / 2;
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
    const uint32_t left = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({{}, 0, 0});
    nodes_.push_back({{}, 0, 0});
    nodes_[w.node].first = left;
    nodes_[w.node].count = 0;
    work.push_back({left, w.begin, middle, w.depth + 1});
    work.push_back({left + 1, middle, w.end, w.depth + 1});
  }
  std::vector<int32_t> faces(order_.size());
  for (size_t i = 0; i < slots.size(); ++i) faces[i] = order_[slots[i]];
  order_.swap(faces);
  Fit(mesh);
}

void CMeshRayTree::Refit(const CMesh& mesh) {
  // A moved vertex may have left or entered the range that boxes hold: then the tree
  // is built anew.
  const CVector3* v = mesh.GetVertices();
  for (int32_t f : order_) {
    if (!Boxable(v, FaceIndices(mesh, f))) return Build(mesh);
  }
  for (int32_t f : loose_) {
    if (Boxable(v, FaceIndices(mesh, f))) return Build(mesh);
  }
  Fit(mesh);
}

void CMeshRayTree::Fit(const CMesh& mesh) {
  const CVector3* v = mesh.GetVertices();
  corners_.resize(order_.size());
  for (size_t i = 0; i < order_.size(); ++i) {
    const int32_t* index = FaceIndices(mesh, order_[i]);
    corners_[i] = {{v[index[2]], v[index[1]], v[index[0]]}};
  }
  // Children always stand after their parent.
  for (size_t n = nodes_.size(); n-- > 0;) {
    Node& node = nodes_[n];
    if (node.count) {
      node.box = TriangleBox(mesh, order_[node.first]);
      for (uint32_t i = 1; i < node.count; ++i) {
        const Box b = TriangleBox(mesh, order_[node.first + i]);
        for (int a = 0; a < 3; ++a) {
          node.box.lo[a] = std::min(node.box.lo[a], b.lo[a]);
          node.box.hi[a] = std::max(node.box.hi[a], b.hi[a]);
        }
      }
    } else {
      const Box& l = nodes_[node.first].box;
      const Box& r = nodes_[node.first + 1].box;
      for (int a = 0; a < 3; ++a) {
        node.box.lo[a] = std::min(l.lo[a], r.lo[a]);
        node.box.hi[a] = std::max(l.hi[a], r.hi[a]);
      }
    }
  }
  children_.assign(nodes_.size(), Children{});
  for (size_t n = 0; n < nodes_.size(); ++n) {
    const Node& node = nodes_[n];
    if (node.count) continue;
    for (uint32_t c = 0; c < 2; ++c) {
      const Node& child = nodes_[node.first + c];
      for (int a = 0; a < 3; ++a) {
        children_[n].lo[a][c] = child.box.lo[a];
        children_[n].hi[a][c] = child.box.hi[a];
      }
      children_[n].first[c] = child.count ? child.first : node.first + c;
      children_[n].count[c] = child.count;
    }
  }
}

const CMatrix4x4& CMeshRayTree::InverseOf(const CMatrix4x4& world) const {
  if (!have_inverse_ || std::memcmp(world.m, world_.m, sizeof world.m) != 0) {
    world_ = world;
    world.Inverse(&inverse_);
    have_inverse_ = true;
  }
  return inverse_;
}

bool CMeshRayTree::Cast(const CMesh& mesh, const CVector3& origin, const CVector3& direction,
                        float* nearest, int32_t* face) const {
  const CVector3* v = mesh.GetVertices();
  bool found = false;
  auto test_corners = [&](int32_t f, const CVector3& a, const CVector3& b, const CVector3& c) {
    ++triangles_tested_;
    float t, u, w;
    if (!IntersectRayTriangle(origin, direction, a, b, c, &t, &u, &w) || !(t >= 0.0f)) return;
    if (t < *nearest || (t == *nearest && *face >= 0 && f < *face)) {
      *nearest = t;
      *face = f;
      found = true;
    }
  };
  for (int32_t f : loose_) {
    // The tree holds only faces whose indices were valid, and the mesh rebuilds it when
    // its faces or vertex count change.
    const int32_t* index = mesh.GetFaces()[f].indices + kFaceVertexIndex;
    test_corners(f, v[index[2]], v[index[1]], v[index[0]]);
  }
  if (nodes_.empty()) return found;
  const float o[3] = {origin.x, origin.y, origin.z};
  const float d[3] = {direction.x, direction.y, direction.z};
  // The triangle test rounds in proportion to the ray's coordinates too: the boxes grow
  // by a margin of their size for this ray.
  float ray_size = 0.0f;
  for (int a = 0; a < 3; ++a) ray_size = std::max({ray_size, std::fabs(o[a]), std::fabs(d[a])});
  const float ray_pad = ray_size * 1e-4f;
  // The margin moves the slabs: (lo - pad - o) and (hi + pad - o). A zero direction
  // component gives infinite slab distances, or NaN on a slab's plane, which the max and
  // min below pass over: such an axis then limits nothing.
  float inverse[3], o_low[3], o_high[3];
  for (int a = 0; a < 3; ++a) {
    inverse[a] = 1.0f / d[a];
    o_low[a] = o[a] + ray_pad;
    o_high[a] = o[a] - ray_pad;
  }
  // Whether a box entered at t lies past the nearest hit so far, with a little slack: the
  // triangle test's t is rounded too.
  auto past_nearest = [&](float t) { return t > *nearest + std::fabs(*nearest) * 1e-4f; };
  // Where the ray enters the box, or +infinity when it misses it, leaves it behind the
  // origin, or enters only past the nearest hit so far.
  auto enters = [&](const Box& box) {
    float enter = -kInfinity, leave = kInfinity;
    for (int a = 0; a < 3; ++a) {
      float t0 = (box.lo[a] - o_low[a]) * inverse[a];
      float t1 = (box.hi[a] - o_high[a]) * inverse[a];
      if (t0 > t1) std::swap(t0, t1);
      enter = std::max(enter, t0);
      leave = std::min(leave, t1);
    }
    if (enter > leave || leave < 0.0f || past_nearest(enter)) return kInfinity;
    return enter;
  };
  // Nearer boxes first, so that an early hit culls the farther ones. An entry is a
  // leaf's faces (count > 0) or an inner node (count 0, first its index).
  struct Pending {
    uint32_t first;
    uint32_t count;
    float enter;
  };
  auto test_leaf = [&](uint32_t first, uint32_t count) {
    for (uint32_t i = first; i < first + count; ++i) {
      const Corners& c = corners_[i];
      test_corners(order_[i], c.v[0], c.v[1], c.v[2]);
    }
  };
  Pending stack[128];
  uint32_t top = 0;
  if (const float enter = enters(nodes_[0].box); enter != kInfinity) {
    stack[top++] = {nodes_[0].count ? nodes_[0].first : 0, nodes_[0].count, enter};
  }
  while (top) {
    const Pending pending = stack[--top];
    // Entered before a hit found since it was pushed: look again.
    if (past_nearest(pending.enter)) continue;
    if (pending.count) {
      test_leaf(pending.first, pending.count);
      continue;
    }
    const Children& node = children_[pending.first];
    float enter_lanes[2], leave_lanes[2];
#if defined(__SSE2__)
    // Both children at once, with the scalar test's exact comparisons: a NaN slab
    // distance neither swaps nor moves the entry or exit.
    auto load2 = [](const float* two) {
      return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(two)));
    };
    __m128 enter4 = _mm_set1_ps(-kInfinity), leave4 = _mm_set1_ps(kInfinity);
    for (int a = 0; a < 3; ++a) {
      const __m128 inv = _mm_set1_ps(inverse[a]);
      const __m128 t0 = _mm_mul_ps(_mm_sub_ps(load2(node.lo[a]), _mm_set1_ps(o_low[a])), inv);
      const __m128 t1 = _mm_mul_ps(_mm_sub_ps(load2(node.hi[a]), _mm_set1_ps(o_high[a])), inv);
      const __m128 swap = _mm_cmpgt_ps(t0, t1);
      const __m128 low = _mm_or_ps(_mm_and_ps(swap, t1), _mm_andnot_ps(swap, t0));
      const __m128 high = _mm_or_ps(_mm_and_ps(swap, t0), _mm_andnot_ps(swap, t1));
      enter4 = _mm_max_ps(low, enter4);   // low > enter ? low : enter
      leave4 = _mm_min_ps(high, leave4);  // high < leave ? high : leave
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(enter_lanes), enter4);
    _mm_storel_pi(reinterpret_cast<__m64*>(leave_lanes), leave4);
#else
    for (int c = 0; c < 2; ++c) {
      float enter = -kInfinity, leave = kInfinity;
      for (int a = 0; a < 3; ++a) {
        float t0 = (node.lo[a][c] - o_low[a]) * inverse[a];
        float t1 = (node.hi[a][c] - o_high[a]) * inverse[a];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
      }
      enter_lanes[c] = enter;
      leave_lanes[c] = leave;
    }
#endif
    auto admit = [&](float enter, float leave) {
      if (enter > leave || leave < 0.0f || past_nearest(enter)) return kInfinity;
      return enter;
    };
    const float enter[2] = {admit(enter_lanes[0], leave_lanes[0]),
                            admit(enter_lanes[1], leave_lanes[1])};
    const int nearer = enter[0] <= enter[1] ? 0 : 1;
    const Pending first{node.first[nearer], node.count[nearer], enter[nearer]};
    const Pending second{node.first[1 - nearer], node.count[1 - nearer], enter[1 - nearer]};
    // The stack holds at most one entry per level, and no tree has 128 levels.
    if (second.enter != kInfinity) stack[top++] = second;
    if (first.enter != kInfinity) stack[top++] = first;
  }
  return found;
}

}  // namespace plenar
