// Predictors of the attribute coders. Each predicts a vertex's (or a wedge's) quantised
// value from the neighbours that are already coded, so that only the residual is stored.
// Vertex-bound predictors index the attribute arrays by the neighbours' vertex ids and
// treat a neighbour as coded when its state is kStateVisited; wedge predictors read the
// attribute index of each corner from a corner index table (entry 3t + c for corner c of
// triangle t) and treat an index as coded when its visited flag is kStateVisited.
//
// Predictions are rounded half away from zero to integers (kept as doubles: decoded
// values of a damaged stream can leave every integer range). A predictor returns false
// when it has nothing to predict from.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/mesh/connectivity_vertex.h"
#include "player/codecs/mesh/normal_table.h"
#include "player/codecs/mesh/slot_finder.h"
#include "player/codecs/mesh/wedge.h"

namespace plenar::qc {

// The graph of one face set as the predictors see it.
struct PredictionGraph {
  const ConnectivityGraph& graph;
  const CSlotFinder& slots;
};

// The attribute indices of the corners and the visited flag of each index, for wedges.
struct CornerBinding {
  std::span<const int32_t> corner_indices;
  std::span<const uint8_t> visited;
};

// Average of the coded real neighbours.
bool PredictColourAtVertex(const PredictionGraph& g, int32_t v, std::span<const float> colours,
                           double out[3]);

// Average over the wedge's slots of the coded indices at the two other corners of each
// slot's triangle.
bool PredictColourAtWedge(const PredictionGraph& g, const CWedge& wedge,
                          std::span<const float> colours, const CornerBinding& binding,
                          double out[3]);

// Parallelogram prediction over the slots whose two neighbours q, r are coded: r + q - s
// for the neighbour s that follows q around r, when s is coded; the neighbour average
// when no slot gives a term. Fails outright when q is missing from r's neighbours.
bool PredictTexCoordAtVertex(const PredictionGraph& g, int32_t v, std::span<const float> tex_coords,
                             double out[2]);
// How PredictPositionAtVertex forms its prediction for positions of value_count vertices,
// which depends on the traversal and the vertex ids alone, never on the values.
inline constexpr uint8_t kPlanNone = 0;           // no prediction
inline constexpr uint8_t kPlanParallelogram = 1;  // average of vr + vq - vs over (q, r, s)
inline constexpr uint8_t kPlanAverage = 2;        // average of the neighbours
// Writes the vertex ids the prediction at v reads, in the order it adds them (q, r, s for
// each parallelogram term, or the neighbours), to ids, which has room for three per slot
// of v; sets *form and returns the number written (0 with kPlanNone). rank gives, per
// graph vertex, its place in the walk (real vertices only; any larger value for the
// others): the vertices coded before v are those of smaller rank.
int32_t PlanPositionAtVertex(const PredictionGraph& g, int32_t v, std::span<const int32_t> rank,
                             uint32_t value_count, int32_t* ids, uint8_t* form);
// The same for a walk in record order, as the decoder's graphs are walked: records 0, 1,
// 2, ... are the real vertices in walking order, so those walked before v are the records
// below v, and no rank is looked up per neighbour.
int32_t PlanPositionAtVertexInOrder(const PredictionGraph& g, int32_t v, uint32_t value_count,
                                    int32_t* ids, uint8_t* form);
bool PredictPositionAtVertex(const PredictionGraph& g, int32_t v, std::span<const float> positions,
                             double out[3]);

// Parallelogram prediction at a wedge: a slot's triangle (v, q, r) and the triangle (r,
// q, s) across the edge q-r give a term when all five corner indices are coded and no
// seam runs along q-r; the wedge average when no slot gives a term.
bool PredictTexCoordAtWedge(const PredictionGraph& g, const CWedge& wedge,
                            std::span<const float> tex_coords, const CornerBinding& binding,
                            double out[2]);

// The normalised sum of the face normals of the vertex's real triangles (or of the
// wedge's triangles) from the positions; (0, 0, 0.1) when the sum is not longer than
// 1e-6. Always succeeds.
Vector3d PredictNormalAtVertex(const PredictionGraph& g, int32_t v,
                               std::span<const float> positions);
Vector3d PredictNormalAtWedge(const PredictionGraph& g, const CWedge& wedge,
                              std::span<const float> positions);

}  // namespace plenar::qc
