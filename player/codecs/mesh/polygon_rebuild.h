// Rebuilds the polygons of a coded face set from its graph: the polygon edges (edge
// flag 1) are traced around each polygon, which is written once, from its vertex of
// smallest coded index. Encoder and decoder run it on their own graphs, so the encoder
// knows the order in which the decoder will produce polygons.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"

namespace plenar::qc {

// Appends, for every polygon, its corners (the slot corner ids of the graph) followed by
// -1 to corners: first the corner at the polygon's vertex of smallest coded index, then
// the others in polygon order. triangle_count bounds the corner ids and the output (at
// most 4 entries per triangle). Returns 0; kQcErr for a graph whose polygon edges do
// not close into polygons of valid corners; kQcErrOutOfMemory.
int RebuildPolygons(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                    int64_t triangle_count, SlotArray<int32_t>* corners);
// The same with the graph's reverse slots (ReverseSlots) already at hand.
int RebuildPolygons(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                    int64_t triangle_count, std::span<const int32_t> reverse_slots,
                    SlotArray<int32_t>* corners);

// The same, faster, for a decoded face set whose polygons are all triangles (every edge
// between real vertices is a polygon edge, every other edge a diagonal), whose reverse
// slots are exact (every slot linked once and no vertex holding a neighbour twice) and
// whose emitted triangles have been bound (BindTriangleCorners succeeded). Gives the
// same corners and the same result as RebuildPolygons on such a graph, damaged or not.
int RebuildTrianglePolygons(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                            int64_t triangle_count, std::span<const int32_t> reverse_slots,
                            SlotArray<int32_t>* corners);

}  // namespace plenar::qc
