#include "player/codecs/mesh/polygon_rebuild.h"

#include <cstdint>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

class PolygonTracer {
 public:
  PolygonTracer(const ConnectivityGraph& graph, int64_t triangle_count,
                std::span<const int32_t> reverse_slots, int64_t max_steps,
                SlotArray<int32_t>* corners)
      : graph_(graph),
        triangle_count_(triangle_count),
        // Corner ids below this belong to a triangle; every int32 id does past INT32_MAX
        // triangles.
        corner_end_(triangle_count <= 0          ? 0
                    : triangle_count > INT32_MAX ? INT64_MAX
                                                 : 3 * triangle_count),
        corners_(*corners),
        reverse_(reverse_slots),
        walk_(static_cast<size_t>(max_steps) + 1) {}

  // Traces the polygon that leaves start along its slot j and writes it, unless it
  // belongs to a vertex of smaller coded index or runs into a hole. Walks as far as
  // there are real vertices: a polygon visits each at most once.
  int Trace(int32_t start, int32_t j, int64_t max_steps) {
    // The graph is read through locals: the output vectors' stores could otherwise alias
    // every array and record below.
    const CConnectivityVertex* vertices = graph_.vertices.data();
    const int32_t* neighbours = graph_.neighbours.data();
    const int32_t* corners = graph_.corners.data();
    const uint8_t* flags = graph_.edge_flags.data();
    const int32_t* reverse = reverse_.data();
    // One corner per step: the walk buffer holds max_steps + 1.
    int32_t* walk = walk_.data();
    int64_t walked = 0;
    const int32_t start_index = vertices[start].coded_index;
    int32_t slot = vertices[start].first_slot + j;  // the slot previous -> current
    int32_t current = neighbours[slot];
    for (int64_t step = 0;; ++step) {
      RETURN_IF(step > max_steps, kQcErr);
      const int32_t base = vertices[current].first_slot;
      const int32_t degree = vertices[current].degree;
      if (vertices[current].coded_index < start_index) return kQcOk;
      const int32_t i = reverse[slot];  // the slot of previous at current
      RETURN_IF(i < 0, kQcErr);
      // The corner is read before the walk knows whether it runs into a hole, where the
      // slot has no triangle; only the corners of a polygon that closes are checked.
      const int32_t corner = corners[base + i];
      if (current == start) {
        RETURN_IF(corners_.size() + static_cast<uint64_t>(walked) + 2 >
                      4 * static_cast<uint64_t>(triangle_count_),
                  kQcErr);
        RETURN_IF(corner < 0 || corner >= corner_end_, kQcErr);
        for (int64_t w = 0; w < walked; ++w) {
          RETURN_IF(walk[w] < 0 || walk[w] >= corner_end_, kQcErr);
        }
        corners_.push_back(corner);
        corners_.insert(corners_.end(), std::reverse_iterator(walk + walked),
                        std::reverse_iterator(walk));
        corners_.push_back(-1);
        return kQcOk;
      }
      walk[walked++] = corner;
      // The next polygon edge around current, stepping forward from the edge back.
      int32_t next = -1;
      for (int32_t t = 1, k = i; t < degree; ++t) {
        if (++k == degree) k = 0;
        if (vertices[neighbours[base + k]].kind == kVertexDummy) return kQcOk;
        if (flags[base + k] == 1) {
          next = k;
          break;
        }
      }
      if (next < 0) return kQcOk;
      slot = base + next;
      current = neighbours[slot];
    }
  }

  // Traces the polygons that leave start along its polygon edges.
  int TracePolygons(int32_t start, int64_t max_steps) {
    const CConnectivityVertex* vertices = graph_.vertices.data();
    const int32_t base = vertices[start].first_slot;
    const uint8_t* flags = graph_.edge_flags.data() + base;
    const int32_t* neighbours = graph_.neighbours.data() + base;
    const int32_t degree = vertices[start].degree;
    const int32_t own = vertices[start].coded_index;
    for (int32_t j = 0; j < degree; ++j) {
      if (flags[j] == 0) continue;
      // The walk's first step, taken here: most polygons leave start towards a vertex of
      // smaller coded index (or a dummy), and belong to it.
      if (vertices[neighbours[j]].coded_index < own) continue;
      RETURN_IF_ERROR(Trace(start, j, max_steps));
    }
    return kQcOk;
  }

  // Trace for a graph of triangles alone whose reverse slots are exact and whose
  // emitted triangles have been bound: each walk is then known from the slots around
  // start, and only walks that leave the shape of a triangle are traced step by step.
  int TraceTriangles(int32_t start, int64_t max_steps) {
    const CConnectivityVertex* vertices = graph_.vertices.data();
    const int32_t* neighbours = graph_.neighbours.data();
    const int32_t* corners = graph_.corners.data();
    const int32_t* reverse = reverse_.data();
    const int32_t base = vertices[start].first_slot;
    const int32_t degree = vertices[start].degree;
    const int32_t own = vertices[start].coded_index;
    const int32_t* slots = neighbours + base;
    const uint64_t corner_end = static_cast<uint64_t>(corner_end_);
    const uint64_t output_end = 4 * static_cast<uint64_t>(triangle_count_);
    // Whether neighbour j - 1 comes after start, carried from slot to slot.
    bool previous_later = vertices[slots[degree - 1]].coded_index > own;
    for (int32_t j = 0; j < degree; ++j) {
      const int32_t q = slots[j];
      // A dummy keeps no coded index and takes no walk, nor does a vertex coded earlier.
      const bool later = vertices[q].coded_index > own;
      const bool triangle = later && previous_later;
      previous_later = later;
      if (!later) continue;
      const int32_t v_at_q = reverse[base + j];
      const int32_t q_base = vertices[q].first_slot;
      if (triangle) {
        // The triangle (start, p, q) of slot j - 1, bound at start: the walk turns from
        // q to p and from p back to start, reading the corners at q, p and start.
        const int32_t back = j == 0 ? degree - 1 : j - 1;
        const int32_t p = slots[back];
        const int32_t v_at_p = reverse[base + back];
        const int32_t q_at_p = v_at_p == 0 ? vertices[p].degree - 1 : v_at_p - 1;
        const int32_t corner_q = corners[q_base + v_at_q];
        const int32_t corner_p = corners[vertices[p].first_slot + q_at_p];
        const int32_t corner = corners[base + back];
        RETURN_IF(corners_.size() + 4 > output_end, kQcErr);
        // A negative id turns into one past every corner end.
        RETURN_IF(static_cast<uint64_t>(int64_t{corner}) >= corner_end ||
                      static_cast<uint64_t>(int64_t{corner_q}) >= corner_end ||
                      static_cast<uint64_t>(int64_t{corner_p}) >= corner_end,
                  kQcErr);
        corners_.insert(corners_.end(), {corner, corner_p, corner_q, -1});
        continue;
      }
      // No triangle at slot j - 1: the walk ends at q's next neighbour when that is a
      // dummy or coded before start, as it is on a sound graph.
      const int32_t next = v_at_q + 1 == vertices[q].degree ? 0 : v_at_q + 1;
      const int32_t m = neighbours[q_base + next];
      if (vertices[m].kind == kVertexDummy || vertices[m].coded_index < own) continue;
      RETURN_IF_ERROR(Trace(start, j, max_steps));
    }
    return kQcOk;
  }

 private:
  const ConnectivityGraph& graph_;
  int64_t triangle_count_;
  int64_t corner_end_;
  SlotArray<int32_t>& corners_;
  std::span<const int32_t> reverse_;
  std::vector<int32_t> walk_;
};

// Runs the tracer's Trace for every vertex in coding order into a fresh corner list.
template <int (PolygonTracer::*Trace)(int32_t, int64_t)>
int RebuildEach(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                int64_t triangle_count, std::span<const int32_t> reverse_slots,
                SlotArray<int32_t>* corners) {
  return internal::GuardAllocation([&] {
    corners->clear();
    if (triangle_count > 0) corners->reserve(4 * static_cast<size_t>(triangle_count));
    const int64_t max_steps = static_cast<int64_t>(coded_order.size());
    PolygonTracer tracer(graph, triangle_count, reverse_slots, max_steps, corners);
    for (int32_t v : coded_order) RETURN_IF_ERROR((tracer.*Trace)(v, max_steps));
    return kQcOk;
  });
}

}  // namespace

int RebuildPolygons(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                    int64_t triangle_count, SlotArray<int32_t>* corners) {
  return internal::GuardAllocation([&] {
    const SlotArray<int32_t> reverse = graph.ReverseSlots();
    return RebuildPolygons(graph, coded_order, triangle_count, reverse, corners);
  });
}

int RebuildTrianglePolygons(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                            int64_t triangle_count, std::span<const int32_t> reverse_slots,
                            SlotArray<int32_t>* corners) {
  return RebuildEach<&PolygonTracer::TraceTriangles>(graph, coded_order, triangle_count,
                                                     reverse_slots, corners);
}

int RebuildPolygons(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                    int64_t triangle_count, std::span<const int32_t> reverse_slots,
                    SlotArray<int32_t>* corners) {
  return RebuildEach<&PolygonTracer::TracePolygons>(graph, coded_order, triangle_count,
                                                    reverse_slots, corners);
}

}  // namespace plenar::qc
