// Finds, for a vertex of a connectivity graph and one of its neighbours, the first slot
// of the vertex that holds the neighbour: the lookup the predictors and the seam coder
// make for every slot. A linear search would cost O(degree^2) at a vertex of high degree;
// here each vertex's slots are sorted by neighbour once, when first searched, and
// searched in O(log degree).
#pragma once

#include <cstdint>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"

namespace plenar::qc {

class CSlotFinder {
 public:
  // Indexes the graph, which must not change its slots while the finder is used.
  // Returns 0 or kQcErrOutOfMemory.
  int Build(const ConnectivityGraph& graph);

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

 private:
  // Below this degree a linear search beats keeping the slots sorted.
  static constexpr int32_t kSortedDegree = 16;

  // Marks a block not sorted yet (a slot number is never negative).
  static constexpr int32_t kUnsorted = -1;

  int32_t FindSorted(const CConnectivityVertex& vertex, int32_t u) const;

  const ConnectivityGraph* graph_ = nullptr;
  // Per vertex of high degree its slots ordered by (neighbour, slot), sorted by the first
  // search of the vertex: a finder serves one thread.
  mutable std::vector<int32_t> sorted_;
};

}  // namespace plenar::qc
