#include "player/codecs/mesh/topology_remap.h"

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/polygon_rebuild.h"

namespace plenar::qc {

int BuildTopologyRemap(const TopologyCodingResult& coding,
                       std::span<const int32_t> corner_triangles,
                       std::span<const int32_t> polygon_numbers, TopologyRemap* remap) {
  return internal::GuardAllocation([&] {
    *remap = TopologyRemap();
    RETURN_IF(corner_triangles.size() != 3 * polygon_numbers.size(), kQcErr);
    // The encoder's graph carries the corner ids of the input triangles, so rebuilding
    // the polygons on it gives the decoder's polygon order in input corners.
    SlotArray<int32_t> corners;
    RETURN_IF_ERROR(RebuildPolygons(coding.graph, coding.coded_order,
                                    static_cast<int64_t>(polygon_numbers.size()), &corners));
    bool polygon_open = false;
    for (int32_t c : corners) {
      if (c < 0) {
        remap->corner_positions.push_back(-1);
        polygon_open = false;
        continue;
      }
      remap->corner_positions.push_back(corner_triangles[c]);
      if (!polygon_open) remap->polygon_numbers.push_back(polygon_numbers[c / 3]);
      polygon_open = true;
    }
    for (int32_t v : coding.coded_order) {
      remap->vertex_order.push_back(coding.graph.vertices[v].vertex_id);
    }
    return kQcOk;
  });
}

}  // namespace plenar::qc
