#include <algorithm>
#include <map>
#include <span>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/attribute_predictor.h"
#include "player/codecs/mesh/connectivity_decoder.h"
#include "player/codecs/mesh/connectivity_encoder.h"
#include "player/codecs/mesh/edge_flags.h"
#include "player/codecs/mesh/face_set_conversion.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/polygon_rebuild.h"
#include "player/codecs/mesh/slot_finder.h"
#include "player/codecs/mesh/topology_decoder.h"
#include "player/codecs/mesh/topology_stream_reader.h"
#include "player/codecs/mesh/topology_stream_writer.h"
#include "player/codecs/mesh/wedge.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc {
namespace {

struct Coded {
  ConnectivityGraph graph;
  std::vector<int32_t> coded_order;
  std::vector<CTopologyCommand> commands;
};

Coded EncodeShape(const char* name, std::span<const ComponentStart> starts = {},
                  std::vector<CodedComponent>* components = nullptr) {
  tools::MeshFile file;
  EXPECT_TRUE(tools::MakeShape(name, &file));
  FaceSetMesh mesh;
  EXPECT_EQ(ConvertFaceSetToMesh(tools::ToFaceSet(file), &mesh), kQcOk);
  CVertexStarTable table;
  EXPECT_EQ(SplitNonManifoldVertices(mesh.vertex_triangles, mesh.polygon_numbers, &table), kQcOk);
  Coded coded;
  int32_t target = 0;
  EXPECT_EQ(BuildConnectivityGraph(table, mesh.edge_flags, &coded.graph, &target), kQcOk);
  EXPECT_EQ(EncodeConnectivity(coded.graph, target, &coded.commands, &coded.coded_order, starts,
                               components),
            kQcOk);
  return coded;
}

int64_t VertexCount(const std::vector<CTopologyCommand>& commands) {
  int64_t vertices = 0;
  for (const CTopologyCommand& c : commands) {
    vertices += c.type == CommandType::kAdd || c.type == CommandType::kAddDummy;
  }
  return vertices;
}

std::map<CommandType, int> Histogram(const std::vector<CTopologyCommand>& commands) {
  std::map<CommandType, int> counts;
  for (const CTopologyCommand& c : commands) ++counts[c.type];
  return counts;
}

// The decoded graph equals the encoder's: record k of the decoder is the k-th coded real
// vertex, and the dummies are matched through the neighbour slots of the real vertices.
void ExpectSameGraph(const Coded& coded, const ConnectivityGraph& decoded) {
  std::vector<int32_t> to_decoded(coded.graph.vertices.size(), -1);
  for (size_t k = 0; k < coded.coded_order.size(); ++k) {
    to_decoded[coded.coded_order[k]] = static_cast<int32_t>(k);
  }
  for (size_t k = 0; k < coded.coded_order.size(); ++k) {
    const int32_t v = coded.coded_order[k];
    ASSERT_EQ(decoded.vertices[k].degree, coded.graph.vertices[v].degree);
    for (int32_t j = 0; j < decoded.vertices[k].degree; ++j) {
      const int32_t n = coded.graph.Neighbour(v, j);
      const int32_t d = decoded.Neighbour(static_cast<int32_t>(k), j);
      if (coded.graph.IsDummy(n)) {
        ASSERT_TRUE(decoded.IsDummy(d));
        if (to_decoded[n] < 0) to_decoded[n] = d;
      }
      ASSERT_EQ(to_decoded[n], d) << "vertex " << k << " slot " << j;
    }
  }
}

// The commands decode to the graph the encoder walked.
void ExpectDecodesToTheCodedGraph(const Coded& coded) {
  ConnectivityGraph decoded;
  std::vector<int32_t> order;
  ASSERT_EQ(DecodeConnectivity(coded.commands, VertexCount(coded.commands), &decoded, &order),
            kQcOk);
  ASSERT_EQ(order.size(), coded.coded_order.size());
  ExpectSameGraph(coded, decoded);
}

TEST(ConnectivityCoderTest, RoundTripsShapes) {
  for (const std::string& name : tools::ShapeNames()) {
    SCOPED_TRACE(name);
    ExpectDecodesToTheCodedGraph(EncodeShape(name.c_str()));
  }
}

// The decoder follows whatever vertex and first triangle a component starts with: every
// shape, each component started at a vertex of its own and turned, decodes to the graph
// the encoder walked, and the commands differ from those of the record-order starts.
TEST(ConnectivityCoderTest, RoundTripsFromOtherStarts) {
  bool any_differs = false;
  for (const std::string& name : tools::ShapeNames()) {
    SCOPED_TRACE(name);
    std::vector<CodedComponent> components;
    const Coded plain = EncodeShape(name.c_str(), {}, &components);
    // The last real vertex of degree > 1 coded in each component, turned by one slot.
    std::vector<ComponentStart> starts;
    for (size_t c = 0; c < components.size(); ++c) {
      const int64_t end = c + 1 < components.size()
                              ? components[c + 1].first_coded
                              : static_cast<int64_t>(plain.coded_order.size());
      ComponentStart start;
      for (int64_t k = components[c].first_coded; k < end; ++k) {
        const int32_t v = plain.coded_order[static_cast<size_t>(k)];
        if (plain.graph.vertices[v].degree > 1) start = {v, 1};
      }
      starts.push_back(start);
    }
    std::vector<CodedComponent> moved_components;
    const Coded moved = EncodeShape(name.c_str(), starts, &moved_components);
    ASSERT_EQ(moved_components.size(), components.size());
    for (size_t c = 0; c < components.size(); ++c) {
      EXPECT_EQ(moved_components[c].scan_vertex, components[c].scan_vertex);
    }
    ExpectDecodesToTheCodedGraph(moved);
    any_differs |= moved.coded_order != plain.coded_order;
  }
  EXPECT_TRUE(any_differs);
}

// Every slot's reverse slot is the first slot of its neighbour that holds the slot's own
// vertex, as FindSlot finds it, or -1.
void ExpectReverseSlotsFound(const ConnectivityGraph& graph) {
  const SlotArray<int32_t> reverse = graph.ReverseSlots();
  ASSERT_EQ(reverse.size(), graph.neighbours.size());
  for (int32_t v = 0; v < graph.size(); ++v) {
    for (int32_t j = 0; j < graph.vertices[v].degree; ++j) {
      const int32_t w = graph.Neighbour(v, j);
      const int32_t expected = w >= 0 && w < graph.size() ? graph.FindSlot(w, v) : -1;
      ASSERT_EQ(reverse[graph.vertices[v].first_slot + j], expected) << v << " slot " << j;
    }
  }
}

TEST(ConnectivityCoderTest, ReverseSlotsAreTheFirstSlotsHoldingTheVertex) {
  for (const std::string& name : tools::ShapeNames()) {
    SCOPED_TRACE(name);
    ExpectReverseSlotsFound(EncodeShape(name.c_str()).graph);
  }
  // A hub of high degree that holds some vertices twice and some not at all, beside
  // slots not yet linked or naming no record.
  ConnectivityGraph graph;
  constexpr int32_t kRim = 40;
  graph.vertices.resize(kRim + 1);
  graph.AllocateSlots(0, kRim + 6, kEdgeUndetermined);
  for (int32_t k = 0; k < kRim + 6; ++k) {
    graph.neighbours[k] = k < kRim ? 1 + (k * 7) % kRim : (k % 3 == 0 ? -1 : 1 + k % 5);
  }
  graph.neighbours[5] = kRim + 9;
  for (int32_t v = 1; v <= kRim; ++v) {
    graph.AllocateSlots(v, 3, kEdgeUndetermined);
    const std::span<int32_t> slots = graph.Neighbours(v);
    slots[0] = 1 + v % kRim;
    slots[1] = v % 4 == 0 ? 1 + (v + 1) % kRim : 0;
    slots[2] = v % 6 == 0 ? 0 : -1;
  }
  ExpectReverseSlotsFound(graph);

  // Vertices of low degree that hold each other more than once, in either order, or hold
  // a vertex that does not hold them back: an answer found from one end of an edge must
  // not stand for a later slot of the other end.
  ConnectivityGraph small;
  const std::vector<std::vector<int32_t>> rings = {
      {1, 2, 1, 3}, {2, 0, 0, 0}, {0, 1, 3, 1}, {2, 2, 0}, {0, 3}};
  small.vertices.resize(rings.size());
  for (size_t v = 0; v < rings.size(); ++v) {
    small.AllocateSlots(static_cast<int32_t>(v), static_cast<int32_t>(rings[v].size()),
                        kEdgeUndetermined);
    std::ranges::copy(rings[v], small.Neighbours(static_cast<int32_t>(v)).begin());
  }
  ExpectReverseSlotsFound(small);
}

// Where the decoder tells that every slot was linked once, the polygons of triangles
// alone taken from the bound triangles are the traced ones, and fail alike; so are those
// listed while binding, unless the walk declines them (counted in declined). The interior
// edges the binding walk counts are CountInteriorEdges'.
void ExpectTrianglePolygonsAsTraced(ConnectivityGraph graph, std::span<const int32_t> order,
                                    std::span<const int32_t> reverse, int* compared,
                                    int* declined = nullptr) {
  ConnectivityGraph listing_graph = graph;
  SlotArray<int32_t> listed_triangles;
  SlotArray<int32_t> listed;
  bool all_listed = false;
  int64_t interior_edges = -1;
  const int bound = BindTriangleCorners(graph, order);
  ASSERT_EQ(BindTrianglePolygons(listing_graph, order, reverse, &listed_triangles, &listed,
                                 &all_listed, &interior_edges),
            bound);
  if (bound != kQcOk) return;
  ASSERT_EQ(interior_edges, CountInteriorEdges(graph, order));
  std::vector<int32_t> triangles;
  ASSERT_EQ(BuildDecodedTriangles(graph, order, &triangles), kQcOk);
  ASSERT_TRUE(std::ranges::equal(listed_triangles, triangles));
  ASSERT_EQ(listing_graph.corners, graph.corners);
  const int64_t count = static_cast<int64_t>(triangles.size() / 3);
  const std::vector<uint8_t> all_three(static_cast<size_t>(count), 3);
  bool all_triangles = false;
  ASSERT_EQ(DecodeEdgeFlags(all_three, {}, graph, order, reverse, &all_triangles), kQcOk);
  ASSERT_TRUE(all_triangles);
  SlotArray<int32_t> traced;
  SlotArray<int32_t> taken;
  const int result = RebuildPolygons(graph, order, count, reverse, &traced);
  ASSERT_EQ(RebuildTrianglePolygons(graph, order, count, reverse, &taken), result);
  if (result == kQcOk) {
    ASSERT_EQ(taken, traced);
  }
  if (all_listed) {
    ASSERT_EQ(result, kQcOk);
    ASSERT_EQ(listed, traced);
  } else if (declined != nullptr) {
    ++*declined;
  }
  ++*compared;
}

// On a decoded graph, walked in record order, the position plans taken by record number
// are those taken by rank, for a count of values that leaves some vertices without one.
void ExpectPlansInOrderAgree(const ConnectivityGraph& graph, std::span<const int32_t> order,
                             const CSlotFinder& slots) {
  std::vector<int32_t> rank(graph.vertices.size(), INT32_MAX);
  for (size_t k = 0; k < order.size(); ++k) {
    ASSERT_EQ(order[k], static_cast<int32_t>(k));
    ASSERT_NE(graph.vertices[order[k]].kind, kVertexDummy);
    rank[order[k]] = static_cast<int32_t>(k);
  }
  const PredictionGraph predictors{graph, slots};
  for (const uint32_t count :
       {static_cast<uint32_t>(order.size()), static_cast<uint32_t>(order.size() / 2)}) {
    for (int32_t v : order) {
      const size_t room = 3 * static_cast<size_t>(graph.vertices[v].degree);
      std::vector<int32_t> by_rank(room, -7), by_record(room, -7);
      uint8_t form_by_rank = 9, form_by_record = 9;
      ASSERT_EQ(
          PlanPositionAtVertex(predictors, v, rank, count, by_rank.data(), &form_by_rank),
          PlanPositionAtVertexInOrder(predictors, v, count, by_record.data(), &form_by_record))
          << v;
      ASSERT_EQ(form_by_rank, form_by_record) << v;
      ASSERT_EQ(by_rank, by_record) << v;
    }
  }
}

// What the decoder notes while linking agrees with the searches: its reverse slots are
// ReverseSlots', it reports single edges exactly when no vertex holds a neighbour twice,
// a slot finder given both answers Back and Across as Find does, and the position plans
// taken in record order are those taken by rank.
void ExpectNotedSlotsFound(const std::vector<CTopologyCommand>& commands, int* compared) {
  ConnectivityGraph graph;
  std::vector<int32_t> order;
  SlotArray<int32_t> reverse;
  bool single_edges = false;
  bool linked_once = false;
  if (DecodeConnectivity(commands, VertexCount(commands), &graph, &order, &reverse, &single_edges,
                         &linked_once) != kQcOk) {
    return;
  }
  ASSERT_EQ(reverse, graph.ReverseSlots());
  if (linked_once) ExpectTrianglePolygonsAsTraced(graph, order, reverse, compared);
  bool repeated = false;
  for (int32_t v = 0; v < graph.size(); ++v) {
    std::vector<int32_t> slots(graph.Neighbours(v).begin(), graph.Neighbours(v).end());
    std::ranges::sort(slots);
    repeated |= std::ranges::adjacent_find(slots) != slots.end();
  }
  ASSERT_EQ(single_edges, !repeated);
  CSlotFinder plain;
  CSlotFinder noted;
  ASSERT_EQ(plain.Build(graph), kQcOk);
  ASSERT_EQ(noted.Build(graph, reverse, single_edges), kQcOk);
  ExpectPlansInOrderAgree(graph, order, noted);
  for (int32_t v = 0; v < graph.size(); ++v) {
    for (int32_t j = 0; j < graph.vertices[v].degree; ++j) {
      const int32_t w = graph.Neighbour(v, j);
      ASSERT_EQ(noted.Back(v, j), plain.Find(w, v)) << v << " slot " << j;
      ASSERT_EQ(noted.Across(v, j), plain.Find(graph.Neighbour(v, j + 1), w)) << v << " " << j;
      ASSERT_EQ(plain.Across(v, j), noted.Across(v, j));
    }
  }
}

TEST(ConnectivityCoderTest, NotedReverseSlotsMatchTheSearch) {
  int compared = 0;
  for (const std::string& name : tools::ShapeNames()) {
    SCOPED_TRACE(name);
    const Coded coded = EncodeShape(name.c_str());
    ExpectNotedSlotsFound(coded.commands, &compared);
    // Damaged lists that still decode may link a slot twice or hold a neighbour twice,
    // where the notes must give way to the search.
    for (size_t k = 0; k < coded.commands.size(); ++k) {
      for (int32_t change : {-1, 1, 2}) {
        std::vector<CTopologyCommand> damaged = coded.commands;
        CTopologyCommand& c = damaged[k];
        if (c.type == CommandType::kSplit) {
          c.split_offset = std::max(0, c.split_offset + change);
        } else if (c.type == CommandType::kMerge) {
          c.merge_offset = std::max(0, c.merge_offset + change);
        } else {
          c.valence = std::max(2, c.valence + change);
        }
        ExpectNotedSlotsFound(damaged, &compared);
      }
      // Valences moved between two vertices keep their sum: such lists decode more often
      // into graphs whose slots are each linked once, yet not as coded.
      for (size_t other = k + 1; other < std::min(k + 4, coded.commands.size()); ++other) {
        std::vector<CTopologyCommand> damaged = coded.commands;
        std::swap(damaged[k].valence, damaged[other].valence);
        ExpectNotedSlotsFound(damaged, &compared);
      }
    }
  }
  // Small random lists: a few decode into graphs that hold a neighbour twice.
  uint32_t state = 12345;
  const auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int32_t>((state >> 8) % n);
  };
  for (int list = 0; list < 3000; ++list) {
    std::vector<CTopologyCommand> commands;
    const int32_t count = 4 + next(8);
    for (int32_t k = 0; k < count; ++k) {
      CTopologyCommand c;
      const int32_t kind = k < 3 ? 0 : next(6);
      c.type = kind < 3 ? CommandType::kAdd
                        : (kind == 3 ? CommandType::kAddDummy
                                     : (kind == 4 ? CommandType::kSplit : CommandType::kMerge));
      c.valence = 2 + next(5);
      c.split_offset = next(4);
      c.merge_list = 1 + next(2);
      c.merge_offset = next(4);
      commands.push_back(c);
    }
    ExpectNotedSlotsFound(commands, &compared);
  }
  // The damaged and random lists must have reached the comparison of polygons.
  EXPECT_GT(compared, 1000);
}

// Sound graphs with two neighbours of one vertex exchanged: every slot still holds its
// neighbour once and the reverse slots stay exact, but walks leave the shape of a
// triangle or fail, and the polygons taken from bound triangles must follow the trace.
TEST(ConnectivityCoderTest, TrianglePolygonsFollowTheTraceOnReorderedGraphs) {
  int compared = 0;
  int declined = 0;
  for (const char* shape : {"tetrahedron", "cube", "holes", "torus-triangles", "genus2", "fan"}) {
    SCOPED_TRACE(shape);
    const Coded coded = EncodeShape(shape);
    ConnectivityGraph sound;
    std::vector<int32_t> order;
    SlotArray<int32_t> reverse;
    bool single_edges = false;
    ASSERT_EQ(DecodeConnectivity(coded.commands, VertexCount(coded.commands), &sound, &order,
                                 &reverse, &single_edges),
              kQcOk);
    for (int32_t v = 0; v < sound.size(); ++v) {
      const int32_t degree = sound.vertices[v].degree;
      for (int32_t a = 0; a + 1 < degree; ++a) {
        for (int32_t b = a + 1; b < degree; ++b) {
          ConnectivityGraph graph = sound;
          std::swap(graph.Neighbours(v)[a], graph.Neighbours(v)[b]);
          ExpectTrianglePolygonsAsTraced(graph, order, graph.ReverseSlots(), &compared, &declined);
        }
      }
    }
  }
  EXPECT_GT(compared, 100);
  // Some walks leave the shape of a triangle: listing while binding must give them up.
  EXPECT_GT(declined, 0);
}

TEST(ConnectivityCoderTest, CommandsOfKnownShapes) {
  {
    SCOPED_TRACE("a closed tetrahedron: four Adds of valence 3");
    const Coded coded = EncodeShape("tetrahedron");
    ASSERT_EQ(coded.commands.size(), 4u);
    for (const CTopologyCommand& c : coded.commands) {
      EXPECT_EQ(c.type, CommandType::kAdd);
      EXPECT_EQ(c.valence, 3);
    }
  }
  {
    SCOPED_TRACE("one triangle: three Adds and an AddDummy, all of valence 3");
    const Coded coded = EncodeShape("triangle");
    EXPECT_EQ(Histogram(coded.commands),
              (std::map<CommandType, int>{{CommandType::kAdd, 3}, {CommandType::kAddDummy, 1}}));
    for (const CTopologyCommand& c : coded.commands) EXPECT_EQ(c.valence, 3);
  }
  for (const char* name : {"torus", "torus-triangles"}) {
    SCOPED_TRACE(testing::Message() << name << ": a handle needs a Merge");
    EXPECT_GE(Histogram(EncodeShape(name).commands)[CommandType::kMerge], 1);
  }
  EXPECT_EQ(Histogram(EncodeShape("genus2").commands)[CommandType::kMerge], 2);
  {
    SCOPED_TRACE("an isolated vertex is never visited");
    const Coded coded = EncodeShape("isolated-vertex");
    EXPECT_EQ(coded.graph.vertices[0].degree, 0);
    EXPECT_EQ(coded.graph.vertices[0].coded_index, -1);
    EXPECT_EQ(coded.coded_order.size(), 4u);
  }
  {
    SCOPED_TRACE("two components: the second starts at its first vertex in record order");
    const Coded coded = EncodeShape("two-components");
    EXPECT_EQ(coded.coded_order[4], 4);
  }
}

TEST(ConnectivityCoderTest, DuplicateVerticesShareTheirFirstCopysNumber) {
  Coded coded = EncodeShape("bowtie");
  std::vector<int32_t> pairs;
  ASSERT_EQ(ListDuplicateVertices(coded.graph, coded.coded_order, &pairs), kQcOk);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_LT(pairs[1], pairs[0]);
  ConnectivityGraph decoded;
  std::vector<int32_t> order;
  ASSERT_EQ(DecodeConnectivity(coded.commands, VertexCount(coded.commands), &decoded, &order),
            kQcOk);
  ASSERT_EQ(ApplyDuplicateVertices(pairs, decoded, order), kQcOk);
  std::vector<int32_t> ids;
  for (int32_t v : order) ids.push_back(decoded.vertices[v].vertex_id);
  std::vector<int32_t> expected = {0, 1, 2, 3, 4, 5};
  expected[pairs[0]] = ids[pairs[1]];
  for (size_t k = pairs[0] + 1; k < expected.size(); ++k) --expected[k];
  EXPECT_EQ(ids, expected);

  const std::vector<int32_t> kBadPairs[] = {{1}, {2, 2}, {2, 3}, {6, 0}, {-1, 0}};
  for (const std::vector<int32_t>& bad : kBadPairs) {
    EXPECT_EQ(ApplyDuplicateVertices(bad, decoded, order), kQcErr);
  }
}

TEST(ConnectivityCoderTest, RejectsCorruptCommandLists) {
  const Coded tetrahedron = EncodeShape("tetrahedron");
  const Coded torus = EncodeShape("torus");
  auto add = [](int valence) {
    CTopologyCommand c;
    c.valence = valence;
    return c;
  };
  auto with = [](std::vector<CTopologyCommand> list, CTopologyCommand c, size_t at) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), c);
    return list;
  };
  CTopologyCommand split;
  split.type = CommandType::kSplit;
  CTopologyCommand merge_current;
  merge_current.type = CommandType::kMerge;
  std::vector<CTopologyCommand> far_split = torus.commands;
  for (CTopologyCommand& c : far_split) {
    if (c.type == CommandType::kSplit) c.split_offset = 1000;
  }
  std::vector<CTopologyCommand> far_merge = torus.commands;
  for (CTopologyCommand& c : far_merge) {
    if (c.type == CommandType::kMerge) c.merge_list = 5;
  }
  struct Case {
    const char* name;
    std::vector<CTopologyCommand> commands;
    int64_t vertices;
  };
  const Case kCases[] = {
      {"no commands for three vertices", {}, 3},
      {"a count that differs from the Adds", tetrahedron.commands, 5},
      {"a split among the first three", with(tetrahedron.commands, split, 1), 4},
      {"a command left over", with(tetrahedron.commands, split, 4), 4},
      {"commands end inside a component", {add(3), add(3), add(3)}, 3},
      {"valence 1", {add(1), add(3), add(3), add(3)}, 4},
      {"a merge with the current list", with(tetrahedron.commands, merge_current, 3), 4},
      {"a split offset past the list", far_split, 48},
      {"a merge with a list that is not there", far_merge, 48},
      {"a huge valence", {add(1 << 30), add(3), add(3)}, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConnectivityGraph decoded;
    std::vector<int32_t> order;
    EXPECT_EQ(DecodeConnectivity(c.commands, c.vertices, &decoded, &order), kQcErr);
  }
}

TEST(TopologyStreamTest, PacksLongRunsOfAdds) {
  std::vector<CTopologyRecord> records(2);
  records[0].commands = {{CommandType::kAdd, 8, 6, 0, 0, 0},
                         {CommandType::kAdd, 4, 5, 0, 0, 0},
                         {CommandType::kAddDummy, 1, 7, 0, 0, 0},
                         {CommandType::kSplit, 1, 0, 12, 0, 0},
                         {CommandType::kMerge, 1, 0, 0, 2, 9}};
  records[0].triangle_edge_counts = {3, 2, 1, 3};
  records[0].explicit_edge_flags = {1, 0};
  records[1].commands = {{CommandType::kAdd, 3, 4, 0, 0, 0}};
  records[1].duplicate_pairs = {5, 2, 9, 1};
  std::unique_ptr<CMeshByteBuffer> stream;
  TopologyStreamStats stats;
  ASSERT_EQ(WriteTopologyStream(records, &stream, &stats), kQcOk);
  std::vector<CTopologyRecord> read;
  ASSERT_EQ(ReadTopologyStream(stream->bytes(), &read), kQcOk);
  ASSERT_EQ(read.size(), 2u);
  // Eight equal Adds stay one entry with run 8; four become four entries of run 1.
  const std::vector<CPackedCommand>& c = read[0].commands;
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0].run_count, 8);
  EXPECT_EQ(c[0].valence, 6);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(c[i].run_count, 1);
    EXPECT_EQ(c[i].valence, 5);
  }
  EXPECT_EQ(c[5].type, CommandType::kAddDummy);
  EXPECT_EQ(c[5].valence, 7);
  EXPECT_EQ(c[6].split_offset, 12);
  EXPECT_EQ(c[7].merge_list, 2);
  EXPECT_EQ(c[7].merge_offset, 9);
  EXPECT_EQ(read[0].visit_target, 8 + 4 + 1);
  EXPECT_EQ(read[0].triangle_edge_counts, records[0].triangle_edge_counts);
  EXPECT_EQ(read[0].explicit_edge_flags, records[0].explicit_edge_flags);
  EXPECT_TRUE(read[0].duplicate_pairs.empty());
  EXPECT_EQ(read[1].duplicate_pairs, records[1].duplicate_pairs);
  EXPECT_EQ(read[1].commands[0].run_count, 1);
  EXPECT_EQ(read[1].commands.size(), 3u);
  // The run of 8 is the only command field besides the split and merge ones: WRUN = 4,
  // WSPLIT = 4, WMI = 2, WMO = 4.
  EXPECT_EQ(stats.field_bits, 4u + 4u + 2u + 4u);
}

// Any packing of the Add runs reads back as the same commands; the fewest-bits packing
// is never longer than packing from five on. Runs of every length around the
// thresholds, one far longer than the rest, and runs of the same valence apart.
TEST(TopologyStreamTest, FewestBitsPackingReadsBackTheSameCommands) {
  CTopologyRecord record;
  for (int32_t run : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 31, 32, 33, 1000, 3, 9, 2}) {
    const int32_t valence = run % 3 == 0 ? 5 : 6;
    record.commands.push_back({CommandType::kAdd, run, valence, 0, 0, 0});
    record.commands.push_back({CommandType::kAdd, 1, valence + 1, 0, 0, 0});
  }
  record.commands.push_back({CommandType::kAddDummy, 1, 9, 0, 0, 0});
  record.commands.push_back({CommandType::kSplit, 1, 0, 3, 0, 0});
  const std::vector<CTopologyRecord> records = {record, record};
  std::vector<CTopologyCommand> expected;
  ASSERT_EQ(UnpackCommands(record.commands, &expected), kQcOk);
  TopologyStreamStats rule;
  TopologyStreamStats fewest;
  std::unique_ptr<CMeshByteBuffer> stream;
  ASSERT_EQ(WriteTopologyStream(records, &stream, &rule, TopologyPacking::kFiveOrMore), kQcOk);
  ASSERT_EQ(WriteTopologyStream(records, &stream, &fewest, TopologyPacking::kFewestBits), kQcOk);
  std::vector<CTopologyRecord> read;
  ASSERT_EQ(ReadTopologyStream(stream->bytes(), &read), kQcOk);
  ASSERT_EQ(read.size(), 2u);
  for (const CTopologyRecord& r : read) {
    std::vector<CTopologyCommand> commands;
    ASSERT_EQ(UnpackCommands(r.commands, &commands), kQcOk);
    ASSERT_EQ(commands.size(), expected.size());
    for (size_t i = 0; i < commands.size(); ++i) {
      EXPECT_EQ(commands[i].type, expected[i].type) << i;
      EXPECT_EQ(commands[i].valence, expected[i].valence) << i;
      EXPECT_EQ(commands[i].split_offset, expected[i].split_offset) << i;
    }
    EXPECT_EQ(r.visit_target, static_cast<int32_t>(expected.size()) - 1);
  }
  EXPECT_LT(fewest.symbol_bits + fewest.field_bits, rule.symbol_bits + rule.field_bits);
  EXPECT_LE(fewest.total_bytes, rule.total_bytes);
}

}  // namespace
}  // namespace plenar::qc
