#include "player/codecs/mesh/topology_decoder.h"

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/connectivity_decoder.h"
#include "player/codecs/mesh/edge_flags.h"
#include "player/codecs/mesh/polygon_rebuild.h"
#include "player/codecs/mesh/topology_record.h"
#include "player/codecs/mesh/topology_stream_reader.h"

namespace plenar::qc {

namespace {

// Numbers the emitted triangles and stores each one's corner ids at its three vertices;
// when vertex_triangles is given, also appends each triangle's vertex ids to it (one walk
// over the graph for both).
int BindBody(ConnectivityGraph& graph, std::span<const int32_t> coded_order,
             std::span<const int32_t> reverse, std::vector<int32_t>* vertex_triangles) {
  // Records and slots through locals: the stores below could otherwise alias them.
  const CConnectivityVertex* vertices = graph.vertices.data();
  const int32_t* neighbours = graph.neighbours.data();
  int32_t* corners = graph.corners.data();
  int32_t n = 0;
  return ForEachEmittedTriangle(
      graph, coded_order, [&](int32_t v, int32_t j, int32_t p, int32_t q) {
        // At p the triangle is (p, q, v): q at p's slot before v's. At q it is (q, v, p).
        const int32_t v_base = vertices[v].first_slot;
        const int32_t v_degree = vertices[v].degree;
        const int32_t v_at_p = reverse[v_base + j];
        const int32_t v_at_q = reverse[v_base + (j + 1 == v_degree ? 0 : j + 1)];
        QC_RETURN_IF(v_at_p < 0 || v_at_q < 0, kQcErr);
        const int32_t p_base = vertices[p].first_slot;
        const int32_t q_base = vertices[q].first_slot;
        const int32_t q_at_p = v_at_p == 0 ? vertices[p].degree - 1 : v_at_p - 1;
        const int32_t p_at_q = v_at_q + 1 == vertices[q].degree ? 0 : v_at_q + 1;
        QC_RETURN_IF(neighbours[p_base + q_at_p] != q || neighbours[q_base + p_at_q] != p, kQcErr);
        QC_RETURN_IF(n > (INT32_MAX - 2) / 3, kQcErr);
        corners[v_base + j] = 3 * n;
        corners[p_base + q_at_p] = 3 * n + 1;
        corners[q_base + v_at_q] = 3 * n + 2;
        ++n;
        if (vertex_triangles != nullptr) {
          vertex_triangles->insert(
              vertex_triangles->end(),
              {vertices[v].vertex_id, vertices[p].vertex_id, vertices[q].vertex_id});
        }
        return kQcOk;
      });
}

int DecodeBody(std::span<const uint8_t> stream, std::vector<DecodedTopology>* meshes,
               std::vector<TopologyCodingResult>* results, MeshCodecStages* stages) {
  meshes->clear();
  results->clear();
  std::vector<CTopologyRecord> records;
  QC_RETURN_IF_ERROR(ReadTopologyStream(stream, &records));
  meshes->resize(records.size());
  results->resize(records.size());
  for (size_t s = 0; s < records.size(); ++s) {
    CTopologyRecord& record = records[s];
    TopologyCodingResult& result = (*results)[s];
    DecodedTopology& mesh = (*meshes)[s];
    std::vector<CTopologyCommand> commands;
    QC_RETURN_IF_ERROR(UnpackCommands(record.commands, &commands));
    ReportMeshCodecStage(stages, "topology1 (unpack)");

    bool linked_once = false;
    QC_RETURN_IF_ERROR(DecodeConnectivity(commands, record.visit_target, &result.graph,
                                          &result.coded_order, &result.reverse_slots,
                                          &result.single_edges, &linked_once));
    QC_RETURN_IF_ERROR(
        ApplyDuplicateVertices(record.duplicate_pairs, result.graph, result.coded_order));
    ReportMeshCodecStage(stages, "topology2 (decode)");

    // The slots' neighbours are final from here on: the stages below share the reverse-slot
    // table. The triangles' vertex ids and their corner ids come from one walk.
    const std::span<const int32_t> reverse = result.reverse_slots;
    mesh.vertex_triangles.clear();
    mesh.vertex_triangles.reserve(result.graph.neighbours.size());
    QC_RETURN_IF_ERROR(BindBody(result.graph, result.coded_order, reverse, &mesh.vertex_triangles));
    int32_t vertex_count = 0;
    for (int32_t v : result.coded_order) {
      if (result.graph.vertices[v].duplicate_of < 0) ++vertex_count;
    }
    mesh.vertex_count = vertex_count;
    ReportMeshCodecStage(stages, "topology3 (build topology)");
    ReportMeshCodecStage(stages, "topology4 (fillin propBinding)");

    QC_RETURN_IF(record.triangle_edge_counts.size() != static_cast<size_t>(mesh.triangle_count()),
                 kQcErr);
    bool all_triangles = false;
    QC_RETURN_IF_ERROR(DecodeEdgeFlags(record.triangle_edge_counts, record.explicit_edge_flags,
                                       result.graph, result.coded_order, reverse, &all_triangles));
    ReportMeshCodecStage(stages, "topology5 (quads/polys)");

    // Triangles alone on a graph whose reverse slots are exact: the triangles bound above
    // are the polygons, taken without tracing each one.
    QC_RETURN_IF_ERROR(
        all_triangles && linked_once
            ? RebuildTrianglePolygons(result.graph, result.coded_order, mesh.triangle_count(),
                                      reverse, &mesh.polygon_corners)
            : RebuildPolygons(result.graph, result.coded_order, mesh.triangle_count(), reverse,
                              &mesh.polygon_corners));
    ReportMeshCodecStage(stages, "topology6 (facetBinding)");
  }
  return kQcOk;
}

}  // namespace

int BuildDecodedTriangles(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                          std::vector<int32_t>* vertex_triangles) {
  return internal::GuardAllocation([&] {
    vertex_triangles->clear();
    return ForEachEmittedTriangle(graph, coded_order,
                                  [&](int32_t v, int32_t, int32_t p, int32_t q) {
                                    vertex_triangles->push_back(graph.vertices[v].vertex_id);
                                    vertex_triangles->push_back(graph.vertices[p].vertex_id);
                                    vertex_triangles->push_back(graph.vertices[q].vertex_id);
                                    return kQcOk;
                                  });
  });
}

int BindTriangleCorners(ConnectivityGraph& graph, std::span<const int32_t> coded_order) {
  return internal::GuardAllocation([&] {
    const SlotArray<int32_t> reverse = graph.ReverseSlots();
    return BindBody(graph, coded_order, reverse, nullptr);
  });
}

int DecodeTopology(std::span<const uint8_t> stream, std::vector<DecodedTopology>* meshes,
                   std::vector<TopologyCodingResult>* results, MeshCodecStages* stages) {
  return internal::GuardAllocation([&] { return DecodeBody(stream, meshes, results, stages); });
}

}  // namespace plenar::qc
