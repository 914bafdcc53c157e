#include "player/codecs/mesh/topology_decoder.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/connectivity_decoder.h"
#include "player/codecs/mesh/edge_flags.h"
#include "player/codecs/mesh/polygon_rebuild.h"
#include "player/codecs/mesh/slot_bits.h"
#include "player/codecs/mesh/topology_record.h"
#include "player/codecs/mesh/topology_stream_reader.h"
#include "player/codecs/mesh/wedge.h"

namespace plenar::qc {

namespace {

// Locates the corners of emitted triangle n = (v, p, q) at slot j of v: the slots of its
// corners at p and q. kQcErr when the triangle is not seen alike from its three corners or
// n passes the corner ids.
[[gnu::always_inline]] inline int LocateTriangle(const CConnectivityVertex* vertices,
                                                 const int32_t* neighbours,
                                                 std::span<const int32_t> reverse, int32_t v,
                                                 int32_t j, int32_t p, int32_t q, int32_t n,
                                                 int32_t* at_p, int32_t* at_q) {
  // At p the triangle is (p, q, v): q at p's slot before v's. At q it is (q, v, p).
  const int32_t v_base = vertices[v].first_slot;
  const int32_t v_degree = vertices[v].degree;
  const int32_t v_at_p = reverse[v_base + j];
  const int32_t v_at_q = reverse[v_base + (j + 1 == v_degree ? 0 : j + 1)];
  RETURN_IF(v_at_p < 0 || v_at_q < 0, kQcErr);
  const int32_t p_base = vertices[p].first_slot;
  const int32_t q_base = vertices[q].first_slot;
  const int32_t q_at_p = v_at_p == 0 ? vertices[p].degree - 1 : v_at_p - 1;
  const int32_t p_at_q = v_at_q + 1 == vertices[q].degree ? 0 : v_at_q + 1;
  RETURN_IF(neighbours[p_base + q_at_p] != q || neighbours[q_base + p_at_q] != p, kQcErr);
  RETURN_IF(n > (INT32_MAX - 2) / 3, kQcErr);
  *at_p = p_base + q_at_p;
  *at_q = q_base + v_at_q;
  return kQcOk;
}

// Numbers the emitted triangles and stores each one's corner ids at its three vertices;
// when vertex_triangles is given, also appends each triangle's vertex ids to it (one walk
// over the graph for both).
int BindBody(ConnectivityGraph& graph, std::span<const int32_t> coded_order,
             std::span<const int32_t> reverse, SlotArray<int32_t>* vertex_triangles) {
  // Records and slots through locals: the stores below could otherwise alias them.
  const CConnectivityVertex* vertices = graph.vertices.data();
  const int32_t* neighbours = graph.neighbours.data();
  int32_t* corners = graph.corners.data();
  int32_t n = 0;
  return ForEachEmittedTriangle(
      graph, coded_order, [&](int32_t v, int32_t j, int32_t p, int32_t q) {
        int32_t at_p = 0, at_q = 0;
        RETURN_IF_ERROR(LocateTriangle(vertices, neighbours, reverse, v, j, p, q, n, &at_p, &at_q));
        corners[vertices[v].first_slot + j] = 3 * n;
        corners[at_p] = 3 * n + 1;
        corners[at_q] = 3 * n + 2;
        ++n;
        if (vertex_triangles != nullptr) {
          vertex_triangles->insert(
              vertex_triangles->end(),
              {vertices[v].vertex_id, vertices[p].vertex_id, vertices[q].vertex_id});
        }
        return kQcOk;
      });
}

// The interior edges among a vertex's slots: a later neighbour whose slot and the slots
// either side of it hold no dummy (bits as in BindTrianglePolygons' walk).
inline int InteriorEdges(uint64_t later_bits, uint64_t dummy_bits, int top, uint64_t all) {
  const uint64_t dummy_next = (dummy_bits >> 1) | ((dummy_bits & 1) << top);
  const uint64_t dummy_previous = ((dummy_bits << 1) | (dummy_bits >> top)) & all;
  return std::popcount(later_bits & ~(dummy_bits | dummy_next | dummy_previous));
}

}  // namespace

int BindTrianglePolygons(ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                         std::span<const int32_t> reverse, SlotArray<int32_t>* vertex_triangles,
                         SlotArray<int32_t>* polygons, bool* listed, int64_t* interior_edges) {
  *listed = false;
  return internal::GuardAllocation([&] {
    const CConnectivityVertex* vertices = graph.vertices.data();
    const int32_t* neighbours = graph.neighbours.data();
    int32_t* corners = graph.corners.data();
    // At most one triangle per slot: room for all, set as they come. On the way, whether
    // the graph is laid out as the connectivity decoder leaves it: the coded vertices are
    // the first records, in record order, and the others are dummies. Then "coded after
    // v" and "dummy" are comparisons of record numbers, and the walk reads no neighbour's
    // record to tell them.
    const int32_t walked = static_cast<int32_t>(coded_order.size());
    int64_t real_slots = 0;
    bool in_order = true;
    for (int32_t k = 0; k < walked; ++k) {
      const int32_t v = coded_order[k];
      real_slots += vertices[v].degree;
      in_order &= v == k && vertices[v].coded_index == k && vertices[v].kind != kVertexDummy;
    }
    for (int32_t x = walked; x < graph.size() && in_order; ++x) {
      in_order = vertices[x].kind == kVertexDummy && vertices[x].coded_index < 0;
    }
    vertex_triangles->resize(static_cast<size_t>(3 * real_slots));
    polygons->resize(static_cast<size_t>(4 * real_slots));
    int32_t* ids = vertex_triangles->data();
    int32_t* out = polygons->data();
    bool listing = true;
    int32_t n = 0;
    int64_t interior = 0;
    // The walk, made twice: counting the interior edges cost a walk without them.
    const auto walk = [&](auto count_tag, auto order_tag) {
      constexpr bool kCount = decltype(count_tag)::value;
      constexpr bool kInOrder = decltype(order_tag)::value;
      for (int32_t v : coded_order) {
        const int32_t own = vertices[v].coded_index;
        const int32_t base = vertices[v].first_slot;
        const int32_t degree = vertices[v].degree;
        const int32_t* slots = neighbours + base;
        // Whether record x lies in [own + from, walked), by one unsigned comparison.
        const auto coded_from = [own, walked](int32_t x, int32_t from) {
          return static_cast<uint32_t>(x - own - from) < static_cast<uint32_t>(walked - own - from);
        };
        // A dummy keeps no coded index: later means a real vertex coded after v.
        const auto later = [&](int32_t x) {
          if constexpr (kInOrder) return coded_from(x, 1);
          return vertices[x].coded_index > own;
        };
        const auto is_dummy = [&](int32_t x) {
          if constexpr (kInOrder) return x >= walked;
          return vertices[x].kind == kVertexDummy;
        };
        // Neighbour j is later and j - 1 is not: no triangle before slot j, whose walk ends
        // at p's next neighbour when that is a dummy or coded before v, as it is on a sound
        // graph; else it must be traced.
        const auto check_walk = [&](int32_t j) __attribute__((always_inline)) {
          const int32_t p = slots[j];
          const int32_t v_at_p = reverse[base + j];
          const int32_t next = v_at_p + 1 == vertices[p].degree ? 0 : v_at_p + 1;
          const int32_t m = neighbours[vertices[p].first_slot + next];
          if constexpr (kInOrder) {
            if (coded_from(m, 0)) listing = false;
          } else if (vertices[m].kind != kVertexDummy && vertices[m].coded_index >= own) {
            listing = false;
          }
        };
        // The triangle of the last slot is listed first, the others in slot order.
        int32_t* first_polygon = out;
        if (later(slots[degree - 1]) && later(slots[0])) out += 4;
        // Neighbours j and j + 1 are later: the triangle of slot j is emitted here.
        const auto emit = [&](int32_t j) __attribute__((always_inline)) {
          const int32_t p = slots[j];
          const int32_t q = slots[j + 1 == degree ? 0 : j + 1];
          // The emission test of ForEachEmittedTriangle; a later vertex is never a dummy on
          // a decoded graph, and the list would differ from the trace if one were.
          if (!kInOrder && (is_dummy(p) || is_dummy(q))) {
            listing = false;
            return kQcOk;
          }
          int32_t at_p = 0, at_q = 0;
          RETURN_IF_ERROR(
              LocateTriangle(vertices, neighbours, reverse, v, j, p, q, n, &at_p, &at_q));
          // With every neighbour held at one slot, a slot's triangle is bound from one
          // vertex only, once: the ids listed here are final.
          corners[base + j] = 3 * n;
          corners[at_p] = 3 * n + 1;
          corners[at_q] = 3 * n + 2;
          ids[0] = vertices[v].vertex_id;
          ids[1] = vertices[p].vertex_id;
          ids[2] = vertices[q].vertex_id;
          ids += 3;
          int32_t* polygon = j + 1 == degree ? first_polygon : out;
          polygon[0] = 3 * n;
          polygon[1] = 3 * n + 1;
          polygon[2] = 3 * n + 2;
          polygon[3] = -1;
          if (j + 1 != degree) out += 4;
          ++n;
          return kQcOk;
        };
        if (degree <= 64) {
          // The later neighbours as bits, so that only the slots with work are visited.
          uint64_t later_bits = 0;
          const int top = degree - 1;
          const uint64_t all = ~uint64_t{0} >> (63 - top);
          if constexpr (kInOrder) {
            later_bits =
                SlotsInRange(slots, degree, own + 1, static_cast<uint32_t>(walked - own - 1));
            if constexpr (kCount) {
              const uint64_t dummy_bits =
                  SlotsInRange(slots, degree, walked, static_cast<uint32_t>(graph.size() - walked));
              interior += InteriorEdges(later_bits, dummy_bits, top, all);
            }
          } else if constexpr (!kCount) {
            for (int32_t j = 0; j < degree; ++j) later_bits |= uint64_t{later(slots[j])} << j;
          } else {
            // The later and the dummy neighbours in one pass.
            uint64_t dummy_bits = 0;
            for (int32_t j = 0; j < degree; ++j) {
              later_bits |= uint64_t{later(slots[j])} << j;
              dummy_bits |= uint64_t{is_dummy(slots[j])} << j;
            }
            interior += InteriorEdges(later_bits, dummy_bits, top, all);
          }
          const uint64_t next_bits = (later_bits >> 1) | ((later_bits & 1) << top);
          const uint64_t previous_bits = ((later_bits << 1) | (later_bits >> top)) & all;
          for (uint64_t open = later_bits & ~previous_bits; open != 0 && listing;
               open &= open - 1) {
            check_walk(std::countr_zero(open));
          }
          for (uint64_t emitted = later_bits & next_bits; emitted != 0; emitted &= emitted - 1) {
            RETURN_IF_ERROR(emit(std::countr_zero(emitted)));
          }
          continue;
        }
        // A vertex of higher degree, seldom met, is bound slot by slot; its polygons are
        // left to the trace.
        listing = false;
        if constexpr (kCount) {
          const int32_t only = v;
          ForEachInteriorEdge(graph, std::span<const int32_t>(&only, 1),
                              [&](int32_t, int32_t, int32_t) { ++interior; });
        }
        bool next_later = later(slots[0]);
        for (int32_t j = 0; j < degree; ++j) {
          const bool p_later = next_later;
          next_later = later(slots[j + 1 == degree ? 0 : j + 1]);
          if (p_later && next_later) RETURN_IF_ERROR(emit(j));
        }
      }
      return kQcOk;
    };
    const auto walk_in_order = [&](auto count_tag) {
      return in_order ? walk(count_tag, std::true_type{}) : walk(count_tag, std::false_type{});
    };
    RETURN_IF_ERROR(interior_edges != nullptr ? walk_in_order(std::true_type{})
                                              : walk_in_order(std::false_type{}));
    vertex_triangles->resize(3 * static_cast<size_t>(n));
    polygons->resize(static_cast<size_t>(out - polygons->data()));
    *listed = listing;
    if (interior_edges != nullptr) *interior_edges = interior;
    return kQcOk;
  });
}

namespace {

int DecodeBody(std::span<const uint8_t> stream, std::vector<DecodedTopology>* meshes,
               std::vector<TopologyCodingResult>* results, MeshCodecStages* stages,
               bool count_interior_edges, const GraphCharge& charge) {
  meshes->clear();
  results->clear();
  std::vector<CTopologyRecord> records;
  RETURN_IF_ERROR(ReadTopologyStream(stream, &records, /*unpack=*/true, charge));
  meshes->resize(records.size());
  results->resize(records.size());
  for (size_t s = 0; s < records.size(); ++s) {
    CTopologyRecord& record = records[s];
    TopologyCodingResult& result = (*results)[s];
    DecodedTopology& mesh = (*meshes)[s];
    const std::vector<CTopologyCommand>& commands = record.unpacked;
    ReportMeshCodecStage(stages, "topology1 (unpack)");

    bool linked_once = false;
    RETURN_IF_ERROR(DecodeConnectivity(commands, record.visit_target, &result.graph,
                                       &result.coded_order, &result.reverse_slots,
                                       &result.single_edges, &linked_once));
    RETURN_IF_ERROR(
        ApplyDuplicateVertices(record.duplicate_pairs, result.graph, result.coded_order));
    ReportMeshCodecStage(stages, "topology2 (decode)");

    // The slots' neighbours are final from here on: the stages below share the reverse-slot
    // table. The triangles' vertex ids and their corner ids come from one walk, which on
    // a face set of triangles with exact reverse slots also lists the polygons.
    const std::span<const int32_t> reverse = result.reverse_slots;
    const bool all_triangles =
        std::all_of(record.triangle_edge_counts.begin(), record.triangle_edge_counts.end(),
                    [](uint8_t c) { return c == 3; });
    bool listed = false;
    if (all_triangles && linked_once) {
      RETURN_IF_ERROR(BindTrianglePolygons(
          result.graph, result.coded_order, reverse, &mesh.vertex_triangles, &mesh.polygon_corners,
          &listed, count_interior_edges ? &result.interior_edges : nullptr));
    } else {
      mesh.vertex_triangles.clear();
      mesh.vertex_triangles.reserve(result.graph.neighbours.size());
      RETURN_IF_ERROR(BindBody(result.graph, result.coded_order, reverse, &mesh.vertex_triangles));
    }
    int32_t vertex_count = 0;
    for (int32_t v : result.coded_order) {
      if (result.graph.vertices[v].duplicate_of < 0) ++vertex_count;
    }
    mesh.vertex_count = vertex_count;
    ReportMeshCodecStage(stages, "topology3 (build topology)");
    ReportMeshCodecStage(stages, "topology4 (fillin propBinding)");

    RETURN_IF(record.triangle_edge_counts.size() != static_cast<size_t>(mesh.triangle_count()),
              kQcErr);
    if (listed) {
      // The connectivity decoder left the edge flags of a face set of triangles.
      ReportMeshCodecStage(stages, "topology5 (quads/polys)");
      ReportMeshCodecStage(stages, "topology6 (facetBinding)");
      continue;
    }
    bool flags_all_triangles = false;
    RETURN_IF_ERROR(DecodeEdgeFlags(record.triangle_edge_counts, record.explicit_edge_flags,
                                    result.graph, result.coded_order, reverse,
                                    &flags_all_triangles));
    ReportMeshCodecStage(stages, "topology5 (quads/polys)");

    // Triangles alone on a graph whose reverse slots are exact: the triangles bound above
    // are the polygons, taken without tracing each one.
    RETURN_IF_ERROR(flags_all_triangles && linked_once
                        ? RebuildTrianglePolygons(result.graph, result.coded_order,
                                                  mesh.triangle_count(), reverse,
                                                  &mesh.polygon_corners)
                        : RebuildPolygons(result.graph, result.coded_order, mesh.triangle_count(),
                                          reverse, &mesh.polygon_corners));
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
                   std::vector<TopologyCodingResult>* results, MeshCodecStages* stages,
                   bool count_interior_edges, const GraphCharge& charge) {
  return internal::GuardAllocation(
      [&] { return DecodeBody(stream, meshes, results, stages, count_interior_edges, charge); });
}

}  // namespace plenar::qc
