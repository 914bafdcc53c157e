// How a position prediction at a vertex is planned: the walk that PlanPositionAtVertex and
// PlanPositionAtVertexInOrder make, inline so that the decoder's walk over all vertices
// compiles it into its own loop.
#pragma once

#include <bit>
#include <cstdint>

#include "player/codecs/mesh/attribute_predictor.h"
#include "player/codecs/mesh/slot_bits.h"
#include "player/codecs/mesh/slot_finder.h"

namespace plenar::qc::internal {

// PlanPositionAtVertex with coded(n) telling whether n is a real vertex walked before v;
// kByRecord: coded(n) is n < v.
template <bool kByRecord = false, typename Coded>
[[gnu::always_inline]] inline int32_t PlanAt(const PredictionGraph& g, int32_t v, Coded coded,
                                             uint32_t value_count, int32_t* ids, uint8_t* form) {
  // ParallelogramAtVertex and NeighbourAverage without the arithmetic, with the records
  // and slots read through locals, which the id stores could otherwise alias.
  const ConnectivityGraph& graph = g.graph;
  const CConnectivityVertex* vertices = graph.vertices.data();
  const int32_t* neighbours = graph.neighbours.data();
  // Coded vertices are real: one with a value has an id below the count.
  const auto id_of = [vertices](int32_t n) { return vertices[n].vertex_id; };
  const auto has_value = [value_count](int32_t id) {
    return static_cast<uint32_t>(id) < value_count;
  };
  const int32_t base = vertices[v].first_slot;
  const int32_t degree = vertices[v].degree;
  const int32_t* slots = neighbours + base;
  int32_t written = 0;
  // The term of slot j, whose neighbours q = j and r = j + 1 are coded; false when q is
  // missing from r's neighbours.
  const int32_t* exact = g.slots.exact_reverse();
  const auto term = [&](int32_t j) __attribute__((always_inline)) {
    const int32_t next = j + 1 == degree ? 0 : j + 1;
    const int32_t q = slots[j];
    const int32_t r = slots[next];
    const CConnectivityVertex& r_vertex = vertices[r];
    const int32_t slot = g.slots.AcrossAt(exact, base + next, q, r, r_vertex);
    if (slot < 0) return false;
    const int32_t s =
        neighbours[r_vertex.first_slot + (slot + 1 == r_vertex.degree ? 0 : slot + 1)];
    if (!coded(s)) return true;
    const int32_t iq = id_of(q), ir = id_of(r), is = id_of(s);
    if (has_value(iq) && has_value(ir) && has_value(is)) {
      ids[written] = iq;
      ids[written + 1] = ir;
      ids[written + 2] = is;
      written += 3;
    }
    return true;
  };
  const auto average = [&](int32_t n) __attribute__((always_inline)) {
    if (has_value(id_of(n))) ids[written++] = id_of(n);
  };
  bool parallelogram = false;
  if (degree > 0 && degree <= 64) {
    // The coded neighbours as bits, so that only the slots with work are visited.
    uint64_t coded_bits = 0;
    if constexpr (kByRecord) {
      coded_bits = SlotsInRange(slots, degree, 0, static_cast<uint32_t>(v));
    } else {
      for (int32_t j = 0; j < degree; ++j) coded_bits |= uint64_t{coded(slots[j])} << j;
    }
    const int top = degree - 1;
    const uint64_t next_bits = (coded_bits >> 1) | ((coded_bits & 1) << top);
    for (uint64_t pairs = coded_bits & next_bits; pairs != 0; pairs &= pairs - 1) {
      if (!term(std::countr_zero(pairs))) {
        *form = kPlanNone;
        return 0;
      }
    }
    parallelogram = written > 0;
    if (!parallelogram) {
      for (uint64_t n = coded_bits; n != 0; n &= n - 1) average(slots[std::countr_zero(n)]);
    }
  } else {
    // Each neighbour is r of one slot and q of the next: its test is carried over.
    bool r_coded = degree > 0 && coded(slots[0]);
    for (int32_t j = 0; j < degree; ++j) {
      const bool q_coded = r_coded;
      r_coded = coded(slots[j + 1 == degree ? 0 : j + 1]);
      if (q_coded && r_coded && !term(j)) {
        *form = kPlanNone;
        return 0;
      }
    }
    parallelogram = written > 0;
    if (!parallelogram) {
      for (int32_t j = 0; j < degree; ++j) {
        if (coded(slots[j])) average(slots[j]);
      }
    }
  }
  *form = parallelogram ? kPlanParallelogram : (written > 0 ? kPlanAverage : kPlanNone);
  return written;
}

}  // namespace plenar::qc::internal
