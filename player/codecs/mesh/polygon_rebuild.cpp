#include "player/codecs/mesh/polygon_rebuild.h"

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

class PolygonTracer {
 public:
  PolygonTracer(const ConnectivityGraph& graph, int64_t triangle_count,
                std::span<const int32_t> reverse_slots, std::vector<int32_t>* corners)
      : graph_(graph), triangle_count_(triangle_count), corners_(*corners), reverse_(reverse_slots) {}

  // Traces the polygon that leaves start along its slot j and writes it, unless it
  // belongs to a vertex of smaller coded index or runs into a hole. Walks as far as
  // there are real vertices: a polygon visits each at most once.
  int Trace(int32_t start, int32_t j, int64_t max_steps) {
    walk_.clear();
    const int32_t start_index = graph_.vertices[start].coded_index;
    int32_t slot = graph_.vertices[start].first_slot + j;  // the slot previous -> current
    int32_t current = graph_.neighbours[slot];
    for (int64_t step = 0;; ++step) {
      QC_RETURN_IF(step > max_steps, kQcErr);
      if (graph_.vertices[current].coded_index < start_index) return kQcOk;
      const int32_t i = reverse_[slot];  // the slot of previous at current
      QC_RETURN_IF(i < 0, kQcErr);
      // The corner is read before the walk knows whether it runs into a hole, where the
      // slot has no triangle; only the corners of a polygon that closes are checked.
      const int32_t corner = graph_.Corners(current)[i];
      if (current == start) {
        QC_RETURN_IF(
            corners_.size() + walk_.size() + 2 > 4 * static_cast<uint64_t>(triangle_count_),
            kQcErr);
        walk_.push_back(corner);
        for (int32_t c : walk_) QC_RETURN_IF(c < 0 || c / 3 >= triangle_count_, kQcErr);
        walk_.pop_back();
        corners_.push_back(corner);
        corners_.insert(corners_.end(), walk_.rbegin(), walk_.rend());
        corners_.push_back(-1);
        return kQcOk;
      }
      walk_.push_back(corner);
      // The next polygon edge around current, stepping forward from the edge back.
      const int32_t degree = graph_.vertices[current].degree;
      int32_t next = -1;
      for (int32_t t = 1; t < degree; ++t) {
        const int32_t k = graph_.Wrap(current, i + t);
        if (graph_.IsDummy(graph_.Neighbour(current, k))) return kQcOk;
        if (graph_.EdgeFlags(current)[k] == 1) {
          next = k;
          break;
        }
      }
      if (next < 0) return kQcOk;
      slot = graph_.vertices[current].first_slot + next;
      current = graph_.neighbours[slot];
    }
  }

 private:
  const ConnectivityGraph& graph_;
  int64_t triangle_count_;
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
    PolygonTracer tracer(graph, triangle_count, reverse_slots, corners);
    const int64_t max_steps = static_cast<int64_t>(coded_order.size());
    for (int32_t v : coded_order) {
      const std::span<const uint8_t> flags = graph.EdgeFlags(v);
      for (int32_t j = 0; j < graph.vertices[v].degree; ++j) {
        if (flags[j] == 0) continue;
        QC_RETURN_IF_ERROR(tracer.Trace(v, j, max_steps));
      }
    }
    return kQcOk;
  });
}

}  // namespace plenar::qc
