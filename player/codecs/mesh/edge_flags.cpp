#include "player/codecs/mesh/edge_flags.h"

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

constexpr uint8_t kActive = 1;
constexpr uint8_t kWaiting = 2;
constexpr uint8_t kFinished = 3;

// Both triangles at a slot are real: the slot's own and the previous one.
bool SlotHasRealTriangles(const ConnectivityGraph& graph, int32_t v, int32_t j) {
  return !graph.IsDummy(graph.Neighbour(v, j - 1)) && !graph.IsDummy(graph.Neighbour(v, j)) &&
         !graph.IsDummy(graph.Neighbour(v, j + 1));
}

// The deduction state shared by both sides: one working flag per slot
// (kEdgeUndetermined while open), the slot at which each edge's other end holds it,
// and the per-vertex states of the propagation.
class EdgeDeduction {
 public:
  EdgeDeduction(const ConnectivityGraph& graph, std::span<const uint8_t> counts)
      : graph_(graph), counts_(counts) {}

  // Takes the graph's reverse slots (ReverseSlots), which must outlive the deduction.
  // kQcErr when an edge is not seen from both ends or a slot between real neighbours has
  // no usable corner.
  int Prepare(std::span<const int32_t> reverse_slots) {
    reverse_ = reverse_slots;
    for (int32_t v = 0; v < graph_.size(); ++v) {
      const int32_t base = graph_.vertices[v].first_slot;
      for (int32_t j = 0; j < graph_.vertices[v].degree; ++j) {
        const int32_t w = graph_.neighbours[base + j];
        RETURN_IF(reverse_[base + j] < 0, kQcErr);
        if (!graph_.IsDummy(v) && !graph_.IsDummy(w) &&
            !graph_.IsDummy(graph_.Neighbour(v, j + 1))) {
          const int32_t corner = graph_.corners[base + j];
          RETURN_IF(corner < 0 || static_cast<size_t>(corner / 3) >= counts_.size(), kQcErr);
        }
      }
    }
    state_.assign(graph_.vertices.size(), kWaiting);
    return kQcOk;
  }

  SlotArray<uint8_t>& flags() { return flags_; }

  // Stores a flag on both ends of the edge at slot j of v; the other end, when it was
  // waiting, becomes active and is pushed.
  void Store(int32_t v, int32_t j, uint8_t value) {
    const int32_t index = graph_.vertices[v].first_slot + j;
    const int32_t w = graph_.neighbours[index];
    flags_[index] = value;
    flags_[graph_.vertices[w].first_slot + reverse_[index]] = value;
    if (state_[w] == kWaiting) {
      state_[w] = kActive;
      stack_.push_back(w);
    }
  }

  void Push(int32_t v) {
    state_[v] = kActive;
    stack_.push_back(v);
  }

  uint8_t state(int32_t v) const { return state_[v]; }
  int64_t finished() const { return finished_; }

  // Pops vertices until the stack is empty, deducing every edge it can.
  void Propagate() {
    while (!stack_.empty()) {
      const int32_t v = stack_.back();
      stack_.pop_back();
      bool open = true;
      for (bool progress = true; progress;) {
        progress = false;
        open = false;
        for (int32_t j = 0; j < graph_.vertices[v].degree; ++j) {
          if (Flag(v, j) != kEdgeUndetermined) continue;
          const uint8_t value = Deduce(v, j);
          if (value == kEdgeUndetermined) {
            open = true;
            continue;
          }
          Store(v, j, value);
          progress = true;
        }
      }
      if (open) {
        state_[v] = kWaiting;
      } else {
        state_[v] = kFinished;
        ++finished_;
      }
    }
  }

  // The lowest slot of v whose edge is still open, or -1.
  int32_t FirstOpenSlot(int32_t v) const {
    for (int32_t j = 0; j < graph_.vertices[v].degree; ++j) {
      if (Flag(v, j) == kEdgeUndetermined) return j;
    }
    return -1;
  }

 private:
  uint8_t Flag(int32_t v, int32_t j) const {
    return flags_[graph_.vertices[v].first_slot + graph_.Wrap(v, j)];
  }

  // The edge (v, w = neighbour j) lies between triangle T1 (slot j - 1) and T2 (slot j).
  // g and h are the flags of T1's other two edges, d and f those of T2. An open flag
  // counts as neither 0 nor 1.
  uint8_t Deduce(int32_t v, int32_t j) const {
    const int32_t index = graph_.vertices[v].first_slot + j;
    const int32_t w = graph_.neighbours[index];
    const int32_t at_w = reverse_[index];
    const int c1 =
        counts_[graph_.corners[graph_.vertices[v].first_slot + graph_.Wrap(v, j - 1)] / 3];
    const int c2 = counts_[graph_.corners[index] / 3];
    const uint8_t g = Flag(v, j - 1);
    const uint8_t h = Flag(w, at_w + 1);
    const uint8_t d = Flag(v, j + 1);
    const uint8_t f = Flag(w, at_w - 1);
    if (c1 == 3 || c2 == 3 || (c1 == 2 && (g == 0 || h == 0)) || (c2 == 2 && (d == 0 || f == 0))) {
      return 1;
    }
    if ((c1 == 1 && (g == 1 || h == 1)) || (c2 == 1 && (d == 1 || f == 1)) ||
        (c1 == 2 && g == 1 && h == 1) || (c2 == 2 && d == 1 && f == 1)) {
      return 0;
    }
    if ((c1 == 1 && g == 0 && h == 0) || (c2 == 1 && d == 0 && f == 0)) return 1;
    return kEdgeUndetermined;
  }

  const ConnectivityGraph& graph_;
  std::span<const uint8_t> counts_;
  SlotArray<uint8_t> flags_;
  std::span<const int32_t> reverse_;
  std::vector<uint8_t> state_;
  std::vector<int32_t> stack_;
  int64_t finished_ = 0;
};

// The loop shared by both sides: propagate; then the first waiting vertex in coding
// order has its lowest open edge settled by next_flag(v, j) (the true flag, or the next
// explicit one); push the other end, then the vertex.
template <typename NextFlag>
int RunDeduction(EdgeDeduction& deduction, std::span<const int32_t> coded_order,
                 NextFlag next_flag) {
  for (size_t k = coded_order.size(); k-- > 0;) deduction.Push(coded_order[k]);
  size_t scan = 0;
  for (;;) {
    deduction.Propagate();
    if (deduction.finished() == static_cast<int64_t>(coded_order.size())) return kQcOk;
    while (scan < coded_order.size() && deduction.state(coded_order[scan]) != kWaiting) ++scan;
    RETURN_IF(scan >= coded_order.size(), kQcErr);
    const int32_t v = coded_order[scan];
    const int32_t j = deduction.FirstOpenSlot(v);
    RETURN_IF(j < 0, kQcErr);
    int value = -1;
    RETURN_IF_ERROR(next_flag(v, j, &value));
    deduction.Store(v, j, static_cast<uint8_t>(value));
    deduction.Push(v);
  }
}

}  // namespace

int CountTriangleRealEdges(const ConnectivityGraph& graph, std::vector<uint8_t>* counts,
                           bool* all_triangles) {
  return internal::GuardAllocation([&] {
    int64_t corners = 0;
    for (const CConnectivityVertex& v : graph.vertices) {
      if (v.kind == kVertexInterior) corners += v.degree;
      if (v.kind == kVertexBoundary) corners += v.degree - 2;
    }
    counts->assign(static_cast<size_t>(corners / 3), 0);
    for (int32_t v = 0; v < graph.size(); ++v) {
      if (graph.IsDummy(v)) continue;
      for (int32_t j = 0; j < graph.vertices[v].degree; ++j) {
        if (graph.IsDummy(graph.Neighbour(v, j)) || graph.IsDummy(graph.Neighbour(v, j + 1))) {
          continue;
        }
        const int32_t corner = graph.Corners(v)[j];
        RETURN_IF(corner < 0 || static_cast<size_t>(corner / 3) >= counts->size(), kQcErr);
        (*counts)[corner / 3] = static_cast<uint8_t>((*counts)[corner / 3] + graph.EdgeFlags(v)[j]);
      }
    }
    *all_triangles = true;
    for (uint8_t c : *counts) {
      RETURN_IF(c == 0 || c > 3, kQcErr);
      if (c != 3) *all_triangles = false;
    }
    return kQcOk;
  });
}

int ListTriangleEdgeCounts(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                           std::span<const uint8_t> counts, std::vector<uint8_t>* emitted) {
  return internal::GuardAllocation([&] {
    emitted->clear();
    emitted->reserve(counts.size());
    return ForEachEmittedTriangle(graph, coded_order, [&](int32_t v, int32_t k, int32_t, int32_t) {
      emitted->push_back(counts[graph.Corners(v)[k] / 3]);
      return kQcOk;
    });
  });
}

int EncodeEdgeFlags(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                    std::span<const uint8_t> counts, std::vector<uint8_t>* flags) {
  return internal::GuardAllocation([&] {
    flags->clear();
    const SlotArray<int32_t> reverse = graph.ReverseSlots();
    EdgeDeduction deduction(graph, counts);
    RETURN_IF_ERROR(deduction.Prepare(reverse));
    // Edges beside a dummy are known to the decoder: edges to a dummy are never asked
    // and boundary edges are polygon edges, which the true flags must agree with.
    deduction.flags() = graph.edge_flags;
    for (int32_t v : coded_order) {
      for (int32_t j = 0; j < graph.vertices[v].degree; ++j) {
        uint8_t& flag = deduction.flags()[graph.vertices[v].first_slot + j];
        if (SlotHasRealTriangles(graph, v, j)) {
          flag = kEdgeUndetermined;
        } else if (!graph.IsDummy(graph.Neighbour(v, j))) {
          RETURN_IF(flag != 1, kQcErr);
        }
      }
    }
    return RunDeduction(deduction, coded_order, [&](int32_t v, int32_t j, int* value) {
      *value = graph.EdgeFlags(v)[j];
      flags->push_back(static_cast<uint8_t>(*value));
      return kQcOk;
    });
  });
}

int DecodeEdgeFlags(std::span<const uint8_t> emitted_counts,
                    std::span<const uint8_t> explicit_flags, ConnectivityGraph& graph,
                    std::span<const int32_t> coded_order) {
  return internal::GuardAllocation([&] {
    const SlotArray<int32_t> reverse = graph.ReverseSlots();
    return DecodeEdgeFlags(emitted_counts, explicit_flags, graph, coded_order, reverse);
  });
}

int DecodeEdgeFlags(std::span<const uint8_t> emitted_counts,
                    std::span<const uint8_t> explicit_flags, ConnectivityGraph& graph,
                    std::span<const int32_t> coded_order, std::span<const int32_t> reverse_slots,
                    bool* all_triangles_out) {
  if (all_triangles_out != nullptr) *all_triangles_out = false;
  return internal::GuardAllocation([&] {
    bool all_triangles = true;
    for (uint8_t c : emitted_counts) {
      RETURN_IF(c < 1 || c > 3, kQcErr);
      if (c != 3) all_triangles = false;
    }
    // Records and slots through locals: the flag stores could otherwise alias them.
    const CConnectivityVertex* vertices = graph.vertices.data();
    const int32_t* neighbours = graph.neighbours.data();
    uint8_t* flags = graph.edge_flags.data();
    if (all_triangles) {
      // Every edge between real vertices is a polygon edge: nothing to deduce.
      for (int32_t v = 0; v < graph.size(); ++v) {
        const int32_t* slots = neighbours + vertices[v].first_slot;
        uint8_t* own = flags + vertices[v].first_slot;
        const int32_t degree = vertices[v].degree;
        if (vertices[v].kind == kVertexDummy) {
          for (int32_t j = 0; j < degree; ++j) own[j] = 0;
          continue;
        }
        for (int32_t j = 0; j < degree; ++j) own[j] = vertices[slots[j]].kind != kVertexDummy;
      }
      if (all_triangles_out != nullptr) *all_triangles_out = true;
      return kQcOk;
    }
    for (int32_t v = 0; v < graph.size(); ++v) {
      const int32_t base = vertices[v].first_slot;
      const int32_t degree = vertices[v].degree;
      const bool dummy = vertices[v].kind == kVertexDummy;
      for (int32_t j = 0; j < degree; ++j) {
        uint8_t& flag = flags[base + j];
        if (dummy || vertices[neighbours[base + j]].kind == kVertexDummy) {
          flag = 0;
        } else if (!SlotHasRealTriangles(graph, v, j)) {
          flag = 1;
        } else {
          flag = kEdgeUndetermined;
        }
      }
    }
    EdgeDeduction deduction(graph, emitted_counts);
    RETURN_IF_ERROR(deduction.Prepare(reverse_slots));
    deduction.flags() = graph.edge_flags;
    size_t next = 0;
    RETURN_IF_ERROR(RunDeduction(deduction, coded_order, [&](int32_t, int32_t, int* value) {
      RETURN_IF(next >= explicit_flags.size(), kQcErr);
      *value = explicit_flags[next++];
      return kQcOk;
    }));
    RETURN_IF(next != explicit_flags.size(), kQcErr);
    graph.edge_flags = std::move(deduction.flags());
    return kQcOk;
  });
}

}  // namespace plenar::qc
