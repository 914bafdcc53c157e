// Finds, for a vertex of a connectivity graph and one of its neighbours, the first slot
// of the vertex that holds the neighbour: the lookup the predictors and the seam coder
// make for every slot. A linear search would cost O(degree^2) at a vertex of high degree;
// here each vertex's slots are sorted by neighbour once and searched in O(log degree).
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
  int32_t Find(int32_t v, int32_t u) const;

 private:
  const ConnectivityGraph* graph_ = nullptr;
  std::vector<int32_t> sorted_;  // per vertex its slots ordered by (neighbour, slot)
};

}  // namespace plenar::qc
