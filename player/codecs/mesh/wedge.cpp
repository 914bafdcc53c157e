/*
 * Turns per-corner attribute values into seam flags, turns such flags back into wedges, and
 * converts wedge indices to and from their coded form. Flags are written and read in the order of
 * ForEachInteriorEdge, so both sides need the same graph and coded order. When encoding,
 * AssignWedgeIndices and SpreadWedgeIndices settle one index per wedge before EncodeWedgeIndices;
 * when decoding, DecodeWedgeIndices numbers the rebuilt wedges and BuildCornerIndexTable hands
 * their indices to the corners.
 */
#include "player/codecs/mesh/wedge.h"

#include <algorithm>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

// Being nonzero, it acts like a seam in BuildWedgesBody: no wedge is extended into such a slot.
constexpr uint8_t kNoSeamByte = 255;  // a slot that no interior edge described

// The value at a corner, or null when the corner or its index lies outside the arrays.
const float* CornerValue(std::span<const float> values, int components,
                         std::span<const int32_t> corner_indices, int32_t corner) {
  if (corner < 0 || static_cast<size_t>(corner) >= corner_indices.size()) return nullptr;
  const int32_t index = corner_indices[corner];
  // The division counts whole tuples: 7 floats with 2 components make 3, so index 2 passes and
  // index 3 gives null.
  if (index < 0 || static_cast<size_t>(index) + 1 > values.size() / components) return nullptr;
  return values.data() + static_cast<size_t>(index) * components;
}

bool Differ(const float* x, const float* y, int components) {
  for (int k = 0; k < components; ++k) {
    if (x[k] < y[k] || x[k] > y[k]) return true;
  }
  return false;
}

// The edge to neighbour k separates v's corners in slots k - 1 and k, and at w those in slots m -
// 1 and m, where m is the slot leading back to v. A seam at both ends gives A = 1, B = 0; one at w
// alone gives A = 0, B = 1.
int SeamBody(const ConnectivityGraph& graph, const CSlotFinder& slots,
             std::span<const int32_t> coded_order, std::span<const float> values, int components,
             std::span<const int32_t> corner_indices, std::vector<uint8_t>* a,
             std::vector<uint8_t>* b) {
  a->clear();
  b->clear();
  if (corner_indices.empty()) return kQcOk;
  int result = kQcOk;
  ForEachInteriorEdge(graph, coded_order, [&](int32_t v, int32_t k, int32_t w) {
    // The edge walk cannot be stopped from here, so later visits return at once and keep the
    // error.
    if (result != kQcOk) return;
    const int32_t m = slots.Back(v, k);
    const float* a1 =
        CornerValue(values, components, corner_indices, graph.Corners(v)[graph.Wrap(v, k - 1)]);
    const float* a2 = CornerValue(values, components, corner_indices, graph.Corners(v)[k]);
    if (m < 0 || a1 == nullptr || a2 == nullptr) {
      result = kQcErr;
      return;
    }
    const float* b1 =
        CornerValue(values, components, corner_indices, graph.Corners(w)[graph.Wrap(w, m - 1)]);
    const float* b2 = CornerValue(values, components, corner_indices, graph.Corners(w)[m]);
    if (b1 == nullptr || b2 == nullptr) {
      result = kQcErr;
      return;
    }
    const uint8_t seam_a = Differ(a1, a2, components) ? 1 : 0;
    const uint8_t seam_b = Differ(b1, b2, components) ? 1 : 0;
    a->push_back(seam_a);
    b->push_back(seam_b ^ seam_a);
  });
  return result;
}

// The first slot of a boundary vertex whose predecessor holds a dummy while it and its
// successor hold real vertices, or -1.
int32_t BoundaryStart(const ConnectivityGraph& graph, int32_t v) {
  // Neighbours (dummy, p, q, r) give 1. Slots j - 1 and j + 1 can run past either end, so
  // Neighbour has to take them cyclically.
  for (int32_t j = 0; j < graph.vertices[v].degree; ++j) {
    if (graph.IsDummy(graph.Neighbour(v, j - 1)) && !graph.IsDummy(graph.Neighbour(v, j)) &&
        !graph.IsDummy(graph.Neighbour(v, j + 1))) {
      return j;
    }
  }
  return -1;
}

// Works in two passes, because each edge is visited from one endpoint only: the first spreads the
// flags over the slots of both endpoints, the second walks every vertex's slots and opens a wedge
// at each nonzero byte.
int BuildWedgesBody(const ConnectivityGraph& graph, const CSlotFinder& slots,
                    std::span<const int32_t> coded_order, std::span<const uint8_t> a,
                    std::span<const uint8_t> b, std::vector<CWedge>* wedges) {
  wedges->clear();
  RETURN_IF(a.size() != b.size(), kQcErr);
  // One seam byte per slot of the coded vertices, indexed like the graph's slot arrays.
  std::vector<uint8_t> bytes(graph.neighbours.size(), kNoSeamByte);
  size_t i = 0;
  bool short_flags = false;
  ForEachInteriorEdge(graph, coded_order, [&](int32_t v, int32_t k, int32_t w) {
    if (i >= a.size()) {
      short_flags = true;
      return;
    }
    bytes[graph.vertices[v].first_slot + k] = a[i];
    const int32_t m = slots.Back(v, k);
    // The second XOR with A undoes the one in SeamBody.
    if (m >= 0) bytes[graph.vertices[w].first_slot + m] = b[i] ^ a[i];
    ++i;
  });
  // Too few flags and leftover flags both fail.
  RETURN_IF(short_flags || i != a.size(), kQcErr);

  for (int32_t v : coded_order) {
    const CConnectivityVertex& vertex = graph.vertices[v];
    const uint8_t* own = bytes.data() + vertex.first_slot;
    int32_t start = 0;
    int32_t steps = 0;
    if (vertex.kind == kVertexBoundary) {
      start = BoundaryStart(graph, v);
      // One dummy leaves degree - 1 real neighbours and degree - 2 corners, the first of which is
      // the start itself: degree 5 with the dummy in slot 0 starts at 1 and steps over slots 2 and
      // 3.
      steps = vertex.degree - 3;
      RETURN_IF(start < 0 || steps < 0, kQcErr);
    } else {
      RETURN_IF(vertex.degree <= 0, kQcErr);
      // Starting at a seam keeps a wedge that wraps past the last slot whole: bytes 0 1 0 0 1 0
      // give wedges 1 to 3 and 4 to 0. Without a seam the start stays 0 and one wedge covers all
      // slots.
      for (int32_t j = 0; j < vertex.degree; ++j) {
        if (own[j] != 0) {
          start = j;
          break;
        }
      }
      steps = vertex.degree - 1;
    }
    wedges->push_back({v, start, start, -1});
    int32_t slot = start;
    for (int32_t s = 0; s < steps; ++s) {
      slot = slot + 1 == vertex.degree ? 0 : slot + 1;
      if (own[slot] == 0) {
        wedges->back().last_slot = slot;
      } else {
        wedges->push_back({v, slot, slot, -1});
      }
    }
  }
  return kQcOk;
}

// Indices 5, 7, 7, 5 give C = 1 for each wedge; 7 repeats first and gets id 0, 5 gets id 1, so
// shared_ids becomes 1, 0, 0, 1.
int EncodeIndicesBody(std::span<const CWedge> wedges, std::vector<uint8_t>* c,
                      std::vector<int32_t>* shared_ids) {
  c->clear();
  shared_ids->clear();
  int32_t largest = -1;
  for (const CWedge& w : wedges) {
    RETURN_IF(w.index < 0, kQcErr);
    largest = std::max(largest, w.index);
  }
  const size_t n = static_cast<size_t>(largest + 1);
  std::vector<int32_t> occurrences(n, 0);
  for (const CWedge& w : wedges) ++occurrences[w.index];
  // Ids in the order in which indices are met for the second time.
  std::vector<int32_t> id(n, -1);
  std::vector<int32_t> seen(n, 0);
  int32_t next_id = 0;
  // Ids need a pass of their own, because the first wedge of a shared index is written with an id
  // that only its second wedge settles.
  for (const CWedge& w : wedges) {
    if (++seen[w.index] == 2) id[w.index] = next_id++;
  }
  c->reserve(wedges.size());
  for (const CWedge& w : wedges) {
    const bool shared = occurrences[w.index] > 1;
    c->push_back(shared ? 1 : 0);
    if (shared) shared_ids->push_back(id[w.index]);
  }
  return kQcOk;
}

int DecodeIndicesBody(std::span<const uint8_t> c, std::span<const int32_t> shared_ids,
                      std::span<CWedge> wedges) {
  RETURN_IF(c.size() != wedges.size(), kQcErr);
  const size_t shared = static_cast<size_t>(std::count(c.begin(), c.end(), 1));
  RETURN_IF(shared != shared_ids.size(), kQcErr);
  std::vector<int32_t> remembered(wedges.size(), -1);
  int32_t next = 0;
  size_t next_id = 0;
  for (size_t k = 0; k < wedges.size(); ++k) {
    if (c[k] == 0) {
      wedges[k].index = next++;
      continue;
    }
    const int32_t id = shared_ids[next_id++];
    // Ids index remembered, which has one entry per wedge.
    RETURN_IF(id < 0 || static_cast<size_t>(id) >= wedges.size(), kQcErr);
    // Both kinds of wedge draw on the same counter, so the numbering has no gaps: shared ids 1, 0,
    // 0, 1 give indices 0, 1, 1, 0.
    if (remembered[id] < 0) remembered[id] = next++;
    wedges[k].index = remembered[id];
  }
  return kQcOk;
}

// For indices numbered by DecodeWedgeIndices, entry i of the result has index i, since they first
// appear in ascending order.
int DistinctBody(std::span<const CWedge> wedges, std::vector<CWedge>* distinct) {
  distinct->clear();
  int32_t largest = -1;
  for (const CWedge& w : wedges) {
    RETURN_IF(w.index < 0, kQcErr);
    largest = std::max(largest, w.index);
  }
  std::vector<uint8_t> seen(static_cast<size_t>(largest + 1), 0);
  for (const CWedge& w : wedges) {
    if (seen[w.index] != 0) continue;
    seen[w.index] = 1;
    distinct->push_back(w);
  }
  return kQcOk;
}

int CornerTableBody(const ConnectivityGraph& graph, std::span<const CWedge> wedges,
                    int64_t triangle_count, std::vector<int32_t>* table) {
  // -1 marks a corner that no wedge has reached, so the search at the end also catches wedges
  // whose index was left at -1.
  table->assign(static_cast<size_t>(3 * triangle_count), -1);
  bool bad = false;
  for (const CWedge& wedge : wedges) {
    const std::span<const int32_t> corners = graph.Corners(wedge.vertex);
    ForEachWedgeSlot(graph, wedge, [&](int32_t slot) {
      const int32_t corner = corners[slot];
      if (corner < 0 || static_cast<size_t>(corner) >= table->size()) {
        bad = true;
        return;
      }
      (*table)[corner] = wedge.index;
    });
  }
  RETURN_IF(bad, kQcErr);
  RETURN_IF(std::find(table->begin(), table->end(), -1) != table->end(), kQcErr);
  return kQcOk;
}

}  // namespace

// Walks the same edges as the seam functions, so this is also the number of A flags, and of B
// flags, that BuildWedges expects.
int64_t CountInteriorEdges(const ConnectivityGraph& graph, std::span<const int32_t> coded_order) {
  int64_t count = 0;
  ForEachInteriorEdge(graph, coded_order, [&](int32_t, int32_t, int32_t) { ++count; });
  return count;
}

int TexCoordSeamFlags(const ConnectivityGraph& graph, const CSlotFinder& slots,
                      std::span<const int32_t> coded_order, std::span<const float> tex_coords,
                      std::span<const int32_t> corner_indices, std::vector<uint8_t>* a,
                      std::vector<uint8_t>* b) {
  return internal::GuardAllocation(
      [&] { return SeamBody(graph, slots, coded_order, tex_coords, 2, corner_indices, a, b); });
}

int AttributeSeamFlags(const ConnectivityGraph& graph, const CSlotFinder& slots,
                       std::span<const int32_t> coded_order, std::span<const float> values,
                       std::span<const int32_t> corner_indices, std::vector<uint8_t>* a,
                       std::vector<uint8_t>* b) {
  return internal::GuardAllocation(
      [&] { return SeamBody(graph, slots, coded_order, values, 3, corner_indices, a, b); });
}

int BuildWedges(const ConnectivityGraph& graph, const CSlotFinder& slots,
                std::span<const int32_t> coded_order, std::span<const uint8_t> a,
                std::span<const uint8_t> b, std::vector<CWedge>* wedges) {
  return internal::GuardAllocation(
      [&] { return BuildWedgesBody(graph, slots, coded_order, a, b, wedges); });
}

// Seams compare values, not indices, so corners of one wedge may hold different indices with equal
// values, say 4 and 9; the first slot's index then stands for all. A negative index passes here
// and is refused by EncodeWedgeIndices.
int AssignWedgeIndices(const ConnectivityGraph& graph, std::span<const int32_t> corner_indices,
                       std::span<CWedge> wedges) {
  for (CWedge& wedge : wedges) {
    const int32_t corner = graph.Corners(wedge.vertex)[wedge.first_slot];
    RETURN_IF(corner < 0 || static_cast<size_t>(corner) >= corner_indices.size(), kQcErr);
    wedge.index = corner_indices[corner];
  }
  return kQcOk;
}

// Must follow AssignWedgeIndices, or wedges still at -1 would write that into the corners. A bad
// corner does not stop the walk, so the others are written even when kQcErr is returned.
int SpreadWedgeIndices(const ConnectivityGraph& graph, std::span<int32_t> corner_indices,
                       std::span<const CWedge> wedges) {
  bool bad = false;
  for (const CWedge& wedge : wedges) {
    const std::span<const int32_t> corners = graph.Corners(wedge.vertex);
    ForEachWedgeSlot(graph, wedge, [&](int32_t slot) {
      const int32_t corner = corners[slot];
      if (corner < 0 || static_cast<size_t>(corner) >= corner_indices.size()) {
        bad = true;
        return;
      }
      corner_indices[corner] = wedge.index;
    });
  }
  return bad ? kQcErr : kQcOk;
}

int EncodeWedgeIndices(std::span<const CWedge> wedges, std::vector<uint8_t>* c,
                       std::vector<int32_t>* shared_ids) {
  return internal::GuardAllocation([&] { return EncodeIndicesBody(wedges, c, shared_ids); });
}

// The wedges must be in the order in which they were encoded. The encoder's index numbers are not
// restored, only which wedges share one.
int DecodeWedgeIndices(std::span<const uint8_t> c, std::span<const int32_t> shared_ids,
                       std::span<CWedge> wedges) {
  return internal::GuardAllocation([&] { return DecodeIndicesBody(c, shared_ids, wedges); });
}

int ListDistinctWedges(std::span<const CWedge> wedges, std::vector<CWedge>* distinct) {
  return internal::GuardAllocation([&] { return DistinctBody(wedges, distinct); });
}

int BuildCornerIndexTable(const ConnectivityGraph& graph, std::span<const CWedge> wedges,
                          int64_t triangle_count, std::vector<int32_t>* table) {
  return internal::GuardAllocation(
      [&] { return CornerTableBody(graph, wedges, triangle_count, table); });
}

}  // namespace plenar::qc
