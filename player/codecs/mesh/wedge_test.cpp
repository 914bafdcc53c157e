/*
 * Tests how texture-coordinate indices at triangle corners are grouped into wedges, coded as flags
 * and shared ids, and rebuilt. Two tests drive the index coding alone on hand-made wedges; the
 * others encode the topology of a generated shape and work on its graph. CodedShape::Code runs the
 * encoder steps in order, then builds a second set of wedges from the seam flags and decodes into
 * that, so a test can compare both sides corner by corner. Graph, slot finder and coded order must
 * come from the same CodedShape, because seam flags are matched to edges by position.
 */
#include "player/codecs/mesh/wedge.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/face_set_conversion.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/topology_encoder.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc {
namespace {

// Only the index is filled in; the zeros stand for no real place in a graph, so these wedges suit
// the index coding but not the calls that walk slots.
std::vector<CWedge> WedgesWithIndices(const std::vector<int32_t>& indices) {
  std::vector<CWedge> wedges;
  for (int32_t index : indices) wedges.push_back({0, 0, 0, index});
  return wedges;
}

TEST(WedgeIndicesTest, SharedIdsAndFirstUseNumbering) {
  struct Case {
    std::vector<int32_t> indices;
    std::vector<uint8_t> c;
    std::vector<int32_t> shared_ids;
    std::vector<int32_t> decoded;
  };
  // A flag is 1 when the wedge's index occurs more than once, and only those wedges get an id. In
  // 5, 9, 9, 5 the second 9 comes before the second 5, so 9 has id 0 and 5 has id 1. Decoding
  // numbers by first use instead: id 1 is met first and becomes 0, which gives 0, 1, 1, 0.
  const Case kCases[] = {
      {{7, 7, 3}, {1, 1, 0}, {0, 0}, {0, 0, 1}},
      // Ids follow the order in which indices are met for the second time.
      {{5, 9, 9, 5}, {1, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 1, 0}},
      {{1, 2, 3}, {0, 0, 0}, {}, {0, 1, 2}},
      {{4, 4, 4}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& k : kCases) {
    std::vector<CWedge> wedges = WedgesWithIndices(k.indices);
    std::vector<uint8_t> c;
    std::vector<int32_t> ids;
    ASSERT_EQ(EncodeWedgeIndices(wedges, &c, &ids), kQcOk);
    EXPECT_EQ(c, k.c);
    EXPECT_EQ(ids, k.shared_ids);
    ASSERT_EQ(DecodeWedgeIndices(c, ids, wedges), kQcOk);
    std::vector<int32_t> decoded;
    for (const CWedge& w : wedges) decoded.push_back(w.index);
    EXPECT_EQ(decoded, k.decoded);
  }
}

// Three wedges need three flags, and two set flags need two ids. Id 3 is refused for three wedges,
// while 2 is accepted even though ids 0 and 1 never appear: gaps are legal.
TEST(WedgeIndicesTest, DecodeRejectsFlagsThatDoNotFit) {
  std::vector<CWedge> wedges = WedgesWithIndices({-1, -1, -1});
  EXPECT_EQ(DecodeWedgeIndices(std::vector<uint8_t>{1, 1}, std::vector<int32_t>{0, 0}, wedges),
            kQcErr);
  EXPECT_EQ(DecodeWedgeIndices(std::vector<uint8_t>{1, 1, 0}, std::vector<int32_t>{0}, wedges),
            kQcErr);
  EXPECT_EQ(DecodeWedgeIndices(std::vector<uint8_t>{1, 1, 0}, std::vector<int32_t>{0, 3}, wedges),
            kQcErr);
  EXPECT_EQ(DecodeWedgeIndices(std::vector<uint8_t>{1, 1, 0}, std::vector<int32_t>{2, 2}, wedges),
            kQcOk);
}

// The coded graph of a shape, as the encoder leaves it for the attribute coders.
class CodedShape {
 public:
  // Checks here are EXPECT because gtest's ASSERT macros return from the function, which a
  // constructor does not allow. The slot finder is built last, since graph() reads coding_[0],
  // which EncodeTopology fills.
  explicit CodedShape(const std::string& name) {
    tools::MeshFile file;
    EXPECT_TRUE(tools::MakeShape(name, &file));
    EXPECT_EQ(ConvertFaceSetToMesh(tools::ToFaceSet(file), &mesh_), kQcOk);
    const FaceSetTopology topology = mesh_.topology();
    std::unique_ptr<CMeshByteBuffer> stream;
    EXPECT_EQ(EncodeTopology({&topology, 1}, &coding_, &stream), kQcOk);
    EXPECT_EQ(slots_.Build(graph()), kQcOk);
  }

  ConnectivityGraph& graph() { return coding_[0].graph; }
  std::span<const int32_t> order() const { return coding_[0].coded_order; }
  const CSlotFinder& slots() const { return slots_; }
  int64_t triangles() const { return mesh_.triangle_count(); }

  // Seam flags, wedges, indices spread over them, and the decoder's view: every corner's
  // decoded index.
  struct Coding {
    std::vector<uint8_t> a, b;
    std::vector<CWedge> wedges;
    std::vector<int32_t> spread;
    std::vector<uint8_t> c;
    std::vector<int32_t> ids;
    std::vector<int32_t> decoded;
  };
  // Takes two floats per value and one value index per triangle corner. EXPECT is used since a
  // fatal assertion cannot leave a function that returns a value.
  Coding Code(const std::vector<float>& values, const std::vector<int32_t>& corner_indices) {
    Coding k;
    EXPECT_EQ(TexCoordSeamFlags(graph(), slots_, order(), values, corner_indices, &k.a, &k.b),
              kQcOk);
    EXPECT_EQ(BuildWedges(graph(), slots_, order(), k.a, k.b, &k.wedges), kQcOk);
    // Works on a copy, so that the caller can still compare the spread indices with the ones it
    // passed in.
    k.spread = corner_indices;
    EXPECT_EQ(AssignWedgeIndices(graph(), k.spread, k.wedges), kQcOk);
    EXPECT_EQ(SpreadWedgeIndices(graph(), k.spread, k.wedges), kQcOk);
    EXPECT_EQ(EncodeWedgeIndices(k.wedges, &k.c, &k.ids), kQcOk);
    // The decoder's wedges start from the same graph and seam flags but never see the encoder's
    // indices; only c and ids carry those over.
    std::vector<CWedge> decoder;
    EXPECT_EQ(BuildWedges(graph(), slots_, order(), k.a, k.b, &decoder), kQcOk);
    EXPECT_EQ(DecodeWedgeIndices(k.c, k.ids, decoder), kQcOk);
    EXPECT_EQ(BuildCornerIndexTable(graph(), decoder, triangles(), &k.decoded), kQcOk);
    return k;
  }

 private:
  FaceSetMesh mesh_;
  std::vector<TopologyCodingResult> coding_;
  CSlotFinder slots_;
};

// Counts by walking the wedge rather than subtracting its slots, so a range that wraps past the
// last slot needs no special case here.
int32_t SlotCount(const ConnectivityGraph& graph, const CWedge& w) {
  int32_t n = 0;
  ForEachWedgeSlot(graph, w, [&](int32_t) { ++n; });
  return n;
}

TEST(WedgeTest, ClosedSurfaceWithOneValue) {
  for (const char* name : {"torus", "cube", "sphere"}) {
    SCOPED_TRACE(name);
    CodedShape shape(name);
    const std::vector<float> values = {0.5f, 0.25f};
    // With index 0 at all corners no edge can separate two values, so both flag lists must hold no
    // 1.
    const std::vector<int32_t> corners(3 * static_cast<size_t>(shape.triangles()), 0);
    const CodedShape::Coding k = shape.Code(values, corners);
    EXPECT_EQ(std::count(k.a.begin(), k.a.end(), 1) + std::count(k.b.begin(), k.b.end(), 1), 0);
    EXPECT_EQ(k.a.size(), static_cast<size_t>(CountInteriorEdges(shape.graph(), shape.order())));
    // One wedge per vertex around all of it, every one sharing id 0.
    ASSERT_EQ(k.wedges.size(), shape.order().size());
    for (const CWedge& w : k.wedges) {
      EXPECT_EQ(SlotCount(shape.graph(), w), shape.graph().vertices[w.vertex].degree);
    }
    EXPECT_EQ(k.c, std::vector<uint8_t>(k.wedges.size(), 1));
    EXPECT_EQ(k.ids, std::vector<int32_t>(k.wedges.size(), 0));
    EXPECT_EQ(k.decoded, std::vector<int32_t>(corners.size(), 0));
  }
}

// A hole is closed by a dummy vertex that counts as a neighbour. Two slots at a boundary vertex
// touch it, so degree 5 leaves 3 real triangles, and the wedge must start in the slot just after
// the dummy.
TEST(WedgeTest, BoundaryVertexWithoutSeamsHasOneWedgeOverItsTriangles) {
  CodedShape shape("holes");
  const std::vector<int32_t> corners(3 * static_cast<size_t>(shape.triangles()), 0);
  const CodedShape::Coding k = shape.Code({1.0f, 2.0f}, corners);
  ASSERT_EQ(k.wedges.size(), shape.order().size());
  int boundary = 0;
  for (const CWedge& w : k.wedges) {
    const CConnectivityVertex& v = shape.graph().vertices[w.vertex];
    if (v.kind != kVertexBoundary) continue;
    ++boundary;
    EXPECT_EQ(SlotCount(shape.graph(), w), v.degree - 2);  // all but the dummy's two slots
    EXPECT_TRUE(shape.graph().IsDummy(shape.graph().Neighbour(w.vertex, w.first_slot - 1)));
  }
  // Without this the test would pass even if the loop had skipped all the vertices.
  EXPECT_GT(boundary, 0);
}

// One seam cuts the ring of triangles open but does not split it, so the wedge count stays equal
// to the vertex count.
TEST(WedgeTest, InteriorVertexWithOneSeamWrapsAllTheWayRound) {
  CodedShape shape("torus");
  const int32_t v = shape.order()[0];
  std::vector<uint8_t> a(static_cast<size_t>(CountInteriorEdges(shape.graph(), shape.order())), 0);
  std::vector<uint8_t> b = a;
  // The first edge handled at v: a seam at v only (B = A keeps the far end seamless).
  int32_t seam_slot = -1;
  // Counts the interior edges in visiting order, which is also the order of the flags in a and b.
  size_t i = 0;
  ForEachInteriorEdge(shape.graph(), shape.order(), [&](int32_t from, int32_t k, int32_t) {
    if (from == v && seam_slot < 0) {
      seam_slot = k;
      a[i] = b[i] = 1;
    }
    ++i;
  });
  ASSERT_GE(seam_slot, 0);
  std::vector<CWedge> wedges;
  ASSERT_EQ(BuildWedges(shape.graph(), shape.slots(), shape.order(), a, b, &wedges), kQcOk);
  ASSERT_EQ(wedges.size(), shape.order().size());
  const int32_t degree = shape.graph().vertices[v].degree;
  EXPECT_EQ(wedges[0].first_slot, seam_slot);
  // The wedge ends in the slot just before the seam, modulo the degree: with degree 6 and a seam
  // at slot 4, it runs from 4 round to 3.
  EXPECT_EQ(wedges[0].last_slot, (seam_slot + degree - 1) % degree);
  // Flags that do not match the interior edges are refused.
  a.pop_back();
  b.pop_back();
  EXPECT_EQ(BuildWedges(shape.graph(), shape.slots(), shape.order(), a, b, &wedges), kQcErr);
}

// Values that differ between the two halves of each polygon pair: the wedges keep equal
// values together, and the decoder's indices renumber the encoder's one to one.
TEST(WedgeTest, SeamsAndIndicesRoundTrip) {
  for (const char* name : {"torus-triangles", "holes", "sphere", "genus2", "bowtie"}) {
    SCOPED_TRACE(name);
    CodedShape shape(name);
    std::vector<float> values;
    std::vector<int32_t> corners;
    for (int64_t t = 0; t < shape.triangles(); ++t) {
      for (int c = 0; c < 3; ++c) {
        // Index per (triangle parity, corner slot): several indices share a value.
        corners.push_back(static_cast<int32_t>(values.size() / 2));
        // The index goes up with each corner, but the pairs take only four values. Triangle 0
        // gives indices 0, 1, 2 with (0,1), (0,0), (0,0), so indices 1 and 2 differ yet mean the
        // same.
        values.insert(values.end(), {static_cast<float>(t % 2), static_cast<float>(c == 0)});
      }
    }
    const CodedShape::Coding k = shape.Code(values, corners);
    std::map<int32_t, int32_t> to_decoded;
    for (size_t corner = 0; corner < corners.size(); ++corner) {
      const int32_t e = k.spread[corner];
      // Spreading may replace a corner's index by another one, but only by one with the same
      // value. Exact comparison is fine, as the floats are small whole numbers that are never
      // computed with.
      EXPECT_EQ(values[2 * e], values[2 * corners[corner]]);
      EXPECT_EQ(values[2 * e + 1], values[2 * corners[corner] + 1]);
      // emplace keeps the first entry for a key, so a later corner with the same encoder index
      // must agree with the decoded index stored then.
      const auto [it, added] = to_decoded.emplace(e, k.decoded[corner]);
      EXPECT_EQ(it->second, k.decoded[corner]) << "corner " << corner;
    }
    std::map<int32_t, int32_t> back;
    // The reverse map makes it one to one: emplace fails if two encoder indices decoded to the
    // same number.
    for (const auto& [e, d] : to_decoded) EXPECT_TRUE(back.emplace(d, e).second);
  }
}

}  // namespace
}  // namespace plenar::qc
