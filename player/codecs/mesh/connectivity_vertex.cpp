#include "player/codecs/mesh/connectivity_vertex.h"

#include <algorithm>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

void ConnectivityGraph::AllocateSlots(int32_t v, int32_t degree, uint8_t edge_flag) {
  vertices[v].first_slot = static_cast<int32_t>(neighbours.size());
  vertices[v].degree = degree;
  // Element by element: the arrays usually have room, and a ranged insert costs more
  // than the few slots a vertex has.
  for (int32_t j = 0; j < degree; ++j) {
    neighbours.push_back(-1);
    corners.push_back(-1);
    edge_flags.push_back(edge_flag);
  }
}

int32_t ConnectivityGraph::FindSlot(int32_t v, int32_t u) const {
  const std::span<const int32_t> slots = Neighbours(v);
  for (size_t j = 0; j < slots.size(); ++j) {
    if (slots[j] == u) return static_cast<int32_t>(j);
  }
  return -1;
}

void ConnectivityGraph::RotateSlots(int32_t v, int32_t first) {
  if (first == 0) return;
  auto rotate = [&](auto slots) { std::rotate(slots.begin(), slots.begin() + first, slots.end()); };
  rotate(Neighbours(v));
  rotate(Corners(v));
  rotate(EdgeFlags(v));
}

SlotArray<int32_t> ConnectivityGraph::ReverseSlots() const {
  const int32_t n = size();
  SlotArray<int32_t> reverse(neighbours.size(), -1);
  // A slot whose neighbour has few slots searches them. Slots whose neighbour has many
  // (the dummy of a long boundary) are put aside and grouped by that neighbour, whose
  // slots are then marked once for the whole group, so that the cost does not grow with
  // the square of a degree.
  constexpr int32_t kSearchedDegree = 16;
  struct Incoming {
    int32_t vertex;  // the neighbour of many slots
    int32_t slot;    // index in the slot arrays
    int32_t owner;   // the vertex whose slot it is
  };
  std::vector<Incoming> put_aside;
  // Degrees and slot offsets are read into locals: the int32 stores below could alias them.
  const CConnectivityVertex* records = vertices.data();
  const int32_t* all_slots = neighbours.data();
  for (int32_t v = 0; v < n; ++v) {
    const int32_t base = records[v].first_slot;
    const int32_t degree = records[v].degree;
    for (int32_t j = 0; j < degree; ++j) {
      // Already found from the other end of the edge.
      if (reverse[base + j] >= 0) continue;
      const int32_t w = all_slots[base + j];
      if (w < 0 || w >= n) continue;
      const int32_t w_degree = records[w].degree;
      if (w_degree > kSearchedDegree) {
        put_aside.push_back({w, base + j, v});
        continue;
      }
      const int32_t w_base = records[w].first_slot;
      const int32_t* w_slots = all_slots + w_base;
      for (int32_t k = 0; k < w_degree; ++k) {
        if (w_slots[k] == v) {
          reverse[base + j] = k;
          // Slots are visited in order, so j is v's first slot holding w and k is w's
          // first holding v: the answer for w's slot k as well, unless it already has one.
          if (reverse[w_base + k] < 0) reverse[w_base + k] = j;
          break;
        }
      }
    }
  }
  if (put_aside.empty()) return reverse;
  // Grouped by neighbour with one counting pass: the order inside a group and of the
  // groups does not matter, each slot being answered from its own group's marks.
  {
    std::vector<int32_t> group_start(static_cast<size_t>(n) + 1, 0);
    for (const Incoming& in : put_aside) ++group_start[static_cast<size_t>(in.vertex) + 1];
    for (int32_t w = 0; w < n; ++w) group_start[w + 1] += group_start[w];
    std::vector<Incoming> grouped(put_aside.size());
    for (const Incoming& in : put_aside) grouped[group_start[in.vertex]++] = in;
    put_aside.swap(grouped);
  }
  std::vector<int32_t> marked_by(n, -1);
  std::vector<int32_t> marked_slot(n);
  for (size_t i = 0; i < put_aside.size();) {
    const int32_t w = put_aside[i].vertex;
    const int32_t* slots = all_slots + records[w].first_slot;
    // Backwards, so the first slot holding a neighbour is the mark that stays.
    for (int32_t k = records[w].degree - 1; k >= 0; --k) {
      const int32_t u = slots[k];
      if (u >= 0 && u < n) {
        marked_by[u] = w;
        marked_slot[u] = k;
      }
    }
    for (; i < put_aside.size() && put_aside[i].vertex == w; ++i) {
      const Incoming& in = put_aside[i];
      if (marked_by[in.owner] == w) reverse[in.slot] = marked_slot[in.owner];
    }
  }
  return reverse;
}

int ListDuplicateVertices(ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                          std::vector<int32_t>* pairs) {
  return internal::GuardAllocation([&] {
    pairs->clear();
    int32_t largest_id = -1;
    for (int32_t v : coded_order) largest_id = std::max(largest_id, graph.vertices[v].vertex_id);
    std::vector<int32_t> first_copy(static_cast<size_t>(largest_id + 1), -1);
    for (size_t k = 0; k < coded_order.size(); ++k) {
      CConnectivityVertex& vertex = graph.vertices[coded_order[k]];
      if (vertex.vertex_id < 0) continue;
      int32_t& first = first_copy[static_cast<size_t>(vertex.vertex_id)];
      if (first < 0) {
        first = static_cast<int32_t>(k);
        continue;
      }
      vertex.duplicate_of = coded_order[static_cast<size_t>(first)];
      pairs->push_back(static_cast<int32_t>(k));
      pairs->push_back(first);
    }
    return kQcOk;
  });
}

int ApplyDuplicateVertices(std::span<const int32_t> pairs, ConnectivityGraph& graph,
                           std::span<const int32_t> coded_order) {
  RETURN_IF(pairs.size() % 2 != 0, kQcErr);
  const int64_t count = static_cast<int64_t>(coded_order.size());
  for (size_t i = 0; i < pairs.size(); i += 2) {
    const int32_t duplicate = pairs[i];
    const int32_t first = pairs[i + 1];
    RETURN_IF(duplicate < 0 || duplicate >= count || first < 0 || first >= duplicate, kQcErr);
    graph.vertices[coded_order[static_cast<size_t>(duplicate)]].duplicate_of =
        coded_order[static_cast<size_t>(first)];
  }
  int32_t next_id = 0;
  for (int32_t v : coded_order) {
    CConnectivityVertex& vertex = graph.vertices[v];
    if (vertex.duplicate_of >= 0) {
      const CConnectivityVertex& original = graph.vertices[vertex.duplicate_of];
      RETURN_IF(original.duplicate_of >= 0, kQcErr);
      vertex.vertex_id = original.vertex_id;
    } else {
      vertex.vertex_id = next_id++;
    }
  }
  return kQcOk;
}

}  // namespace plenar::qc
