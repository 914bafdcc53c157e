// Turning quantised attributes into stream entries (encoder) and back (decoder) along
// the coding order of a face set's graph, with the predictors.
//
// Vertex-bound attributes are visited per real vertex in coding order; a duplicate (a
// copy split off a vertex) produces no entry, since the decoder gives it the value of its
// first copy through the shared vertex id. Encoder arrays are indexed by the caller's
// vertex ids, decoder arrays by decoded vertex numbers. Corner-bound attributes are
// visited per distinct wedge (ListDistinctWedges); encoder arrays are indexed by the
// caller's attribute indices, decoder arrays by decoded indices.
//
// Every walk uses the graph's per-vertex state (reset at its start) and leaves it set.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/cpu.h"
#include "player/codecs/mesh/attribute_stream.h"
#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/normal_table.h"
#include "player/codecs/mesh/slot_finder.h"
#include "player/codecs/mesh/wedge.h"

namespace plenar::qc {

// The graph of one face set with its slot finder and its real vertices in coding order.
struct CodingGraph {
  ConnectivityGraph& graph;
  const CSlotFinder& slots;
  std::span<const int32_t> coded_order;
};

// Corner-bound attributes: the distinct wedges and the attribute index of every corner
// (on the encoder the indices spread over the wedges, see SpreadWedgeIndices).
struct WedgeBinding {
  std::span<const CWedge> wedges;
  std::span<const int32_t> corner_indices;
};

// Unless said otherwise these return 0; kQcErr when an index or a vertex id lies outside
// the arrays or the entries run short or are left over; kQcErrOutOfMemory.

// Positions: (kind 2, value - prediction) when PredictPositionAtVertex succeeds, else
// (kind 1, value).
int PositionResidualsAtVertices(const CodingGraph& g, std::span<const float> quantised,
                                std::vector<PositionEntry>* entries);
// What the position predictor reads at each vertex of the decoder's walk, learnt with the
// kinds (which depend on the traversal only), so that the reconstruction does the
// arithmetic alone.
struct PositionPlan {
  size_t value_count = 0;      // the positions the plan was made for
  std::vector<uint8_t> form;   // per walked vertex: kPlanNone, kPlanParallelogram, kPlanAverage
  std::vector<int32_t> first;  // per walked vertex its first id, and the end
  SlotArray<int32_t> ids;      // the vertex ids each prediction reads (PlanPositionAtVertex)
};

// The kinds alone, which depend on the traversal only: the decoder's entry list; with
// the plan of the predictions when plan is given.
int PositionKindsForDecoding(const CodingGraph& g, std::vector<PositionEntry>* entries,
                             PositionPlan* plan = nullptr);
// Rebuilds vertex_count quantised positions (entry + prediction, or the entry), from the
// plan of PositionKindsForDecoding when one made for vertex_count positions is given.
// features choose the plan's processor path (null: this processor's); every path gives
// the same positions.
int ReconstructPositions(const CodingGraph& g, std::span<const PositionEntry> entries,
                         int32_t vertex_count, std::vector<float>* quantised,
                         const PositionPlan* plan = nullptr,
                         const platform::base::CpuFeatures* features = nullptr);

// Colours: residuals against the prediction or, where there is none, against the last
// value that had none (starting at 0, 0, 0).
int ColourResidualsAtVertices(const CodingGraph& g, std::span<const float> quantised,
                              std::vector<std::array<int32_t, 3>>* residuals);
int ColourResidualsAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                            std::span<const float> quantised,
                            std::vector<std::array<int32_t, 3>>* residuals);
int ReconstructColoursAtVertices(const CodingGraph& g,
                                 std::span<const std::array<int32_t, 3>> residuals,
                                 int32_t vertex_count, std::vector<float>* quantised);
int ReconstructColoursAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                               std::span<const std::array<int32_t, 3>> residuals,
                               std::vector<float>* quantised);

// Texture coordinates: predicted entries in coding order, followed by the absolute ones
// in reverse coding order.
int TexCoordResidualsAtVertices(const CodingGraph& g, std::span<const float> quantised,
                                std::vector<TexCoordEntry>* entries);
int TexCoordResidualsAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                              std::span<const float> quantised,
                              std::vector<TexCoordEntry>* entries);
int ReconstructTexCoordsAtVertices(const CodingGraph& g, std::span<const TexCoordEntry> entries,
                                   int32_t vertex_count, std::vector<float>* quantised);
int ReconstructTexCoordsAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                                 std::span<const TexCoordEntry> entries,
                                 std::vector<float>* quantised);

// Normals: table indices in the frame of the normal predicted from the quantised
// positions. The decoder also returns kQcErr for an index outside the table.
int NormalIndicesAtVertices(const CodingGraph& g, std::span<const float> normals,
                            std::span<const float> positions, const CNormalTable& table,
                            std::vector<int32_t>* indices);
int NormalIndicesAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                          std::span<const float> normals, std::span<const float> positions,
                          const CNormalTable& table, std::vector<int32_t>* indices);
int ReconstructNormalsAtVertices(const CodingGraph& g, std::span<const int32_t> indices,
                                 std::span<const float> positions, const CNormalTable& table,
                                 int32_t vertex_count, std::vector<float>* normals);
int ReconstructNormalsAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                               std::span<const int32_t> indices, std::span<const float> positions,
                               const CNormalTable& table, std::vector<float>* normals);

}  // namespace plenar::qc
