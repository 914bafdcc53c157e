// Polygon edge flags of a triangulated face set. Each triangle knows how many of its
// edges are real polygon edges (1, 2 or 3; the others are diagonals of the polygon's
// triangulation); the stream carries those counts and only the edge flags that cannot
// be deduced from them. Encoder and decoder run the same deduction, so the flags the
// encoder sends are exactly those the decoder asks for, in the same order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"

namespace plenar::qc {

// Per triangle (indexed by corner id / 3) the number of polygon edges, each edge counted
// at the vertex it leaves; all_triangles is true when every triangle has 3. Returns 0;
// kQcErr for a corner outside the triangles of the graph or a triangle without polygon
// edge (which the stream cannot carry); kQcErrOutOfMemory.
int CountTriangleRealEdges(const ConnectivityGraph& graph, std::vector<uint8_t>* counts,
                           bool* all_triangles);

// The counts in emission order: each triangle once, at its vertex of smallest coded
// index, in coding order and then slot order (the order in which the decoder numbers
// its triangles). Returns 0 or kQcErrOutOfMemory.
int ListTriangleEdgeCounts(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                           std::span<const uint8_t> counts, std::vector<uint8_t>* emitted);

// Runs the deduction over the graph's true edge flags and lists the flags it had to
// send. Returns 0; kQcErr when a boundary edge is not a polygon edge (the decoder
// assumes it is); kQcErrOutOfMemory.
int EncodeEdgeFlags(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                    std::span<const uint8_t> counts, std::vector<uint8_t>* flags);

// Restores the edge flag of every slot of a decoded graph whose corners are bound, from
// the emitted counts and the explicit flags. Returns 0; kQcErr when the graph and the
// counts disagree or the explicit flags run short or are left over; kQcErrOutOfMemory.
int DecodeEdgeFlags(std::span<const uint8_t> emitted_counts,
                    std::span<const uint8_t> explicit_flags, ConnectivityGraph& graph,
                    std::span<const int32_t> coded_order);
// The same with the graph's reverse slots (ReverseSlots) already at hand; all_triangles,
// when given, tells whether every count was 3 (every edge between real vertices is then
// a polygon edge and every other edge a diagonal).
int DecodeEdgeFlags(std::span<const uint8_t> emitted_counts,
                    std::span<const uint8_t> explicit_flags, ConnectivityGraph& graph,
                    std::span<const int32_t> coded_order, std::span<const int32_t> reverse_slots,
                    bool* all_triangles = nullptr);

}  // namespace plenar::qc
