// Valence-driven connectivity coder, decoder side: replays the command list and builds
// the vertex graph, mirroring the encoder step for step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/topology_command.h"

namespace plenar::qc {

// Limits of the graphs of one stream (about two million vertices and four million
// triangles). A run-length coded stream can describe a huge graph in a few bytes, so
// the decoder refuses more than these, and the encoder never writes more.
inline constexpr int64_t kMaxGraphVertices = int64_t{1} << 21;
inline constexpr int64_t kMaxGraphSlots = int64_t{1} << 24;

// Builds the graph of vertex_count records (the number of Add and AddDummy commands):
// real vertices take records from the front in coding order (vertex id k for the k-th),
// dummies from the back (vertex id -1). Afterwards every real vertex has coded index k
// for its position, boundary vertices have kind 2, and coded_order lists the real
// records. The edge flags are those of a face set of triangles: 1 between real vertices,
// 0 at a dummy. Returns 0; kQcErr for a command list that does not describe a consistent
// graph or passes the limits (the graph is then unusable); kQcErrOutOfMemory.
int DecodeConnectivity(std::span<const CTopologyCommand> commands, int64_t vertex_count,
                       ConnectivityGraph* graph, std::vector<int32_t>* coded_order);
// The same, also giving the graph's reverse slots (as ConnectivityGraph::ReverseSlots),
// mostly noted while the edges are made, and whether no vertex holds the same neighbour
// at two slots. linked_once, when given, tells whether besides every slot was linked
// once: the neighbour of every slot then holds the vertex at the reverse slot, and only
// there.
int DecodeConnectivity(std::span<const CTopologyCommand> commands, int64_t vertex_count,
                       ConnectivityGraph* graph, std::vector<int32_t>* coded_order,
                       SlotArray<int32_t>* reverse_slots, bool* single_edges,
                       bool* linked_once = nullptr);

// flags[i] = 1 where slot i holds a real vertex (0 <= neighbours[i] < real), else 0: the
// edge flags of a real vertex's slots in a face set of triangles; corners[i] = -1, no
// corner yet. Returns whether every slot holds a vertex (no neighbour is negative).
bool SetRealNeighbourFlags(const int32_t* neighbours, size_t count, int32_t real, uint8_t* flags,
                           int32_t* corners);

}  // namespace plenar::qc
