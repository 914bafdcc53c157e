// Topology decoder: reads the topology stream (kind 2) and rebuilds, per face set, the
// vertex graph, the triangles, their corner numbers and the polygons.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/codec_progress.h"
#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/topology_stream_reader.h"

namespace plenar::qc {

// The decoded mesh of one face set. Vertices are numbered 0 .. vertex_count - 1 in
// coding order (the copies of a split vertex share the number of the first); triangle
// n has the corner numbers 3n, 3n + 1, 3n + 2.
struct DecodedTopology {
  int32_t vertex_count = 0;
  SlotArray<int32_t> vertex_triangles;  // three vertex numbers per triangle
  SlotArray<int32_t> polygon_corners;   // corner numbers, each polygon followed by -1

  int64_t triangle_count() const { return static_cast<int64_t>(vertex_triangles.size() / 3); }
};

// The triangles of a decoded graph: for each real vertex in coding order and each slot
// whose two neighbours are real and come later in coding order, (vertex, neighbour j,
// neighbour j + 1) as vertex ids. Returns 0 or kQcErrOutOfMemory.
int BuildDecodedTriangles(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                          std::vector<int32_t>* vertex_triangles);

// Gives the slots of the same triangles, in the same order, their corner ids (3n at the
// emitting vertex, 3n + 1 and 3n + 2 at the two others). Returns 0; kQcErr when a
// triangle is not seen alike from its three corners; kQcErrOutOfMemory.
int BindTriangleCorners(ConnectivityGraph& graph, std::span<const int32_t> coded_order);

// BindTriangleCorners for a face set whose polygons are all triangles on a graph whose
// reverse slots (given) are exact and where no vertex holds a neighbour twice, in the
// same walk also writing the triangles' vertex ids (as BuildDecodedTriangles) and listing
// the polygons as RebuildTrianglePolygons would. listed is false when some polygon leaves
// the shape of a triangle and must be traced, or a vertex has more than 64 neighbours; the
// polygon list is then unusable. When interior_edges is given, the walk also counts the
// graph's interior edges into it (CountInteriorEdges). Returns as BindTriangleCorners.
int BindTrianglePolygons(ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                         std::span<const int32_t> reverse, SlotArray<int32_t>* vertex_triangles,
                         SlotArray<int32_t>* polygons, bool* listed,
                         int64_t* interior_edges = nullptr);

// Decodes a topology stream. Reports the stages "topology1 (unpack)" to "topology6
// (facetBinding)" per face set. count_interior_edges: a property index stream follows,
// whose bound the binding walk may count on the way (TopologyCodingResult::interior_edges).
// Returns 0; kQcErr for a missing header or a corrupt stream; kQcErrOutOfMemory. On
// failure the outputs are unusable.
int DecodeTopology(std::span<const uint8_t> stream, std::vector<DecodedTopology>* meshes,
                   std::vector<TopologyCodingResult>* results, MeshCodecStages* stages = nullptr,
                   bool count_interior_edges = false, const GraphCharge& charge = {});

}  // namespace plenar::qc
