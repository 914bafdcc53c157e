/*
 * Turns the triangles of each face set into a closed vertex graph, codes that graph as commands,
 * and writes the records of all face sets as one topology stream. Within a face set the steps
 * depend on each other: the split vertex stars give the graph, the graph and its target give the
 * component starts, and the coding yields the commands and the coded order that the edge and
 * duplicate lists follow. The graph and coded order stay in the results for the caller, while the
 * records live only until the stream is written.
 */
#include "player/codecs/mesh/topology_encoder.h"

#include "player/codecs/mesh/component_start.h"
#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/connectivity_decoder.h"
#include "player/codecs/mesh/connectivity_encoder.h"
#include "player/codecs/mesh/edge_flags.h"
#include "player/codecs/mesh/topology_record.h"

namespace plenar::qc {

namespace {

// Closes every boundary loop with a dummy: the records from rows on are the dummies,
// taken from the back of the array. A loop is walked from its first boundary vertex in
// slot order through slot degree - 2; each loop vertex's last slot gets the dummy and
// the dummy's next slot the vertex.
int AddHoleVertices(ConnectivityGraph& graph, int32_t rows, std::span<const int32_t> loop_lengths) {
  // Dummies are handed out from the back, so the loop with the lowest starting row gets the last
  // record. loop_lengths is consumed in that same order of starting rows.
  int32_t next_dummy = graph.size() - 1;
  size_t loop = 0;
  for (int32_t start = 0; start < rows; ++start) {
    // A boundary vertex already marked visited belongs to a loop closed earlier, so each loop is
    // entered once, at its lowest row.
    if (graph.vertices[start].kind != kVertexBoundary ||
        graph.vertices[start].state != kStateUnvisited) {
      continue;
    }
    RETURN_IF(loop >= loop_lengths.size() || next_dummy < rows, kQcErr);
    const int32_t dummy = next_dummy--;
    graph.AllocateSlots(dummy, loop_lengths[loop++], 0);
    int32_t v = start;
    for (int32_t k = 0; k < graph.vertices[dummy].degree; ++k) {
      // Meeting a visited vertex here means the walk closed before the stated length or ran into
      // another loop; an interior vertex means the boundary is broken.
      RETURN_IF(
          graph.vertices[v].kind != kVertexBoundary || graph.vertices[v].state != kStateUnvisited,
          kQcErr);
      graph.Neighbours(v).back() = dummy;
      graph.Neighbours(dummy)[k] = v;
      graph.vertices[v].state = kStateVisited;
      // Slot degree - 2 holds the last real neighbour, as the final slot is the dummy's. With two
      // triangles the four slots are 0 and 1 for the triangles, 2 for the next loop vertex and 3
      // for the dummy.
      v = graph.Neighbour(v, -2);
    }
    // After exactly as many steps as the loop is long, the walk must be back where it began; a
    // longer loop is caught here.
    RETURN_IF(v != start, kQcErr);
  }
  RETURN_IF(loop != loop_lengths.size(), kQcErr);
  return kQcOk;
}

int BuildGraphBody(const CVertexStarTable& table, std::span<const uint8_t> edge_flags,
                   ConnectivityGraph* graph, int32_t* target) {
  *graph = ConnectivityGraph();
  std::vector<int32_t> loop_lengths;
  const int64_t loops = CountBoundaryLoops(table, &loop_lengths);
  const int64_t rows = static_cast<int64_t>(table.rows.size());
  int64_t slots = 0;
  int64_t with_triangles = 0;
  bool open_rows = false;
  for (const CVertexStar& row : table.rows) {
    RETURN_IF(row.kind != kStarClosed && row.kind != kStarOpen, kQcErr);
    // An open star has one more neighbour than triangles, plus the dummy. A lone triangle has
    // three rows of 1 + 2 slots and a dummy of 3: 12 slots over 4 vertices, the graph of a
    // tetrahedron.
    slots += row.triangle_count() + (row.kind == kStarOpen ? 2 : 0);
    // Rows without triangles keep their record in the graph but are left out of the target. The
    // lone triangle gives 1 loop + 3 rows = 4.
    if (row.triangle_count() > 0) ++with_triangles;
    open_rows = open_rows || row.kind == kStarOpen;
  }
  RETURN_IF(open_rows && loops == 0, kQcErr);
  for (int32_t length : loop_lengths) slots += length;
  RETURN_IF(rows + loops > kMaxGraphVertices || slots > kMaxGraphSlots, kQcErrInvalidGeometry);

  graph->vertices.resize(static_cast<size_t>(rows + loops));
  // The total already includes the dummies' slots, so one reservation covers both the rows and the
  // loops linked later.
  graph->neighbours.reserve(static_cast<size_t>(slots));
  graph->corners.reserve(static_cast<size_t>(slots));
  graph->edge_flags.reserve(static_cast<size_t>(slots));
  for (int32_t r = 0; r < rows; ++r) {
    const CVertexStar& row = table.rows[r];
    CConnectivityVertex& vertex = graph->vertices[r];
    vertex.slot = r;
    vertex.vertex_id = row.source_id;
    vertex.kind = row.kind == kStarOpen ? kVertexBoundary : kVertexInterior;
    const int32_t n = row.triangle_count();
    graph->AllocateSlots(r, n + (row.kind == kStarOpen ? 2 : 0), 1);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t corner = row.corners[j];
      RETURN_IF(corner < 0 || static_cast<size_t>(corner) >= edge_flags.size(), kQcErr);
      // Pairs hold two vertices per triangle and only the first is taken, since the second comes
      // back as the next triangle's first. Pairs (a, b), (b, c) of an open star fill slots a, b,
      // and c is added below.
      graph->Neighbours(r)[j] = row.pairs[2 * j];
      graph->Corners(r)[j] = corner;
      graph->EdgeFlags(r)[j] = edge_flags[corner];
    }
    if (row.kind == kStarOpen) {
      // The boundary edge into the vertex, then the dummy that AddHoleVertices links.
      graph->Neighbours(r)[n] = row.pairs.back();
      graph->EdgeFlags(r)[n + 1] = 0;
    }
  }
  for (int64_t d = rows; d < rows + loops; ++d) {
    graph->vertices[d].slot = static_cast<int32_t>(d);
    graph->vertices[d].kind = kVertexDummy;
    graph->vertices[d].first_slot = static_cast<int32_t>(graph->neighbours.size());
  }
  RETURN_IF_ERROR(AddHoleVertices(*graph, static_cast<int32_t>(rows), loop_lengths));
  // The loop walk used the state as its own mark; it is cleared so that the coder starts with
  // every vertex unvisited.
  for (CConnectivityVertex& v : graph->vertices) v.state = kStateUnvisited;
  *target = static_cast<int32_t>(loops + with_triangles);
  return kQcOk;
}

int EncodeFaceSet(const FaceSetTopology& face_set, MeshCodecStages* stages,
                  TopologyCodingResult* result, CTopologyRecord* record,
                  TopologyCommandCounts* counts) {
  // The three lists must describe the same triangles: 4 triangles need 12 vertex indices, 12 edge
  // flags and 4 polygon numbers.
  RETURN_IF(face_set.vertex_triangles.size() % 3 != 0 ||
                face_set.edge_flags.size() != face_set.vertex_triangles.size() ||
                face_set.polygon_numbers.size() * 3 != face_set.vertex_triangles.size(),
            kQcErrInvalidGeometry);
  int32_t target = 0;
  {
    // The star table is needed only to build the graph, so this scope frees it before the coding
    // starts.
    CVertexStarTable table;
    RETURN_IF_ERROR(
        SplitNonManifoldVertices(face_set.vertex_triangles, face_set.polygon_numbers, &table));
    ReportMeshCodecStage(stages, "topology1 (manifolds)");
    RETURN_IF_ERROR(BuildGraphBody(table, face_set.edge_flags, &result->graph, &target));
    ReportMeshCodecStage(stages, "topology2 (build graph)");
  }
  std::vector<ComponentStart> starts;
  RETURN_IF_ERROR(ChooseComponentStarts(result->graph, target, face_set.positions,
                                        face_set.position_bits, &starts));
  std::vector<CTopologyCommand> commands;
  RETURN_IF_ERROR(
      EncodeConnectivity(result->graph, target, &commands, &result->coded_order, starts));
  ReportMeshCodecStage(stages, "topology3 (encode)");

  std::vector<uint8_t> counts_by_triangle;
  bool all_triangles = true;
  RETURN_IF_ERROR(CountTriangleRealEdges(result->graph, &counts_by_triangle, &all_triangles));
  // When all polygons are triangles there is nothing to deduce, and the explicit flags stay empty.
  // The edge counts are listed in either case.
  if (!all_triangles) {
    RETURN_IF_ERROR(EncodeEdgeFlags(result->graph, result->coded_order, counts_by_triangle,
                                    &record->explicit_edge_flags));
  }
  RETURN_IF_ERROR(ListTriangleEdgeCounts(result->graph, result->coded_order, counts_by_triangle,
                                         &record->triangle_edge_counts));
  ReportMeshCodecStage(stages, "topology4 (quads/polys)");

  RETURN_IF_ERROR(
      ListDuplicateVertices(result->graph, result->coded_order, &record->duplicate_pairs));
  RETURN_IF_ERROR(PackCommands(commands, &record->commands));
  record->visit_target = target;
  // Counted from the commands before packing, so a run of five equal Adds counts as five. The
  // counts add up over the face sets, as EncodeBody clears them only once.
  if (counts != nullptr) {
    for (const CTopologyCommand& c : commands) {
      switch (c.type) {
        case CommandType::kAdd:
          ++counts->adds;
          break;
        case CommandType::kAddDummy:
          ++counts->dummy_adds;
          break;
        case CommandType::kSplit:
          ++counts->splits;
          break;
        case CommandType::kMerge:
          ++counts->merges;
          break;
      }
    }
  }
  ReportMeshCodecStage(stages, "topology5 (packCmdList)");
  return kQcOk;
}

int EncodeBody(std::span<const FaceSetTopology> face_sets,
               std::vector<TopologyCodingResult>* results, std::unique_ptr<CMeshByteBuffer>* stream,
               MeshCodecStages* stages, TopologyStreamStats* stream_stats,
               TopologyCommandCounts* command_counts) {
  // The stream stores the number of face sets in 16 bits.
  RETURN_IF(face_sets.size() > 0xFFFF, kQcErrInvalidParameter);
  results->clear();
  results->resize(face_sets.size());
  std::vector<CTopologyRecord> records(face_sets.size());
  if (command_counts != nullptr) *command_counts = TopologyCommandCounts();
  int64_t vertices = 0;
  int64_t slots = 0;
  for (size_t s = 0; s < face_sets.size(); ++s) {
    RETURN_IF_ERROR(
        EncodeFaceSet(face_sets[s], stages, &(*results)[s], &records[s], command_counts));
    // The decoder refuses streams whose graphs together pass its limits.
    vertices += (*results)[s].graph.size();
    slots += static_cast<int64_t>((*results)[s].graph.neighbours.size());
    // BuildGraphBody checks each graph alone; these running sums also refuse several graphs that
    // fit singly but not together.
    RETURN_IF(vertices > kMaxGraphVertices || slots > kMaxGraphSlots, kQcErrInvalidGeometry);
  }
  return WriteTopologyStream(records, stream, stream_stats, TopologyPacking::kFewestBits);
}

}  // namespace

int BuildConnectivityGraph(const CVertexStarTable& table, std::span<const uint8_t> edge_flags,
                           ConnectivityGraph* graph, int32_t* target) {
  return internal::GuardAllocation(
      [&] { return BuildGraphBody(table, edge_flags, graph, target); });
}

int EncodeTopology(std::span<const FaceSetTopology> face_sets,
                   std::vector<TopologyCodingResult>* results,
                   std::unique_ptr<CMeshByteBuffer>* stream, MeshCodecStages* stages,
                   TopologyStreamStats* stream_stats, TopologyCommandCounts* command_counts) {
  return internal::GuardAllocation(
      [&] { return EncodeBody(face_sets, results, stream, stages, stream_stats, command_counts); });
}

}  // namespace plenar::qc
