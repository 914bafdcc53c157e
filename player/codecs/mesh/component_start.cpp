/*
 * Picks a start for each component by coding the graph repeatedly and comparing estimated costs.
 * The record-order starts are priced first as the baseline; each later round then moves all
 * components that have a further candidate at once, so a round costs one coding of the whole
 * graph, however many components there are. Prices are kept per component and the cheapest start
 * of each is combined into the result, which relies on the components coming out in the same order
 * in every round.
 */
#include "player/codecs/mesh/component_start.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "player/codecs/mesh/attribute_predictor.h"
#include "player/codecs/mesh/attribute_quantizer.h"
#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/slot_finder.h"
#include "player/codecs/mesh/topology_command.h"

namespace plenar::qc {

namespace {

bool CanStart(const ConnectivityGraph& graph, int32_t v) {
  return !graph.vertices[v].is_dummy() && graph.vertices[v].degree > 1;
}

// The start candidates of the component around scan_vertex: its real vertices of degree
// > 1 in breadth-first order from there, taken at even steps so that they spread over
// the component, each with a different first triangle. The first is the record-order
// start itself.
std::vector<ComponentStart> Candidates(const ConnectivityGraph& graph, int32_t scan_vertex,
                                       std::vector<int32_t>* mark, int32_t stamp) {
  // The list doubles as the queue of the breadth-first walk. The stamp is the component's number,
  // so one mark array serves all components without being cleared.
  std::vector<int32_t> order = {scan_vertex};
  (*mark)[scan_vertex] = stamp;
  // Walked by index because push_back may move the storage.
  for (size_t i = 0; i < order.size(); ++i) {
    for (int32_t u : graph.Neighbours(order[i])) {
      if (u < 0 || (*mark)[u] == stamp) continue;
      (*mark)[u] = stamp;
      order.push_back(u);
    }
  }
  // Dummies and vertices of low degree are dropped only after the walk, so vertices reached only
  // through them are still found.
  std::vector<int32_t> startable;
  for (int32_t v : order) {
    if (CanStart(graph, v)) startable.push_back(v);
  }
  std::vector<ComponentStart> candidates = {{scan_vertex, 0}};
  for (int t = 1; t < kComponentStartTrials; ++t) {
    // With 20 startable vertices, t = 1 takes entry 2 and t = 7 takes entry 17. With fewer than 8,
    // some vertices are taken more than once.
    const size_t i = startable.size() * static_cast<size_t>(t) / kComponentStartTrials;
    // As t is below the number of trials, this happens only when nothing is startable.
    if (i >= startable.size()) break;
    const int32_t v = startable[i];
    // The slot also advances with t and stays below the degree: for degree 6, t = 1 gives 0 and t
    // = 7 gives 5.
    candidates.push_back({v, t * graph.vertices[v].degree / kComponentStartTrials});
  }
  return candidates;
}

// Bits a residual component of this size costs, about.
double ResidualBits(double r) { return 2.0 * std::log2(std::fabs(r) + 1.0) + 1.0; }

// Codes a copy of the graph from the starts and prices the position residuals of each
// component (in coding order).
int PriceStarts(const ConnectivityGraph& graph, int32_t target,
                std::span<const ComponentStart> starts, std::span<const float> quantised,
                int bits, std::vector<CodedComponent>* components, std::vector<double>* prices) {
  // A copy, because vertex states are rewritten below and the caller's graph must serve the next
  // trial.
  ConnectivityGraph trial = graph;
  std::vector<CTopologyCommand> commands;
  std::vector<int32_t> coded_order;
  RETURN_IF_ERROR(EncodeConnectivity(trial, target, &commands, &coded_order, starts, components));
  std::vector<int32_t> pairs;
  RETURN_IF_ERROR(ListDuplicateVertices(trial, coded_order, &pairs));
  CSlotFinder slots;
  RETURN_IF_ERROR(slots.Build(trial));
  const PredictionGraph predictors{trial, slots};
  prices->assign(components->size(), 0.0);
  // Coding order is replayed through the states: each vertex is predicted while it and the later
  // ones are still unvisited.
  for (CConnectivityVertex& v : trial.vertices) v.state = kStateUnvisited;
  size_t component = 0;
  for (size_t k = 0; k < coded_order.size(); ++k) {
    while (component + 1 < components->size() &&
           static_cast<int64_t>(k) >= (*components)[component + 1].first_coded) {
      ++component;
    }
    const int32_t v = coded_order[k];
    CConnectivityVertex& vertex = trial.vertices[v];
    const size_t id = static_cast<size_t>(vertex.vertex_id);
    if (vertex.duplicate_of < 0 && 3 * id + 3 <= quantised.size()) {
      double prediction[3];
      // An exact prediction costs 1 bit per axis and a residual of 3 costs 2 * log2(4) + 1 = 5.
      // Without a prediction the three coordinates are priced in full, 36 bits when bits is 12.
      if (PredictPositionAtVertex(predictors, v, quantised, prediction)) {
        for (int a = 0; a < 3; ++a) {
          (*prices)[component] += ResidualBits(quantised[3 * id + a] - prediction[a]);
        }
      } else {
        (*prices)[component] += 3.0 * bits;
      }
    }
    vertex.state = kStateVisited;
  }
  return kQcOk;
}

int ChooseBody(const ConnectivityGraph& graph, int32_t target, std::span<const float> positions,
               int bits, std::vector<ComponentStart>* starts) {
  starts->clear();
  if (positions.empty() || bits <= 0) return kQcOk;
  std::vector<int32_t> ids;
  for (const CConnectivityVertex& v : graph.vertices) {
    // Isolated vertices are never coded, so their positions must not widen the bounds.
    if (!v.is_dummy() && v.degree > 0) ids.push_back(v.vertex_id);
  }
  const PositionSet set{positions, ids};
  float min[3];
  float range = 1.0f;
  MeasurePositionBounds({&set, 1}, min, &range);
  std::vector<float> quantised(positions.begin(), positions.end());
  QuantizePositions(quantised, bits, min, range);

  std::vector<CodedComponent> components;
  std::vector<double> prices;
  RETURN_IF_ERROR(PriceStarts(graph, target, {}, quantised, bits, &components, &prices));
  std::vector<std::vector<ComponentStart>> candidates;
  std::vector<int32_t> mark(graph.vertices.size(), -1);
  for (size_t c = 0; c < components.size(); ++c) {
    candidates.push_back(
        Candidates(graph, components[c].scan_vertex, &mark, static_cast<int32_t>(c)));
  }
  // A default entry has no vertex and stands for the record-order start.
  std::vector<ComponentStart> best(components.size());
  std::vector<double> best_prices = prices;
  bool changed = false;
  for (int t = 1; t < kComponentStartTrials; ++t) {
    std::vector<ComponentStart> trial(components.size());
    bool any = false;
    for (size_t c = 0; c < components.size(); ++c) {
      if (static_cast<size_t>(t) < candidates[c].size()) {
        trial[c] = candidates[c][t];
        any = true;
      }
    }
    // Components have either one candidate or the full number, so no later round could find more.
    if (!any) break;
    std::vector<CodedComponent> trial_components;
    RETURN_IF_ERROR(PriceStarts(graph, target, trial, quantised, bits, &trial_components, &prices));
    RETURN_IF(trial_components.size() != components.size(), kQcErr);
    for (size_t c = 0; c < components.size(); ++c) {
      // The strict comparison keeps the earlier start on a tie, and components that were not moved
      // in this round are passed over.
      if (trial[c].vertex >= 0 && prices[c] < best_prices[c]) {
        best_prices[c] = prices[c];
        best[c] = trial[c];
        changed = true;
      }
    }
  }
  if (changed) *starts = std::move(best);
  return kQcOk;
}

}  // namespace

int ChooseComponentStarts(const ConnectivityGraph& graph, int32_t target,
                          std::span<const float> positions, int bits,
                          std::vector<ComponentStart>* starts) {
  // On an error starts is left empty, because the body clears it first and fills it only after the
  // last trial.
  return internal::GuardAllocation(
      [&] { return ChooseBody(graph, target, positions, bits, starts); });
}

}  // namespace plenar::qc
