#include "player/codecs/mesh/polygon_rebuild.h"

#include <cstdint>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

class PolygonTracer {
 public:
  PolygonTracer(const ConnectivityGraph& graph, int64_t triangle_count,
                std::span<const int32_t> reverse_slots, int64_t max_steps,
                std::vector<int32_t>* corners)
      : graph_(graph),
        triangle_count_(triangle_count),
        // Corner ids below this belong to a triangle; every int32 id does past INT32_MAX
        // triangles.
        corner_end_(triangle_count <= 0         ? 0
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
      QC_RETURN_IF(step > max_steps, kQcErr);
      const int32_t base = vertices[current].first_slot;
      const int32_t degree = vertices[current].degree;
      if (vertices[current].coded_index < start_index) return kQcOk;
      const int32_t i = reverse[slot];  // the slot of previous at current
      QC_RETURN_IF(i < 0, kQcErr);
      // The corner is read before the walk knows whether it runs into a hole, where the
      // slot has no triangle; only the corners of a polygon that closes are checked.
      const int32_t corner = corners[base + i];
      if (current == start) {
        QC_RETURN_IF(corners_.size() + static_cast<uint64_t>(walked) + 2 >
                         4 * static_cast<uint64_t>(triangle_count_),
                     kQcErr);
        QC_RETURN_IF(corner < 0 || corner >= corner_end_, kQcErr);
        for (int64_t w = 0; w < walked; ++w) {
          QC_RETURN_IF(walk[w] < 0 || walk[w] >= corner_end_, kQcErr);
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

 private:
  const ConnectivityGraph& graph_;
  int64_t triangle_count_;
  int64_t corner_end_;
  std::vector<int32_t>& corners_;
  std::span<const int32_t> reverse_;
  std::vector<int32_t> walk_;
};

}  // namespace

int RebuildPolygons(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                    int64_t triangle_count, std::vector<int32_t>* corners) {
  return internal::GuardAllocation([&] {
    const std::vector<int32_t> reverse = graph.ReverseSlots();
    return RebuildPolygons(graph, coded_order, triangle_count, reverse, corners);
  });
}

int RebuildPolygons(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                    int64_t triangle_count, std::span<const int32_t> reverse_slots,
                    std::vector<int32_t>* corners) {
  return internal::GuardAllocation([&] {
    corners->clear();
    if (triangle_count > 0) corners->reserve(4 * static_cast<size_t>(triangle_count));
    const int64_t max_steps = static_cast<int64_t>(coded_order.size());
    PolygonTracer tracer(graph, triangle_count, reverse_slots, max_steps, corners);
    const CConnectivityVertex* vertices = graph.vertices.data();
    for (int32_t v : coded_order) {
      const int32_t base = vertices[v].first_slot;
      const uint8_t* flags = graph.edge_flags.data() + base;
      const int32_t* neighbours = graph.neighbours.data() + base;
      const int32_t degree = vertices[v].degree;
      const int32_t own = vertices[v].coded_index;
      for (int32_t j = 0; j < degree; ++j) {
        if (flags[j] == 0) continue;
        // The walk's first step, taken here: most polygons leave v towards a vertex of
        // smaller coded index (or a dummy), and belong to it.
        if (vertices[neighbours[j]].coded_index < own) continue;
        QC_RETURN_IF_ERROR(tracer.Trace(v, j, max_steps));
      }
    }
    return kQcOk;
  });
}

}  // namespace plenar::qc
