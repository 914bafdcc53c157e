#include "player/codecs/mesh/slot_finder.h"

#include <algorithm>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

int CSlotFinder::Build(const ConnectivityGraph& graph, std::span<const int32_t> reverse_slots,
                       bool single_edges) {
  RETURN_IF_ERROR(Build(graph));
  if (reverse_slots.size() == graph.neighbours.size()) {
    reverse_ = reverse_slots;
    single_edges_ = single_edges;
  }
  return kQcOk;
}

int CSlotFinder::Build(const ConnectivityGraph& graph) {
  graph_ = &graph;
  reverse_ = {};
  single_edges_ = false;
  return internal::GuardAllocation([&] {
    // Only the blocks of vertices of high degree are read, each after its mark: the
    // others stay unset. Blocks are sorted when first searched: the dummies of long
    // boundaries, which have the high degrees, are seldom asked.
    sorted_.resize(graph.neighbours.size());
    for (const CConnectivityVertex& v : graph.vertices) {
      if (v.degree >= kSortedDegree) sorted_[v.first_slot] = kUnsorted;
    }
    return kQcOk;
  });
}

int32_t CSlotFinder::FindSorted(const CConnectivityVertex& vertex, int32_t u) const {
  const int32_t* n = graph_->neighbours.data() + vertex.first_slot;
  int32_t* block = sorted_.data() + vertex.first_slot;
  const int32_t* end = block + vertex.degree;
  if (block[0] == kUnsorted) {
    for (int32_t j = 0; j < vertex.degree; ++j) block[j] = j;
    std::sort(block, block + vertex.degree,
              [n](int32_t a, int32_t b) { return n[a] != n[b] ? n[a] < n[b] : a < b; });
  }
  const int32_t* it =
      std::lower_bound(static_cast<const int32_t*>(block), end, u,
                       [n](int32_t slot, int32_t value) { return n[slot] < value; });
  return it != end && n[*it] == u ? *it : -1;
}

}  // namespace plenar::qc
