// Valence-driven connectivity coder, encoder side: walks the closed vertex graph of a
// face set component by component and turns it into a command list and the coding
// order of its real vertices (the order in which every attribute coder visits them).
#pragma once

#include <cstdint>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/topology_command.h"

namespace plenar::qc {

// Codes components until target vertices (real and dummy: every vertex with at least
// one neighbour) have been added. Rotates slot arrays as the traversal needs, sets the
// state of every visited vertex and the coded index of every real one. Returns 0;
// kQcErr when the graph is not a consistent closed surface (the decoder could not
// rebuild it); kQcErrOutOfMemory.
int EncodeConnectivity(ConnectivityGraph& graph, int32_t target,
                       std::vector<CTopologyCommand>* commands, std::vector<int32_t>* coded_order);

}  // namespace plenar::qc
