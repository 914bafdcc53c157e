#include "player/codecs/mesh/slot_finder.h"

#include <algorithm>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

int CSlotFinder::Build(const ConnectivityGraph& graph) {
  graph_ = &graph;
  return internal::GuardAllocation([&] {
    sorted_.assign(graph.neighbours.size(), 0);
    for (const CConnectivityVertex& v : graph.vertices) {
      if (v.degree < kSortedDegree) continue;
      int32_t* block = sorted_.data() + v.first_slot;
      for (int32_t j = 0; j < v.degree; ++j) block[j] = j;
      const int32_t* n = graph.neighbours.data() + v.first_slot;
      std::sort(block, block + v.degree,
                [n](int32_t a, int32_t b) { return n[a] != n[b] ? n[a] < n[b] : a < b; });
    }
    return kQcOk;
  });
}

int32_t CSlotFinder::FindSorted(const CConnectivityVertex& vertex, int32_t u) const {
  const int32_t* n = graph_->neighbours.data() + vertex.first_slot;
  const int32_t* block = sorted_.data() + vertex.first_slot;
  const int32_t* end = block + vertex.degree;
  const int32_t* it =
      std::lower_bound(block, end, u, [n](int32_t slot, int32_t value) { return n[slot] < value; });
  return it != end && n[*it] == u ? *it : -1;
}

}  // namespace plenar::qc
