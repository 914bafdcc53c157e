#include "player/codecs/mesh/attribute_predictor.h"

#include <bit>
#include <cmath>

#include "player/codecs/mesh/attribute_quantizer.h"

namespace plenar::qc {

namespace {

// The value of an attribute index, or null outside the array.
const float* ValueAt(std::span<const float> values, int components, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= values.size() / components) return nullptr;
  return values.data() + static_cast<size_t>(index) * components;
}

// The vertex-bound value of a graph vertex, or null for dummies and ids outside.
const float* VertexValue(const ConnectivityGraph& graph, std::span<const float> values,
                         int components, int32_t v) {
  if (graph.IsDummy(v)) return nullptr;
  return ValueAt(values, components, graph.vertices[v].vertex_id);
}

bool IsCodedReal(const ConnectivityGraph& graph, int32_t v) {
  return !graph.IsDummy(v) && graph.vertices[v].state == kStateVisited;
}

// The corner that follows c in its triangle.
int32_t NextCorner(int32_t c) { return c - c % 3 + (c % 3 + 1) % 3; }

// The attribute index at a corner, or -1 outside the table.
int32_t IndexAt(const CornerBinding& binding, int32_t corner) {
  if (corner < 0 || static_cast<size_t>(corner) >= binding.corner_indices.size()) return -1;
  return binding.corner_indices[corner];
}

bool IsVisited(const CornerBinding& binding, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < binding.visited.size() &&
         binding.visited[index] == kStateVisited;
}

// A running sum of terms and its rounded average.
template <int N>
struct Average {
  double sum[N] = {};
  int64_t count = 0;

  void Add(const float* value) {
    for (int k = 0; k < N; ++k) sum[k] += value[k];
    ++count;
  }
  void Add(const double* value) {
    for (int k = 0; k < N; ++k) sum[k] += value[k];
    ++count;
  }
  bool Result(double out[N]) const {
    if (count == 0) return false;
    for (int k = 0; k < N; ++k) out[k] = RoundHalfAway(sum[k] / static_cast<double>(count));
    return true;
  }
};

template <int N>
bool NeighbourAverage(const ConnectivityGraph& graph, int32_t v, std::span<const float> values,
                      double out[N]) {
  Average<N> average;
  for (int32_t n : graph.Neighbours(v)) {
    if (!IsCodedReal(graph, n)) continue;
    if (const float* value = VertexValue(graph, values, N, n)) average.Add(value);
  }
  return average.Result(out);
}

template <int N>
bool WedgeAverage(const PredictionGraph& g, const CWedge& wedge, std::span<const float> values,
                  const CornerBinding& binding, double out[N]) {
  Average<N> average;
  const std::span<const int32_t> corners = g.graph.Corners(wedge.vertex);
  ForEachWedgeSlot(g.graph, wedge, [&](int32_t slot) {
    const int32_t c = corners[slot];
    if (c < 0) return;
    for (int32_t other : {NextCorner(c), NextCorner(NextCorner(c))}) {
      const int32_t index = IndexAt(binding, other);
      if (!IsVisited(binding, index)) continue;
      if (const float* value = ValueAt(values, N, index)) average.Add(value);
    }
  });
  return average.Result(out);
}

// Calls term(q, r, s) for every slot of v whose two neighbours q, r are coded and whose
// neighbour s that follows q around r is coded too. False, after the terms so far, when q
// is missing from r's neighbours.
template <typename Term>
bool ForEachParallelogram(const PredictionGraph& g, int32_t v, Term term) {
  const ConnectivityGraph& graph = g.graph;
  for (int32_t j = 0; j < graph.vertices[v].degree; ++j) {
    const int32_t q = graph.Neighbour(v, j);
    const int32_t r = graph.Neighbour(v, j + 1);
    if (!IsCodedReal(graph, q) || !IsCodedReal(graph, r)) continue;
    const int32_t slot = g.slots.Across(v, j);
    if (slot < 0) return false;
    const int32_t s = graph.Neighbour(r, slot + 1);
    if (!IsCodedReal(graph, s)) continue;
    term(q, r, s);
  }
  return true;
}

template <int N>
bool ParallelogramAtVertex(const PredictionGraph& g, int32_t v, std::span<const float> values,
                           double out[N]) {
  const ConnectivityGraph& graph = g.graph;
  Average<N> average;
  const bool found = ForEachParallelogram(g, v, [&](int32_t q, int32_t r, int32_t s) {
    const float* vq = VertexValue(graph, values, N, q);
    const float* vr = VertexValue(graph, values, N, r);
    const float* vs = VertexValue(graph, values, N, s);
    if (vq == nullptr || vr == nullptr || vs == nullptr) return;
    double term[N];
    for (int k = 0; k < N; ++k) {
      term[k] =
          static_cast<double>(vr[k]) + static_cast<double>(vq[k]) - static_cast<double>(vs[k]);
    }
    average.Add(term);
  });
  if (!found) return false;
  if (average.Result(out)) return true;
  return NeighbourAverage<N>(graph, v, values, out);
}

// Adds the face normals of the triangle at slot j of v.
void AddFaceNormal(const ConnectivityGraph& graph, int32_t v, int32_t j,
                   std::span<const float> positions, Vector3d* sum) {
  const float* pv = VertexValue(graph, positions, 3, v);
  const float* pa = VertexValue(graph, positions, 3, graph.Neighbour(v, j));
  const float* pb = VertexValue(graph, positions, 3, graph.Neighbour(v, j + 1));
  if (pv == nullptr || pa == nullptr || pb == nullptr) return;
  Vector3d normal;
  ComputeFaceNormal(pv, pa, pb, &normal);  // a degenerate triangle adds its short vector
  for (int k = 0; k < 3; ++k) (*sum)[k] += normal[k];
}

Vector3d FinishNormal(const Vector3d& sum) {
  const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  if (!(length > 1e-6)) return {0.0, 0.0, 0.1};
  return {sum[0] / length, sum[1] / length, sum[2] / length};
}

}  // namespace

bool PredictColourAtVertex(const PredictionGraph& g, int32_t v, std::span<const float> colours,
                           double out[3]) {
  return NeighbourAverage<3>(g.graph, v, colours, out);
}

bool PredictColourAtWedge(const PredictionGraph& g, const CWedge& wedge,
                          std::span<const float> colours, const CornerBinding& binding,
                          double out[3]) {
  return WedgeAverage<3>(g, wedge, colours, binding, out);
}

bool PredictTexCoordAtVertex(const PredictionGraph& g, int32_t v, std::span<const float> tex_coords,
                             double out[2]) {
  return ParallelogramAtVertex<2>(g, v, tex_coords, out);
}

namespace {

// PlanPositionAtVertex with coded(n) telling whether n is a real vertex walked before v.
template <typename Coded>
[[gnu::always_inline]] inline int32_t PlanAt(const PredictionGraph& g, int32_t v, Coded coded,
                                             uint32_t value_count, int32_t* ids, uint8_t* form) {
  // ParallelogramAtVertex and NeighbourAverage without the arithmetic, with the records
  // and slots read through locals, which the id stores could otherwise alias.
  const ConnectivityGraph& graph = g.graph;
  const CConnectivityVertex* vertices = graph.vertices.data();
  const int32_t* neighbours = graph.neighbours.data();
  // Coded vertices are real: one with a value has an id below the count.
  const auto id_of = [vertices](int32_t n) { return vertices[n].vertex_id; };
  const auto has_value = [value_count](int32_t id) {
    return static_cast<uint32_t>(id) < value_count;
  };
  const int32_t base = vertices[v].first_slot;
  const int32_t degree = vertices[v].degree;
  const int32_t* slots = neighbours + base;
  int32_t written = 0;
  // The term of slot j, whose neighbours q = j and r = j + 1 are coded; false when q is
  // missing from r's neighbours.
  const auto term = [&](int32_t j) __attribute__((always_inline)) {
    const int32_t q = slots[j];
    const int32_t r = slots[j + 1 == degree ? 0 : j + 1];
    const int32_t slot = g.slots.Across(v, j);
    if (slot < 0) return false;
    const int32_t s =
        neighbours[vertices[r].first_slot + (slot + 1 == vertices[r].degree ? 0 : slot + 1)];
    if (!coded(s)) return true;
    const int32_t iq = id_of(q), ir = id_of(r), is = id_of(s);
    if (has_value(iq) && has_value(ir) && has_value(is)) {
      ids[written] = iq;
      ids[written + 1] = ir;
      ids[written + 2] = is;
      written += 3;
    }
    return true;
  };
  const auto average = [&](int32_t n) __attribute__((always_inline)) {
    if (has_value(id_of(n))) ids[written++] = id_of(n);
  };
  bool parallelogram = false;
  if (degree > 0 && degree <= 64) {
    // The coded neighbours as bits, so that only the slots with work are visited.
    uint64_t coded_bits = 0;
    for (int32_t j = 0; j < degree; ++j) coded_bits |= uint64_t{coded(slots[j])} << j;
    const int top = degree - 1;
    const uint64_t next_bits = (coded_bits >> 1) | ((coded_bits & 1) << top);
    for (uint64_t pairs = coded_bits & next_bits; pairs != 0; pairs &= pairs - 1) {
      if (!term(std::countr_zero(pairs))) {
        *form = kPlanNone;
        return 0;
      }
    }
    parallelogram = written > 0;
    if (!parallelogram) {
      for (uint64_t n = coded_bits; n != 0; n &= n - 1) average(slots[std::countr_zero(n)]);
    }
  } else {
    // Each neighbour is r of one slot and q of the next: its test is carried over.
    bool r_coded = degree > 0 && coded(slots[0]);
    for (int32_t j = 0; j < degree; ++j) {
      const bool q_coded = r_coded;
      r_coded = coded(slots[j + 1 == degree ? 0 : j + 1]);
      if (q_coded && r_coded && !term(j)) {
        *form = kPlanNone;
        return 0;
      }
    }
    parallelogram = written > 0;
    if (!parallelogram) {
      for (int32_t j = 0; j < degree; ++j) {
        if (coded(slots[j])) average(slots[j]);
      }
    }
  }
  *form = parallelogram ? kPlanParallelogram : (written > 0 ? kPlanAverage : kPlanNone);
  return written;
}

}  // namespace

int32_t PlanPositionAtVertex(const PredictionGraph& g, int32_t v, std::span<const int32_t> rank,
                             uint32_t value_count, int32_t* ids, uint8_t* form) {
  const int32_t* ranks = rank.data();
  const int32_t own = ranks[v];
  return PlanAt(
      g, v, [ranks, own](int32_t n) { return ranks[n] < own; }, value_count, ids, form);
}

int32_t PlanPositionAtVertexInOrder(const PredictionGraph& g, int32_t v, uint32_t value_count,
                                    int32_t* ids, uint8_t* form) {
  return PlanAt(
      g, v, [v](int32_t n) { return n < v; }, value_count, ids, form);
}

bool PredictPositionAtVertex(const PredictionGraph& g, int32_t v, std::span<const float> positions,
                             double out[3]) {
  return ParallelogramAtVertex<3>(g, v, positions, out);
}

bool PredictTexCoordAtWedge(const PredictionGraph& g, const CWedge& wedge,
                            std::span<const float> tex_coords, const CornerBinding& binding,
                            double out[2]) {
  const ConnectivityGraph& graph = g.graph;
  const int32_t v = wedge.vertex;
  Average<2> average;
  bool failed = false;
  ForEachWedgeSlot(graph, wedge, [&](int32_t k) {
    if (failed) return;
    const int32_t r = graph.Neighbour(v, k + 1);
    const int32_t slot = g.slots.Across(v, k);
    if (slot < 0) {
      failed = true;
      return;
    }
    const int32_t s = graph.Neighbour(r, slot + 1);
    if (graph.IsDummy(s)) return;
    // T1 = (v, q, r) from v's corner; T2 = (r, q, s) from r's corner at the slot of q.
    const int32_t c1 = graph.Corners(v)[k];
    const int32_t c2 = graph.Corners(r)[slot];
    if (c1 < 0 || c2 < 0) return;
    const int32_t index_a = IndexAt(binding, NextCorner(c1));               // at q
    const int32_t index_b = IndexAt(binding, NextCorner(NextCorner(c1)));   // at r
    const int32_t index_a2 = IndexAt(binding, c2);                          // at r
    const int32_t index_b2 = IndexAt(binding, NextCorner(c2));              // at q
    const int32_t index_c2 = IndexAt(binding, NextCorner(NextCorner(c2)));  // at s
    for (int32_t index : {index_a, index_b, index_a2, index_b2, index_c2}) {
      if (!IsVisited(binding, index)) return;
    }
    if (index_a != index_b2 || index_b != index_a2) return;
    const float* va = ValueAt(tex_coords, 2, index_a);
    const float* vb = ValueAt(tex_coords, 2, index_b);
    const float* vc = ValueAt(tex_coords, 2, index_c2);
    if (va == nullptr || vb == nullptr || vc == nullptr) return;
    const double term[2] = {static_cast<double>(vb[0]) + va[0] - vc[0],
                            static_cast<double>(vb[1]) + va[1] - vc[1]};
    average.Add(term);
  });
  if (failed) return false;
  if (average.Result(out)) return true;
  return WedgeAverage<2>(g, wedge, tex_coords, binding, out);
}

Vector3d PredictNormalAtVertex(const PredictionGraph& g, int32_t v,
                               std::span<const float> positions) {
  const ConnectivityGraph& graph = g.graph;
  Vector3d sum = {0.0, 0.0, 0.0};
  for (int32_t j = 0; j < graph.vertices[v].degree; ++j) {
    if (graph.IsDummy(graph.Neighbour(v, j)) || graph.IsDummy(graph.Neighbour(v, j + 1))) continue;
    AddFaceNormal(graph, v, j, positions, &sum);
  }
  return FinishNormal(sum);
}

Vector3d PredictNormalAtWedge(const PredictionGraph& g, const CWedge& wedge,
                              std::span<const float> positions) {
  Vector3d sum = {0.0, 0.0, 0.0};
  ForEachWedgeSlot(g.graph, wedge,
                   [&](int32_t j) { AddFaceNormal(g.graph, wedge.vertex, j, positions, &sum); });
  return FinishNormal(sum);
}

}  // namespace plenar::qc
