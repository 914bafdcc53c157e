// Fan extraction at a non-manifold vertex. The link of a vertex is the list of edges
// opposite it in its triangles, each directed by its triangle (for triangle (v, a, b)
// the edge a -> b). A fan is a chain of link edges in which each edge starts where the
// previous one ends, preferably closed into a cycle; the manifold stage takes fans out
// of a vertex's link one at a time and gives each its own copy of the vertex.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace plenar::qc {

// Finds one fan in the link (pairs: from, to per edge; corners: the vertex's corner id
// in each edge's triangle), removes its edges from the link (the others keep their
// order) and returns them in chain order. group_values holds one value per triangle
// (indexed by corner id / 3); edges of one group are kept together where the link
// allows. The fan is empty when no edge can start one; the caller must then stop
// extracting. Returns 0, kQcErr for a corner outside group_values, or kQcErrOutOfMemory.
//
// Every edge that can start a chain is tried in edge order; the first search that
// closes a cycle gives the fan. When none does, the fan is the longest open chain found
// by any search (the first one found among equally long chains).
int ExtractFan(std::vector<int32_t>* pairs, std::vector<int32_t>* corners,
               std::span<const int32_t> group_values, std::vector<int32_t>* fan_pairs,
               std::vector<int32_t>* fan_corners);

}  // namespace plenar::qc
