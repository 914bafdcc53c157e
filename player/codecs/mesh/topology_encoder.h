// Topology encoder: turns the triangles of every face set into the topology stream
// (kind 2). Per face set it makes the surface manifold by splitting vertices, closes
// each boundary loop with a dummy vertex, codes the closed graph with the connectivity
// coder and lists the polygon edge information and the split vertices' duplicates.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/codecs/mesh/codec_progress.h"
#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/mesh_byte_buffer.h"
#include "player/codecs/mesh/topology_stream_writer.h"
#include "player/codecs/mesh/vertex_star.h"

namespace plenar::qc {

// The triangulated polygons of one face set: three vertex indices per triangle, three
// edge flags per triangle (flag k: the edge from corner k to corner k + 1 is a polygon
// edge) and the number of the polygon each triangle comes from.
struct FaceSetTopology {
  std::span<const int32_t> vertex_triangles;
  std::span<const uint8_t> edge_flags;
  std::span<const int32_t> polygon_numbers;
  // The positions (three floats per vertex) and their quantisation bits, when given, let
  // the coder start each component where the positions predict best.
  std::span<const float> positions = {};
  int position_bits = 0;
};

// Operation counts of the connectivity coder, for statistics.
struct TopologyCommandCounts {
  int64_t adds = 0;
  int64_t dummy_adds = 0;
  int64_t splits = 0;
  int64_t merges = 0;
};

// Builds the closed vertex graph of a manifold star table: one record per row (kind 1
// interior, 2 boundary, with the row's source id and per slot the neighbour, the corner
// id and the edge flag of that corner), then one dummy per boundary loop at the end of
// the array. target receives the number of vertices the coder must visit (dummies and
// rows with triangles). Returns 0; kQcErr for a row that is still non-manifold or
// boundary loops that do not close; kQcErrInvalidGeometry past the codec's limits;
// kQcErrOutOfMemory.
int BuildConnectivityGraph(const CVertexStarTable& table, std::span<const uint8_t> edge_flags,
                           ConnectivityGraph* graph, int32_t* target);

// Codes the face sets into one topology stream. results receives, per face set, the
// graph (with source vertex ids and corner ids of the input triangles) and the coding
// order that every attribute coder follows. Reports the stages "topology1 (manifolds)"
// to "topology5 (packCmdList)" per face set. Returns 0; kQcErrInvalidGeometry for
// malformed triangles or a mesh past the codec's limits; kQcErrInvalidParameter for
// more than 65535 face sets; kQcErr for a surface the coder cannot walk;
// kQcErrOutOfMemory.
int EncodeTopology(std::span<const FaceSetTopology> face_sets,
                   std::vector<TopologyCodingResult>* results,
                   std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages = nullptr,
                   TopologyStreamStats* stream_stats = nullptr,
                   TopologyCommandCounts* command_counts = nullptr);

}  // namespace plenar::qc
