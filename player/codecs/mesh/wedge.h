// Wedges: the units in which attributes bound to triangle corners are coded. Around a
// vertex, a wedge is a maximal run of consecutive corners across whose separating edges
// the attribute value does not change. The encoder finds seams (edges where the value
// changes) from the values, the stream carries the seams, and the decoder rebuilds the
// same wedges from them; each wedge then carries one attribute index.
//
// Seams are sent per interior edge: an edge (v, neighbour k) of a real vertex whose
// neighbours k - 1, k and k + 1 are all real. Each is handled once, from its endpoint of
// smaller coded index, in coding order of that endpoint and then slot order. Flag A says
// whether the value changes across the edge at that endpoint, flag B (XOR A) whether it
// changes at the other endpoint.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/slot_finder.h"

namespace plenar::qc {

// A vertex (record index) with a cyclic range of its slots, first to last; slot j stands
// for the vertex's corner in the triangle (v, neighbour j, neighbour j + 1).
struct CWedge {
  int32_t vertex = -1;
  int32_t first_slot = 0;
  int32_t last_slot = 0;
  int32_t index = -1;  // attribute index, -1 until assigned
};

// The slots of a wedge in order, first to last (cyclically).
template <typename Visit>
void ForEachWedgeSlot(const ConnectivityGraph& graph, const CWedge& wedge, Visit visit) {
  const int32_t degree = graph.vertices[wedge.vertex].degree;
  if (degree <= 0) return;
  const int32_t count = ((wedge.last_slot - wedge.first_slot) % degree + degree) % degree + 1;
  for (int32_t i = 0, slot = wedge.first_slot; i < count;
       ++i, slot = slot + 1 == degree ? 0 : slot + 1) {
    visit(slot);
  }
}

// Calls visit(v, k, w) for every interior edge (v, w = neighbour k) in the order the
// seam flags follow.
template <typename Visit>
void ForEachInteriorEdge(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                         Visit visit) {
  // Records and slots through locals, which visit's stores could otherwise alias; each
  // neighbour's dummy test serves the slots before, at and after it.
  const CConnectivityVertex* vertices = graph.vertices.data();
  const int32_t* neighbours = graph.neighbours.data();
  const auto dummy = [vertices](int32_t n) { return vertices[n].kind == kVertexDummy; };
  for (int32_t v : coded_order) {
    const int32_t degree = vertices[v].degree;
    if (degree <= 0) continue;
    const int32_t* slots = neighbours + vertices[v].first_slot;
    const int32_t own = vertices[v].coded_index;
    bool previous_dummy = dummy(slots[degree - 1]);
    bool current_dummy = dummy(slots[0]);
    for (int32_t k = 0; k < degree; ++k) {
      const int32_t w = slots[k];
      const bool next_dummy = dummy(slots[k + 1 == degree ? 0 : k + 1]);
      const bool interior = !previous_dummy && !current_dummy && !next_dummy;
      previous_dummy = current_dummy;
      current_dummy = next_dummy;
      if (!interior || vertices[w].coded_index <= own) continue;
      visit(v, k, w);
    }
  }
}

int64_t CountInteriorEdges(const ConnectivityGraph& graph, std::span<const int32_t> coded_order);

// The seam flags of an attribute bound to corners: values holds `components` floats per
// attribute index and corner_indices one index per corner id. Values differ when any
// component compares less or greater (NaN compares equal). Nothing when corner_indices
// is empty. Returns 0; kQcErr when a corner or index lies outside the arrays;
// kQcErrOutOfMemory.
int TexCoordSeamFlags(const ConnectivityGraph& graph, const CSlotFinder& slots,
                      std::span<const int32_t> coded_order, std::span<const float> tex_coords,
                      std::span<const int32_t> corner_indices, std::vector<uint8_t>* a,
                      std::vector<uint8_t>* b);
int AttributeSeamFlags(const ConnectivityGraph& graph, const CSlotFinder& slots,
                       std::span<const int32_t> coded_order, std::span<const float> values,
                       std::span<const int32_t> corner_indices, std::vector<uint8_t>* a,
                       std::vector<uint8_t>* b);

// Rebuilds the wedges from the seam flags (one A and one B flag per interior edge), in
// coding order. Returns 0; kQcErr when the flag counts differ from the interior edges
// or a vertex has no place to start its wedges; kQcErrOutOfMemory.
int BuildWedges(const ConnectivityGraph& graph, const CSlotFinder& slots,
                std::span<const int32_t> coded_order, std::span<const uint8_t> a,
                std::span<const uint8_t> b, std::vector<CWedge>* wedges);

// Encoder: each wedge takes the corner index of its first slot; Spread then writes each
// wedge's index into the corner indices of all its slots. Return 0, or kQcErr for a
// corner outside corner_indices.
int AssignWedgeIndices(const ConnectivityGraph& graph, std::span<const int32_t> corner_indices,
                       std::span<CWedge> wedges);
int SpreadWedgeIndices(const ConnectivityGraph& graph, std::span<int32_t> corner_indices,
                       std::span<const CWedge> wedges);

// Encoder: flag C per wedge, 1 when its index occurs in more than one wedge; such an
// index gets a shared id (0, 1, 2, ... in the order in which indices are met for the
// second time), appended to shared_ids for every wedge that has it. Returns 0; kQcErr
// for a negative index; kQcErrOutOfMemory.
int EncodeWedgeIndices(std::span<const CWedge> wedges, std::vector<uint8_t>* c,
                       std::vector<int32_t>* shared_ids);

// Decoder: numbers the indices in order of first use. A wedge with C = 0 takes the next
// new index; one with C = 1 takes the index remembered for its shared id, or a new one
// for an id met first. Returns 0; kQcErr when the counts do not match the wedges or an
// id is not below the wedge count; kQcErrOutOfMemory.
int DecodeWedgeIndices(std::span<const uint8_t> c, std::span<const int32_t> shared_ids,
                       std::span<CWedge> wedges);

// The first wedge of every distinct index, in wedge order: the units whose values the
// attribute streams code. Returns 0; kQcErr for a negative index; kQcErrOutOfMemory.
int ListDistinctWedges(std::span<const CWedge> wedges, std::vector<CWedge>* distinct);

// Decoder: the attribute index of every corner (three per triangle). Returns 0; kQcErr
// when a wedge slot has no corner of the triangles or a corner is left without index;
// kQcErrOutOfMemory.
int BuildCornerIndexTable(const ConnectivityGraph& graph, std::span<const CWedge> wedges,
                          int64_t triangle_count, std::vector<int32_t>* table);

}  // namespace plenar::qc
