/*
 * Turns positions, colours, texture coordinates and normals into residuals or table indices, and
 * back again. Encoder and decoder walk the vertices or wedges in the same order and make the same
 * prediction at each step, so the decoder can add back what the encoder subtracted. The visited
 * marks kept during a walk tell which values are already available. Positions can also be rebuilt
 * from a plan that records beforehand which values each prediction reads. Normals are predicted
 * from positions, so those must be complete first. The public functions at the end run the bodies
 * inside GuardAllocation.
 */
#include "player/codecs/mesh/attribute_coding.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "player/codecs/mesh/attribute_predictor.h"
#include "player/codecs/mesh/attribute_quantizer.h"
#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/position_plan.h"

namespace plenar::qc {

namespace {

// A residual of in-range quantised values always fits; anything else saturates rather
// than overflow.
int32_t ToInt32(double x) {
  // NaN is caught first because clamp would pass it through, and converting it to an integer is
  // undefined.
  if (!(x == x)) return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // The cast drops any fraction towards zero; both int32_t limits are exact as doubles, so the
  // clamped value always fits.
  return static_cast<int32_t>(std::clamp(x, kMin, kMax));
}

// The N values of index i, or null outside the array.
template <int N, typename T>
T* ValuePointer(std::span<T> values, int64_t i) {
  // The limit is counted in whole groups: 10 floats with N = 3 hold indices 0 to 2, and the odd
  // float at the end is out of reach.
  if (i < 0 || static_cast<size_t>(i) >= values.size() / N) return nullptr;
  return values.data() + static_cast<size_t>(i) * N;
}

// Visits every real vertex of the coding order that is not a duplicate, each after the
// vertices before it (duplicates included) have been marked visited.
template <typename Visit>
int WalkVertices(const CodingGraph& g, Visit visit) {
  // The marks live in the graph, not in the walk, and are written although g is const. Two walks
  // over the same graph must therefore not run at the same time.
  for (CConnectivityVertex& v : g.graph.vertices) v.state = kStateUnvisited;
  for (int32_t v : g.coded_order) {
    // A duplicate uses up no entry, but it is still marked below so that later predictions can
    // count it as coded. An error from the visit ends the walk and leaves the marks as they are.
    if (g.graph.vertices[v].duplicate_of < 0) RETURN_IF_ERROR(visit(v));
    g.graph.vertices[v].state = kStateVisited;
  }
  return kQcOk;
}

// Visits the wedges in order; each wedge's index is marked visited after its visit.
template <typename Visit>
int WalkWedges(const WedgeBinding& binding, size_t value_count, Visit visit) {
  // The marks are kept per value index rather than per wedge, and belong to this walk alone.
  std::vector<uint8_t> visited(value_count, kStateUnvisited);
  const CornerBinding corners{binding.corner_indices, visited};
  for (const CWedge& wedge : binding.wedges) {
    // This check covers the visited array and also the visitors, which use the pointer for
    // wedge.index without a null test because their arrays hold value_count values.
    RETURN_IF(wedge.index < 0 || static_cast<size_t>(wedge.index) >= value_count, kQcErr);
    RETURN_IF_ERROR(visit(wedge, corners));
    // Marking after the visit keeps a wedge from being predicted from its own value, which the
    // decoder does not have yet.
    visited[wedge.index] = kStateVisited;
  }
  return kQcOk;
}

PredictionGraph Predictors(const CodingGraph& g) { return {g.graph, g.slots}; }

// The coding order numbers vertex records, while value arrays are indexed by vertex_id; the two
// numbers can differ, so a record number must not be used to index values.
int32_t VertexId(const CodingGraph& g, int32_t v) { return g.graph.vertices[v].vertex_id; }

// The value a decoded vertex's entry is stored at: its vertex number, below the count.
template <int N>
float* DecodedVertexValue(const CodingGraph& g, int32_t v, std::vector<float>* values) {
  // An id that is negative or not below the vertex count gives null, which the reconstruction
  // walks turn into kQcErr.
  return ValuePointer<N>(std::span<float>(*values), VertexId(g, v));
}

// Entries taken in order, with a check that they neither run short nor are left over.
template <typename Entry>
class EntryQueue {
 public:
  explicit EntryQueue(std::span<const Entry> entries) : entries_(entries) {}
  // Once the entries run out this returns null without moving on, so Finished stays true. Callers
  // must test for null to notice a shortage and call Finished to notice a surplus.
  const Entry* Next() { return next_ < entries_.size() ? &entries_[next_++] : nullptr; }
  bool Finished() const { return next_ == entries_.size(); }

 private:
  std::span<const Entry> entries_;
  size_t next_ = 0;
};

// Texture-coordinate entries: predicted ones from the front, absolute ones from the back.
class TwoEndedQueue {
 public:
  // The back index is signed so that an empty span starts with front 0 and back -1, which Take
  // reports as null and Finished as done.
  explicit TwoEndedQueue(std::span<const TexCoordEntry> entries)
      : entries_(entries), back_(static_cast<int64_t>(entries.size()) - 1) {}
  // With five entries, taking predicted, predicted, absolute yields entries 0, 1 and 4 and leaves
  // 2 and 3. The two ends may not cross, so no entry is handed out twice.
  const TexCoordEntry* Take(bool predicted) {
    if (front_ > back_) return nullptr;
    return predicted ? &entries_[front_++] : &entries_[back_--];
  }
  bool Finished() const { return front_ == back_ + 1; }

 private:
  std::span<const TexCoordEntry> entries_;
  int64_t front_ = 0;
  int64_t back_;
};

// ---- Positions ----

int PositionResidualsBody(const CodingGraph& g, std::span<const float> quantised,
                          std::vector<PositionEntry>* entries) {
  // The result holds one entry per visited vertex, in coding order; duplicates leave no gap.
  entries->clear();
  const PredictionGraph p = Predictors(g);
  return WalkVertices(g, [&](int32_t v) {
    const float* value = ValuePointer<3>(quantised, VertexId(g, v));
    RETURN_IF(value == nullptr, kQcErr);
    // Without a prediction these zeros stay in place, so the residual is the value itself and one
    // subtraction serves both kinds of entry.
    double prediction[3] = {0.0, 0.0, 0.0};
    PositionEntry entry;
    if (PredictPositionAtVertex(p, v, quantised, prediction)) entry.kind = kEntryPredicted;
    // A value of 120 against a prediction of 117 is stored as 3. The prediction is built from
    // quantised values, so the decoder arrives at the same 117 and adds it back.
    for (int k = 0; k < 3; ++k) entry.value[k] = ToInt32(value[k] - prediction[k]);
    entries->push_back(entry);
    return kQcOk;
  });
}

// Works out, before any position is known, which entries will be predicted and, when plan is
// given, which values each prediction reads. It fills the kinds and leaves the residual values at
// zero. The plan then lets ReconstructPositionsBody skip the neighbour search.
int PositionKindsBody(const CodingGraph& g, std::vector<PositionEntry>* entries,
                      PositionPlan* plan) {
  const CConnectivityVertex* vertices = g.graph.vertices.data();
  int32_t largest = -1;
  for (int32_t v : g.coded_order) largest = std::max(largest, vertices[v].vertex_id);
  // One more than the largest id in the walk, or 0 for an empty walk. ReconstructPositionsBody
  // accepts the plan only when its own vertex count equals this number.
  const size_t count = static_cast<size_t>(largest + 1);
  // The walk's order as ranks, so that "coded before v" is one comparison; a vertex is
  // ranked at its first place in the walk, as its state is set then.
  const int32_t walked = static_cast<int32_t>(g.coded_order.size());
  // A walk in record order over real vertices (the decoder's) ranks each at its record:
  // the ranks are then not needed.
  bool in_order = true;
  for (int32_t k = 0; k < walked; ++k) {
    const int32_t v = g.coded_order[k];
    // A single vertex out of place, or a dummy one, switches the whole call to the rank table.
    in_order &= v == k && vertices[v].kind != kVertexDummy;
  }
  std::vector<int32_t> rank;
  if (!in_order) {
    // INT32_MAX stands for a vertex the walk does not reach, which therefore never ranks before
    // one that it does.
    rank.assign(g.graph.vertices.size(), INT32_MAX);
    // Going backwards lets the earliest place win: a vertex at places 2 and 6 is first given 6 and
    // then 2.
    for (int32_t k = walked - 1; k >= 0; --k) {
      const int32_t v = g.coded_order[k];
      // Dummy vertices keep INT32_MAX even when the walk contains them, so they do not pass for
      // coded neighbours.
      if (vertices[v].kind != kVertexDummy) rank[v] = k;
    }
  }
  // Without a plan the loop still needs somewhere to write its forms and ids, so it uses a local
  // one that is thrown away.
  PositionPlan scratch;
  PositionPlan& p = plan != nullptr ? *plan : scratch;
  p.value_count = count;
  // Sized once for the most a walk can write: an entry, a form and a start per vertex,
  // three ids per slot.
  int64_t most_ids = 0;
  for (int32_t v : g.coded_order) {
    // Duplicates are left out here as they are in the main loop, so the total matches the vertices
    // that will write ids. A vertex of degree 6 reserves 18.
    if (vertices[v].duplicate_of < 0) most_ids += 3 * static_cast<int64_t>(vertices[v].degree);
  }
  entries->resize(g.coded_order.size());
  p.form.resize(g.coded_order.size());
  p.first.resize(g.coded_order.size() + 1);
  // The ids of entry k run from first[k] up to first[k + 1]. If three vertices write 6, 0 and 3
  // ids, first becomes 0, 6, 6, 9.
  p.first[0] = 0;
  p.ids.resize(static_cast<size_t>(most_ids));
  // From here on the loop writes through raw pointers, so none of these vectors may change size
  // until it has ended.
  PositionEntry* entry = entries->data();
  uint8_t* form = p.form.data();
  int32_t* first = p.first.data() + 1;
  int32_t* ids = p.ids.data();
  int64_t used = 0;
  const PredictionGraph graph = Predictors(g);
  // The residual walk over positions of count vertices, keeping only the kinds and what
  // each prediction reads.
  for (int32_t v : g.coded_order) {
    // Entries, forms and starts advance together and skip duplicates, which keeps them in step
    // with the walk that later consumes them.
    if (vertices[v].duplicate_of >= 0) continue;
    const int32_t id = vertices[v].vertex_id;
    // A negative id is refused here, before the plan could use it.
    RETURN_IF(id < 0 || static_cast<size_t>(id) >= count, kQcErr);
    // With a plan the ids are appended after those already kept. Without one, each vertex
    // overwrites the ids of the one before, as nobody reads them afterwards.
    int32_t* own_ids = ids + (plan != nullptr ? used : 0);
    // In order, PlanPositionAtVertexInOrder compiled into this loop.
    const int32_t written =
        in_order
            ? internal::PlanAt<true>(
                  graph, v, [v](int32_t n) { return n < v; }, static_cast<uint32_t>(count), own_ids,
                  form)
            : PlanPositionAtVertex(graph, v, rank, static_cast<uint32_t>(count), own_ids, form);
    *entry++ = PositionEntry{*form != kPlanNone ? kEntryPredicted : kEntryAbsolute, {}};
    if (plan != nullptr) {
      used += written;
      // The starts are stored as int32_t, so the running total is tested before it is narrowed.
      RETURN_IF(used > INT32_MAX, kQcErr);
      *first++ = static_cast<int32_t>(used);
      ++form;
    }
  }
  // The walk leaves every coded vertex visited, as the other walks do: in order, those
  // below walked, in one pass.
  if (in_order) {
    // In this case the coding order is exactly 0 to walked - 1, so comparing the record number
    // replaces a second pass through the order.
    for (int32_t v = 0; v < g.graph.size(); ++v) {
      g.graph.vertices[v].state = v < walked ? kStateVisited : kStateUnvisited;
    }
  } else {
    for (CConnectivityVertex& v : g.graph.vertices) v.state = kStateUnvisited;
    for (int32_t v : g.coded_order) g.graph.vertices[v].state = kStateVisited;
  }
  // The vectors were sized for the whole coding order; they are now cut to what was written. The
  // plan keeps one start more than it has entries, to close the last range.
  const size_t done = static_cast<size_t>(entry - entries->data());
  entries->resize(done);
  p.form.resize(plan != nullptr ? done : 0);
  p.first.resize(plan != nullptr ? done + 1 : 1);
  p.ids.resize(static_cast<size_t>(used));
  return kQcOk;
}

// The roundings of a planned prediction, which is only ever added to a whole residual.
// Without SSE4.1 the truncation goes through a 64-bit integer and so gives +0 where trunc
// gives -0, which the sum cannot tell apart: half the instructions of keeping the sign.
struct RoundThroughInteger {
  [[gnu::always_inline]] double operator()(double x) const {
    // Halves move away from zero: 2.5 becomes 3.0 and stays 3, -2.5 becomes -3.0 and stays -3,
    // while 2.4 becomes 2.9 and is cut to 2. NaN takes the second branch and stays NaN.
    const double y = x >= 0.0 ? x + 0.5 : x - 0.5;
    // Beyond 2^52 every double is whole already (and NaN stays NaN).
    return std::fabs(y) < 0x1p52 ? static_cast<double>(static_cast<int64_t>(y)) : y;
  }
};
// With SSE4.1 trunc is one instruction.
struct RoundByTruncation {
  [[gnu::always_inline]] double operator()(double x) const { return RoundHalfAway(x); }
};

// The prediction of PredictPositionAtVertex from the ids it reads, with the same sums in
// the same order.
template <typename Round>
[[gnu::always_inline]] inline void PlannedPrediction(uint8_t form, const int32_t* ids,
                                                     int32_t count, const float* values,
                                                     double out[3], Round round) {
  // The three sums in locals, written out per axis: a loop over the axes kept them in
  // memory and paid its own counter on every term.
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0;
  int32_t terms = 0;
  // Each triple holds q, r and s and contributes r + q - s, the corner that completes a
  // parallelogram opposite s. With q = (4, 0, 0), r = (0, 4, 0) and s at the origin, that is (4,
  // 4, 0).
  if (form == kPlanParallelogram) {
    // Testing t + 3 keeps the loop from reading past the range when fewer than three ids are left.
    for (int32_t t = 0; t + 3 <= count; t += 3) {
      // The id is widened before the multiplication by 3 could overflow 32 bits. Ids are not
      // checked against the array here, so the plan must have been made for the same number of
      // values.
      const float* vq = values + 3 * static_cast<size_t>(ids[t]);
      const float* vr = values + 3 * static_cast<size_t>(ids[t + 1]);
      const float* vs = values + 3 * static_cast<size_t>(ids[t + 2]);
      sum0 += static_cast<double>(vr[0]) + static_cast<double>(vq[0]) - static_cast<double>(vs[0]);
      sum1 += static_cast<double>(vr[1]) + static_cast<double>(vq[1]) - static_cast<double>(vs[1]);
      sum2 += static_cast<double>(vr[2]) + static_cast<double>(vq[2]) - static_cast<double>(vs[2]);
      ++terms;
    }
  } else if (form == kPlanAverage) {
    for (int32_t t = 0; t < count; ++t) {
      const float* value = values + 3 * static_cast<size_t>(ids[t]);
      sum0 += value[0];
      sum1 += value[1];
      sum2 += value[2];
      ++terms;
    }
  }
  // No terms means no prediction: the output keeps the zeros set by the caller, and the division
  // by zero is avoided.
  if (terms == 0) return;
  const double divisor = static_cast<double>(terms);
  // The mean is rounded to a whole number, as residuals are whole: a sum of 7 over two terms gives
  // 3.5 and so 4.
  out[0] = round(sum0 / divisor);
  out[1] = round(sum1 / divisor);
  out[2] = round(sum2 / divisor);
}

// The walk of WalkVertices with each prediction taken from the plan, written out so that
// each processor variant below compiles all of it with its own rounding.
template <typename Round>
[[gnu::always_inline]] inline int ReconstructPlannedWith(const CodingGraph& g,
                                                         std::span<const PositionEntry> entries,
                                                         const PositionPlan& plan,
                                                         std::vector<float>* quantised,
                                                         Round round) {
  for (CConnectivityVertex& v : g.graph.vertices) v.state = kStateUnvisited;
  // Counts visited vertices only and serves as the index into the entries, the forms and the
  // starts alike.
  size_t walked = 0;
  for (int32_t v : g.coded_order) {
    if (g.graph.vertices[v].duplicate_of < 0) {
      float* value = DecodedVertexValue<3>(g, v, quantised);
      // The same test protects form[walked] and first[walked + 1], because the caller has checked
      // that the plan has as many forms as there are entries and one start more.
      RETURN_IF(walked >= entries.size() || value == nullptr, kQcErr);
      const PositionEntry& entry = entries[walked];
      double prediction[3] = {0.0, 0.0, 0.0};
      const int32_t first = plan.first[walked];
      PlannedPrediction(plan.form[walked], plan.ids.data() + first, plan.first[walked + 1] - first,
                        quantised->data(), prediction, round);
      ++walked;
      // The sum is formed in double, which holds a 32-bit residual exactly, and is rounded only
      // once on the way to float.
      value[0] = static_cast<float>(entry.value[0] + prediction[0]);
      value[1] = static_cast<float>(entry.value[1] + prediction[1]);
      value[2] = static_cast<float>(entry.value[2] + prediction[2]);
    }
    // The plan makes these marks unnecessary for the predictions; they are kept up so that the
    // graph ends in the same state as after WalkVertices.
    g.graph.vertices[v].state = kStateVisited;
  }
  // Entries left over mean that the stream and the connectivity disagree, which is an error just
  // like running short.
  RETURN_IF(walked != entries.size(), kQcErr);
  return kQcOk;
}

using PlannedReconstruction = int (*)(const CodingGraph&, std::span<const PositionEntry>,
                                      const PositionPlan&, std::vector<float>*);

int ReconstructPlannedPortable(const CodingGraph& g, std::span<const PositionEntry> entries,
                               const PositionPlan& plan, std::vector<float>* quantised) {
  return ReconstructPlannedWith(g, entries, plan, quantised, RoundThroughInteger{});
}

#if defined(__x86_64__) || defined(__i386__)
// The walk and its rounding are inlined here and so compiled with SSE4.1 instructions. Calling
// this on a processor without them would fault, hence the feature test in
// SelectPlannedReconstruction.
[[gnu::target("sse4.1")]] int ReconstructPlannedSse41(const CodingGraph& g,
                                                      std::span<const PositionEntry> entries,
                                                      const PositionPlan& plan,
                                                      std::vector<float>* quantised) {
  return ReconstructPlannedWith(g, entries, plan, quantised, RoundByTruncation{});
}
#endif

// Both variants give the same positions bit for bit; the features choose the faster.
PlannedReconstruction SelectPlannedReconstruction(const platform::base::CpuFeatures& features) {
#if defined(__x86_64__) || defined(__i386__)
  if (features.sse41) return &ReconstructPlannedSse41;
#endif
  (void)features;
  return &ReconstructPlannedPortable;
}

int ReconstructPositionsBody(const CodingGraph& g, std::span<const PositionEntry> entries,
                             int32_t vertex_count, std::vector<float>* quantised,
                             const PositionPlan* plan,
                             const platform::base::CpuFeatures* features) {
  // A negative count is treated as 0, and the first vertex visited then fails for want of a place
  // to store its value. The vector keeps this size throughout, so pointers into it stay valid.
  quantised->assign(3 * static_cast<size_t>(std::max(vertex_count, 0)), 0.0f);
  const PredictionGraph p = Predictors(g);
  // A plan is followed only if it was made for the same number of values and entries. Otherwise
  // the predictions are worked out again below, which gives up the saving but not the result.
  if (plan != nullptr && plan->value_count == static_cast<size_t>(std::max(vertex_count, 0)) &&
      plan->form.size() == entries.size() && plan->first.size() == plan->form.size() + 1) {
    // The processor is queried on the first planned call, and the choice is then shared by later
    // calls; the language makes this initialisation safe between threads.
    static const PlannedReconstruction processor_choice =
        SelectPlannedReconstruction(platform::base::QueryCpuFeatures());
    // Features passed in override the detected ones for this call alone, which lets a caller pick
    // either variant.
    const PlannedReconstruction reconstruct =
        features != nullptr ? SelectPlannedReconstruction(*features) : processor_choice;
    return reconstruct(g, entries, *plan, quantised);
  }
  EntryQueue<PositionEntry> queue(entries);
  RETURN_IF_ERROR(WalkVertices(g, [&](int32_t v) {
    const PositionEntry* entry = queue.Next();
    float* value = DecodedVertexValue<3>(g, v, quantised);
    RETURN_IF(entry == nullptr || value == nullptr, kQcErr);
    double prediction[3] = {0.0, 0.0, 0.0};
    // The return value is not needed: with no prediction the zeros remain, and the encoder
    // subtracted the same zeros. The stored kind is not consulted either.
    PredictPositionAtVertex(p, v, *quantised, prediction);
    value[0] = static_cast<float>(entry->value[0] + prediction[0]);
    value[1] = static_cast<float>(entry->value[1] + prediction[1]);
    value[2] = static_cast<float>(entry->value[2] + prediction[2]);
    return kQcOk;
  }));
  RETURN_IF(!queue.Finished(), kQcErr);
  return kQcOk;
}

// ---- Colours ----

// The encoder's residual of one colour, with the running value of the unpredicted ones.
std::array<int32_t, 3> ColourResidual(const float* value, bool predicted, const double* prediction,
                                      double* last) {
  // Colours without a prediction are coded against the previous such colour. For one channel, an
  // unpredicted 200 gives 200, a predicted colour in between leaves last alone, and an unpredicted
  // 210 then gives 10.
  std::array<int32_t, 3> residual;
  for (int k = 0; k < 3; ++k) {
    const double reference = predicted ? prediction[k] : last[k];
    residual[k] = ToInt32(value[k] - reference);
    if (!predicted) last[k] = value[k];
  }
  return residual;
}

// The decoder's mirror: the colour from its residual.
void ColourFromResidual(const std::array<int32_t, 3>& residual, bool predicted,
                        const double* prediction, double* last, float* value) {
  // The reference must be chosen, and last updated, under the same conditions as in
  // ColourResidual; a difference in one colour would shift all later unpredicted ones.
  for (int k = 0; k < 3; ++k) {
    const double reference = predicted ? prediction[k] : last[k];
    const double v = residual[k] + reference;
    value[k] = static_cast<float>(v);
    if (!predicted) last[k] = v;
  }
}

int ColourVerticesBody(const CodingGraph& g, std::span<const float> quantised,
                       std::vector<std::array<int32_t, 3>>* residuals) {
  residuals->clear();
  const PredictionGraph p = Predictors(g);
  // The running colour starts at zero here and in the decoder, so the first unpredicted colour is
  // stored whole.
  double last[3] = {0.0, 0.0, 0.0};
  return WalkVertices(g, [&](int32_t v) {
    const float* value = ValuePointer<3>(quantised, VertexId(g, v));
    RETURN_IF(value == nullptr, kQcErr);
    // Left unset on purpose of the flag below: ColourResidual reads it only when predicted is
    // true.
    double prediction[3];
    const bool predicted = PredictColourAtVertex(p, v, quantised, prediction);
    residuals->push_back(ColourResidual(value, predicted, prediction, last));
    return kQcOk;
  });
}

int ColourWedgesBody(const CodingGraph& g, const WedgeBinding& binding,
                     std::span<const float> quantised,
                     std::vector<std::array<int32_t, 3>>* residuals) {
  residuals->clear();
  const PredictionGraph p = Predictors(g);
  double last[3] = {0.0, 0.0, 0.0};
  // The number of colours goes to WalkWedges as the limit for wedge.index, so the value pointer
  // below cannot be null.
  return WalkWedges(
      binding, quantised.size() / 3, [&](const CWedge& wedge, const CornerBinding& corners) {
        const float* value = ValuePointer<3>(quantised, wedge.index);
        double prediction[3];
        const bool predicted = PredictColourAtWedge(p, wedge, quantised, corners, prediction);
        residuals->push_back(ColourResidual(value, predicted, prediction, last));
        return kQcOk;
      });
}

int ReconstructColourVerticesBody(const CodingGraph& g,
                                  std::span<const std::array<int32_t, 3>> residuals,
                                  int32_t vertex_count, std::vector<float>* quantised) {
  quantised->assign(3 * static_cast<size_t>(std::max(vertex_count, 0)), 0.0f);
  const PredictionGraph p = Predictors(g);
  EntryQueue<std::array<int32_t, 3>> queue(residuals);
  double last[3] = {0.0, 0.0, 0.0};
  RETURN_IF_ERROR(WalkVertices(g, [&](int32_t v) {
    // The entry and its destination are fetched and tested before the prediction, so that neither
    // a short stream nor a bad vertex number gets as far as a write.
    const std::array<int32_t, 3>* residual = queue.Next();
    float* value = DecodedVertexValue<3>(g, v, quantised);
    RETURN_IF(residual == nullptr || value == nullptr, kQcErr);
    double prediction[3];
    // The prediction reads the array being filled, where colours not yet decoded are still zero;
    // the visited marks tell them apart from real ones.
    const bool predicted = PredictColourAtVertex(p, v, *quantised, prediction);
    ColourFromResidual(*residual, predicted, prediction, last, value);
    return kQcOk;
  }));
  RETURN_IF(!queue.Finished(), kQcErr);
  return kQcOk;
}

int ReconstructColourWedgesBody(const CodingGraph& g, const WedgeBinding& binding,
                                std::span<const std::array<int32_t, 3>> residuals,
                                std::vector<float>* quantised) {
  // Each wedge takes exactly one residual, so comparing the sizes once replaces a test for running
  // short or having some left over.
  RETURN_IF(residuals.size() != binding.wedges.size(), kQcErr);
  // The output has one colour per wedge, and WalkWedges therefore refuses a wedge index that is
  // not below the number of wedges.
  quantised->assign(3 * binding.wedges.size(), 0.0f);
  const PredictionGraph p = Predictors(g);
  double last[3] = {0.0, 0.0, 0.0};
  size_t next = 0;
  return WalkWedges(
      binding, binding.wedges.size(), [&](const CWedge& wedge, const CornerBinding& corners) {
        double prediction[3];
        const bool predicted = PredictColourAtWedge(p, wedge, *quantised, corners, prediction);
        ColourFromResidual(residuals[next++], predicted, prediction, last,
                           ValuePointer<3>(std::span<float>(*quantised), wedge.index));
        return kQcOk;
      });
}

// ---- Texture coordinates ----

TexCoordEntry MakeTexCoordEntry(const float* value, bool predicted, const double* prediction) {
  // Unlike colours, unpredicted texture coordinates are coded against zero, with no running value
  // to carry along.
  TexCoordEntry entry;
  entry.kind = predicted ? kEntryPredicted : kEntryAbsolute;
  for (int k = 0; k < 2; ++k)
    entry.value[k] = ToInt32(value[k] - (predicted ? prediction[k] : 0.0));
  return entry;
}

// The flag comes from the decoder's own prediction, not from entry.kind, and must be the same one
// that chose the end of the queue.
void FromTexCoordEntry(const TexCoordEntry& entry, bool predicted, const double* prediction,
                       float* value) {
  for (int k = 0; k < 2; ++k) {
    value[k] = static_cast<float>(entry.value[k] + (predicted ? prediction[k] : 0.0));
  }
}

// Predicted entries in coding order, then the absolute ones in reverse coding order.
void JoinTexCoordEntries(std::vector<TexCoordEntry>* predicted,
                         const std::vector<TexCoordEntry>& absolute) {
  // Coding order P1, A1, P2, A2 is stored as P1, P2, A2, A1. TwoEndedQueue reads the P entries
  // from the front and the A entries from the back, so it meets A1 before A2 again.
  predicted->insert(predicted->end(), absolute.rbegin(), absolute.rend());
}

int TexCoordVerticesBody(const CodingGraph& g, std::span<const float> quantised,
                         std::vector<TexCoordEntry>* entries) {
  entries->clear();
  // Absolute entries are held apart until the walk is over, because their place in the output
  // depends on how many predicted ones there are.
  std::vector<TexCoordEntry> absolute;
  const PredictionGraph p = Predictors(g);
  RETURN_IF_ERROR(WalkVertices(g, [&](int32_t v) {
    const float* value = ValuePointer<2>(quantised, VertexId(g, v));
    RETURN_IF(value == nullptr, kQcErr);
    double prediction[2];
    const bool predicted = PredictTexCoordAtVertex(p, v, quantised, prediction);
    (predicted ? *entries : absolute).push_back(MakeTexCoordEntry(value, predicted, prediction));
    return kQcOk;
  }));
  JoinTexCoordEntries(entries, absolute);
  return kQcOk;
}

int TexCoordWedgesBody(const CodingGraph& g, const WedgeBinding& binding,
                       std::span<const float> quantised, std::vector<TexCoordEntry>* entries) {
  entries->clear();
  std::vector<TexCoordEntry> absolute;
  const PredictionGraph p = Predictors(g);
  RETURN_IF_ERROR(WalkWedges(
      binding, quantised.size() / 2, [&](const CWedge& wedge, const CornerBinding& corners) {
        const float* value = ValuePointer<2>(quantised, wedge.index);
        double prediction[2];
        // Corners whose value index has been visited earlier in this walk are what the decoder
        // will also have, so both sides decide alike whether there is a prediction.
        const bool predicted = PredictTexCoordAtWedge(p, wedge, quantised, corners, prediction);
        (predicted ? *entries : absolute)
            .push_back(MakeTexCoordEntry(value, predicted, prediction));
        return kQcOk;
      }));
  JoinTexCoordEntries(entries, absolute);
  return kQcOk;
}

int ReconstructTexCoordVerticesBody(const CodingGraph& g, std::span<const TexCoordEntry> entries,
                                    int32_t vertex_count, std::vector<float>* quantised) {
  quantised->assign(2 * static_cast<size_t>(std::max(vertex_count, 0)), 0.0f);
  const PredictionGraph p = Predictors(g);
  TwoEndedQueue queue(entries);
  RETURN_IF_ERROR(WalkVertices(g, [&](int32_t v) {
    double prediction[2];
    // The prediction has to come before Take, since whether it succeeded decides which end of the
    // queue holds this vertex's entry.
    const bool predicted = PredictTexCoordAtVertex(p, v, *quantised, prediction);
    const TexCoordEntry* entry = queue.Take(predicted);
    float* value = DecodedVertexValue<2>(g, v, quantised);
    RETURN_IF(entry == nullptr || value == nullptr, kQcErr);
    FromTexCoordEntry(*entry, predicted, prediction, value);
    return kQcOk;
  }));
  // Both ends must have met; anything between them was never claimed by a vertex.
  RETURN_IF(!queue.Finished(), kQcErr);
  return kQcOk;
}

int ReconstructTexCoordWedgesBody(const CodingGraph& g, const WedgeBinding& binding,
                                  std::span<const TexCoordEntry> entries,
                                  std::vector<float>* quantised) {
  RETURN_IF(entries.size() != binding.wedges.size(), kQcErr);
  quantised->assign(2 * binding.wedges.size(), 0.0f);
  const PredictionGraph p = Predictors(g);
  TwoEndedQueue queue(entries);
  // No Finished test is needed after this walk: the sizes are equal and each wedge takes one
  // entry.
  return WalkWedges(
      binding, binding.wedges.size(), [&](const CWedge& wedge, const CornerBinding& corners) {
        double prediction[2];
        const bool predicted = PredictTexCoordAtWedge(p, wedge, *quantised, corners, prediction);
        const TexCoordEntry* entry = queue.Take(predicted);
        RETURN_IF(entry == nullptr, kQcErr);
        FromTexCoordEntry(*entry, predicted, prediction,
                          ValuePointer<2>(std::span<float>(*quantised), wedge.index));
        return kQcOk;
      });
}

// ---- Normals ----

int32_t NormalIndex(const Vector3d& prediction, const float* normal, const CNormalTable& table) {
  // The normal is expressed as two angles in a frame built around the prediction, and the table
  // turns them into an index. What is stored is thus relative to the prediction, not to the fixed
  // axes.
  double polar = 0.0, azimuth = 0.0;
  NormalToFrameAngles(prediction, normal, &polar, &azimuth);
  return LookupNormalIndex(table, polar, azimuth);
}

int NormalFromIndex(const Vector3d& prediction, int32_t index, const CNormalTable& table,
                    float* normal) {
  // The index comes from the coded data, so it is tested before it selects three floats: index 4
  // reads points[12] to points[14].
  RETURN_IF(index < 0 || index >= table.point_count, kQcErr);
  NormalFromFrame(normal, prediction, &table.points[3 * static_cast<size_t>(index)]);
  return kQcOk;
}

int NormalVerticesBody(const CodingGraph& g, std::span<const float> normals,
                       std::span<const float> positions, const CNormalTable& table,
                       std::vector<int32_t>* indices) {
  indices->clear();
  const PredictionGraph p = Predictors(g);
  return WalkVertices(g, [&](int32_t v) {
    const float* normal = ValuePointer<3>(normals, VertexId(g, v));
    RETURN_IF(normal == nullptr, kQcErr);
    // The prediction takes positions and no earlier normals, so the loss from choosing a table
    // entry does not carry over from one normal to the next.
    indices->push_back(NormalIndex(PredictNormalAtVertex(p, v, positions), normal, table));
    return kQcOk;
  });
}

int NormalWedgesBody(const CodingGraph& g, const WedgeBinding& binding,
                     std::span<const float> normals, std::span<const float> positions,
                     const CNormalTable& table, std::vector<int32_t>* indices) {
  indices->clear();
  const PredictionGraph p = Predictors(g);
  // The visited corners are ignored, as the prediction uses no other normals. Limiting the index
  // to the number of normals keeps the pointer below from being null.
  return WalkWedges(binding, normals.size() / 3, [&](const CWedge& wedge, const CornerBinding&) {
    indices->push_back(NormalIndex(PredictNormalAtWedge(p, wedge, positions),
                                   ValuePointer<3>(normals, wedge.index), table));
    return kQcOk;
  });
}

int ReconstructNormalVerticesBody(const CodingGraph& g, std::span<const int32_t> indices,
                                  std::span<const float> positions, const CNormalTable& table,
                                  int32_t vertex_count, std::vector<float>* normals) {
  normals->assign(3 * static_cast<size_t>(std::max(vertex_count, 0)), 0.0f);
  const PredictionGraph p = Predictors(g);
  EntryQueue<int32_t> queue(indices);
  RETURN_IF_ERROR(WalkVertices(g, [&](int32_t v) {
    const int32_t* index = queue.Next();
    float* value = DecodedVertexValue<3>(g, v, normals);
    RETURN_IF(index == nullptr || value == nullptr, kQcErr);
    // An index outside the table comes back as kQcErr and ends the walk.
    return NormalFromIndex(PredictNormalAtVertex(p, v, positions), *index, table, value);
  }));
  RETURN_IF(!queue.Finished(), kQcErr);
  return kQcOk;
}

int ReconstructNormalWedgesBody(const CodingGraph& g, const WedgeBinding& binding,
                                std::span<const int32_t> indices, std::span<const float> positions,
                                const CNormalTable& table, std::vector<float>* normals) {
  // The equal sizes let the walk advance through the indices without testing for the end.
  RETURN_IF(indices.size() != binding.wedges.size(), kQcErr);
  normals->assign(3 * binding.wedges.size(), 0.0f);
  const PredictionGraph p = Predictors(g);
  size_t next = 0;
  return WalkWedges(binding, binding.wedges.size(), [&](const CWedge& wedge, const CornerBinding&) {
    return NormalFromIndex(PredictNormalAtWedge(p, wedge, positions), indices[next++], table,
                           ValuePointer<3>(std::span<float>(*normals), wedge.index));
  });
}

}  // namespace

int PositionResidualsAtVertices(const CodingGraph& g, std::span<const float> quantised,
                                std::vector<PositionEntry>* entries) {
  return internal::GuardAllocation([&] { return PositionResidualsBody(g, quantised, entries); });
}

// The plan may be null when only the kinds are wanted. To be of use later, it must be passed to
// ReconstructPositions together with the same graph and coding order.
int PositionKindsForDecoding(const CodingGraph& g, std::vector<PositionEntry>* entries,
                             PositionPlan* plan) {
  return internal::GuardAllocation([&] { return PositionKindsBody(g, entries, plan); });
}

// Both plan and features may be null: without a plan each prediction is worked out during the
// walk, and without features the processor's own are used.
int ReconstructPositions(const CodingGraph& g, std::span<const PositionEntry> entries,
                         int32_t vertex_count, std::vector<float>* quantised,
                         const PositionPlan* plan, const platform::base::CpuFeatures* features) {
  return internal::GuardAllocation([&] {
    return ReconstructPositionsBody(g, entries, vertex_count, quantised, plan, features);
  });
}

int ColourResidualsAtVertices(const CodingGraph& g, std::span<const float> quantised,
                              std::vector<std::array<int32_t, 3>>* residuals) {
  return internal::GuardAllocation([&] { return ColourVerticesBody(g, quantised, residuals); });
}

int ColourResidualsAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                            std::span<const float> quantised,
                            std::vector<std::array<int32_t, 3>>* residuals) {
  return internal::GuardAllocation(
      [&] { return ColourWedgesBody(g, binding, quantised, residuals); });
}

// The residuals must be in the order ColourResidualsAtVertices produced, as the running colour
// depends on that order.
int ReconstructColoursAtVertices(const CodingGraph& g,
                                 std::span<const std::array<int32_t, 3>> residuals,
                                 int32_t vertex_count, std::vector<float>* quantised) {
  return internal::GuardAllocation(
      [&] { return ReconstructColourVerticesBody(g, residuals, vertex_count, quantised); });
}

int ReconstructColoursAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                               std::span<const std::array<int32_t, 3>> residuals,
                               std::vector<float>* quantised) {
  return internal::GuardAllocation(
      [&] { return ReconstructColourWedgesBody(g, binding, residuals, quantised); });
}

int TexCoordResidualsAtVertices(const CodingGraph& g, std::span<const float> quantised,
                                std::vector<TexCoordEntry>* entries) {
  return internal::GuardAllocation([&] { return TexCoordVerticesBody(g, quantised, entries); });
}

int TexCoordResidualsAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                              std::span<const float> quantised,
                              std::vector<TexCoordEntry>* entries) {
  return internal::GuardAllocation(
      [&] { return TexCoordWedgesBody(g, binding, quantised, entries); });
}

// The entries must keep the joined layout, predicted from the front and absolute from the back,
// with the values already filled in.
int ReconstructTexCoordsAtVertices(const CodingGraph& g, std::span<const TexCoordEntry> entries,
                                   int32_t vertex_count, std::vector<float>* quantised) {
  return internal::GuardAllocation(
      [&] { return ReconstructTexCoordVerticesBody(g, entries, vertex_count, quantised); });
}

int ReconstructTexCoordsAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                                 std::span<const TexCoordEntry> entries,
                                 std::vector<float>* quantised) {
  return internal::GuardAllocation(
      [&] { return ReconstructTexCoordWedgesBody(g, binding, entries, quantised); });
}

int NormalIndicesAtVertices(const CodingGraph& g, std::span<const float> normals,
                            std::span<const float> positions, const CNormalTable& table,
                            std::vector<int32_t>* indices) {
  return internal::GuardAllocation(
      [&] { return NormalVerticesBody(g, normals, positions, table, indices); });
}

int NormalIndicesAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                          std::span<const float> normals, std::span<const float> positions,
                          const CNormalTable& table, std::vector<int32_t>* indices) {
  return internal::GuardAllocation(
      [&] { return NormalWedgesBody(g, binding, normals, positions, table, indices); });
}

// The positions and the table must match those used for encoding, since an index means nothing
// without the same prediction and the same points.
int ReconstructNormalsAtVertices(const CodingGraph& g, std::span<const int32_t> indices,
                                 std::span<const float> positions, const CNormalTable& table,
                                 int32_t vertex_count, std::vector<float>* normals) {
  return internal::GuardAllocation([&] {
    return ReconstructNormalVerticesBody(g, indices, positions, table, vertex_count, normals);
  });
}

// The output is indexed by wedge.index and holds one normal per wedge, whatever the number of
// vertices.
int ReconstructNormalsAtWedges(const CodingGraph& g, const WedgeBinding& binding,
                               std::span<const int32_t> indices, std::span<const float> positions,
                               const CNormalTable& table, std::vector<float>* normals) {
  return internal::GuardAllocation(
      [&] { return ReconstructNormalWedgesBody(g, binding, indices, positions, table, normals); });
}

}  // namespace plenar::qc
