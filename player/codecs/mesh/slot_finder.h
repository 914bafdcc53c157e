// Finds, for a vertex of a connectivity graph and one of its neighbours, the first slot
// of the vertex that holds the neighbour: the lookup the predictors and the seam coder
// make for every slot. A linear search would cost O(degree^2) at a vertex of high degree;
// here each vertex's slots are sorted by neighbour once, when first searched, and
// searched in O(log degree).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"

namespace plenar::qc {

class CSlotFinder {
 public:
  // Indexes the graph, which must not change its slots while the finder is used.
  // Returns 0 or kQcErrOutOfMemory.
  int Build(const ConnectivityGraph& graph);
  // The same with the graph's reverse slots (ReverseSlots), which must outlive the finder;
  // they serve Back, and Across when single_edges tells that no vertex holds a neighbour
  // twice.
  int Build(const ConnectivityGraph& graph, std::span<const int32_t> reverse_slots,
            bool single_edges);

  // The first slot of v that holds u, or -1 (as ConnectivityGraph::FindSlot).
  int32_t Find(int32_t v, int32_t u) const {
    if (v < 0 || v >= graph_->size()) return -1;
    const CConnectivityVertex& vertex = graph_->vertices[v];
    if (vertex.degree >= kSortedDegree) return FindSorted(vertex, u);
    const int32_t* n = graph_->neighbours.data() + vertex.first_slot;
    for (int32_t j = 0; j < vertex.degree; ++j) {
      if (n[j] == u) return j;
    }
    return -1;
  }

  // Find(w, v) for the neighbour w = neighbour j of v.
  int32_t Back(int32_t v, int32_t j) const {
    const int32_t index = graph_->vertices[v].first_slot + j;
    if (!reverse_.empty()) return reverse_[index];
    return Find(graph_->neighbours[index], v);
  }

  // The reverse slots when Across may take them (no vertex holds a neighbour twice), else
  // null: for callers that have v's slots and r's record at hand (AcrossAt).
  const int32_t* exact_reverse() const { return single_edges_ ? reverse_.data() : nullptr; }

  // Across(v, j) given q, r, the index of r's slot in the slot arrays (index_r) and r's
  // record, with exact = exact_reverse(); r must be a record of the graph.
  int32_t AcrossAt(const int32_t* exact, int32_t index_r, int32_t q, int32_t r,
                   const CConnectivityVertex& r_vertex) const {
    if (exact != nullptr) {
      const int32_t at_r = exact[index_r];
      if (at_r >= 0) {
        const int32_t k = at_r + 1 == r_vertex.degree ? 0 : at_r + 1;
        if (graph_->neighbours[r_vertex.first_slot + k] == q) return k;
      }
    }
    return Find(r, q);
  }

  // Find(r, q) for the two neighbours q = neighbour j and r = neighbour j + 1 of v: in a
  // consistent graph r holds q just after v, which the reverse slots give at once.
  int32_t Across(int32_t v, int32_t j) const {
    const CConnectivityVertex* vertices = graph_->vertices.data();
    const int32_t* neighbours = graph_->neighbours.data();
    const int32_t base = vertices[v].first_slot;
    const int32_t degree = vertices[v].degree;
    const int32_t q = neighbours[base + j];
    const int32_t index = base + (j + 1 == degree ? 0 : j + 1);
    const int32_t r = neighbours[index];
    if (single_edges_ && r >= 0 && r < graph_->size()) {
      const int32_t at_r = reverse_[index];
      if (at_r >= 0) {
        const int32_t k = at_r + 1 == vertices[r].degree ? 0 : at_r + 1;
        // With every neighbour at one slot, the slot holding q is the first.
        if (neighbours[vertices[r].first_slot + k] == q) return k;
      }
    }
    return Find(r, q);
  }

 private:
  // Below this degree a linear search beats keeping the slots sorted.
  static constexpr int32_t kSortedDegree = 16;

  // Marks a block not sorted yet (a slot number is never negative).
  static constexpr int32_t kUnsorted = -1;

  int32_t FindSorted(const CConnectivityVertex& vertex, int32_t u) const;

  const ConnectivityGraph* graph_ = nullptr;
  std::span<const int32_t> reverse_;  // empty when not given
  bool single_edges_ = false;
  // Per vertex of high degree its slots ordered by (neighbour, slot), sorted by the first
  // search of the vertex: a finder serves one thread.
  mutable SlotArray<int32_t> sorted_;
};

}  // namespace plenar::qc
