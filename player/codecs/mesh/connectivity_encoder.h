// Valence-driven connectivity coder, encoder side: walks the closed vertex graph of a
// face set component by component and turns it into a command list and the coding
// order of its real vertices (the order in which every attribute coder visits them).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/topology_command.h"

namespace plenar::qc {

// Where a component's traversal starts: a real vertex of degree > 1, and how many slots
// its slot arrays are turned by first, which picks the first triangle. The decoder reads
// every start alike, so the choice is the encoder's.
struct ComponentStart {
  int32_t vertex = -1;  // -1: the component's first vertex in record order, unturned
  int32_t turn = 0;
};

// A coded component: the first unvisited vertex of degree > 1 in record order when its
// coding began (it names the component whatever the starts), and the number of real
// vertices coded before it.
struct CodedComponent {
  int32_t scan_vertex;
  int64_t first_coded;
};

// Codes components until target vertices (real and dummy: every vertex with at least
// one neighbour) have been added. Rotates slot arrays as the traversal needs, sets the
// state of every visited vertex and the coded index of every real one. The k-th
// component starts as starts[k] says when that names an unvisited real vertex of degree
// > 1 in it, else at its first vertex in record order. components, when given, receives
// the components in coding order. Returns 0; kQcErr when the graph is not a consistent
// closed surface (the decoder could not rebuild it); kQcErrOutOfMemory.
int EncodeConnectivity(ConnectivityGraph& graph, int32_t target,
                       std::vector<CTopologyCommand>* commands, std::vector<int32_t>* coded_order,
                       std::span<const ComponentStart> starts = {},
                       std::vector<CodedComponent>* components = nullptr);

}  // namespace plenar::qc
