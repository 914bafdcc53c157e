/*
 * Feeds hand-built links and triangle lists to the manifold stage. MakeLink turns edges into the
 * pair and corner lists that ExtractFan edits in place, and table cases compare the fan taken out
 * with the link left behind. The vertex star tests pass whole triangle lists to
 * SplitNonManifoldVertices and check the rows, their kinds and the boundary loops. In both,
 * malformed input must come back as an error code.
 */
#include "player/codecs/mesh/fan_extraction.h"

#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/vertex_star.h"

namespace plenar::qc {
namespace {

struct Link {
  std::vector<int32_t> pairs;
  std::vector<int32_t> corners;
};

// Link edges (from, to), edge i in triangle i.
Link MakeLink(std::initializer_list<std::pair<int32_t, int32_t>> edges) {
  Link link;
  int32_t t = 0;
  for (auto [from, to] : edges) {
    link.pairs.push_back(from);
    link.pairs.push_back(to);
    // A corner id of 3 * t divides back to t, which ties edge i to group i: the third edge gets
    // corner 6 and so group 2.
    link.corners.push_back(3 * t++);
  }
  return link;
}

TEST(FanExtractionTest, Cases) {
  struct Case {
    const char* name;
    Link link;
    std::vector<int32_t> groups;  // per triangle
    std::vector<int32_t> fan;     // pairs in chain order
    std::vector<int32_t> left;    // pairs left in the link
  };
  const Case kCases[] = {
      {"a closed cycle of one group has no start",
       MakeLink({{1, 2}, {2, 3}, {3, 1}}),
       {0, 0, 0},
       {},
       {1, 2, 2, 3, 3, 1}},
      {"an open chain of one group is taken whole",
       MakeLink({{2, 3}, {1, 2}, {3, 4}}),
       {0, 0, 0},
       {1, 2, 2, 3, 3, 4},
       {}},
      {"a cycle of mixed groups is returned as the fan",
       MakeLink({{1, 2}, {2, 3}, {3, 1}}),
       {0, 1, 2},
       {1, 2, 2, 3, 3, 1},
       {}},
      {"two fans at a bow-tie vertex: the first closes",
       MakeLink({{1, 2}, {5, 6}, {2, 3}, {6, 7}, {3, 1}, {7, 5}}),
       {0, 1, 2, 3, 4, 5},
       {1, 2, 2, 3, 3, 1},
       {5, 6, 6, 7, 7, 5}},
      {"two open chains: the longer one",
       MakeLink({{1, 2}, {5, 6}, {6, 7}, {7, 8}}),
       {0, 1, 1, 1},
       {5, 6, 6, 7, 7, 8},
       {1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // ExtractFan removes edges from the lists it is given, so it gets a copy and the case stays
    // whole for the size check below.
    Link link = c.link;
    std::vector<int32_t> fan_pairs;
    std::vector<int32_t> fan_corners;
    ASSERT_EQ(ExtractFan(&link.pairs, &link.corners, c.groups, &fan_pairs, &fan_corners), kQcOk);
    EXPECT_EQ(fan_pairs, c.fan);
    EXPECT_EQ(link.pairs, c.left);
    // Corners are checked by number, not by value: the six of the bow-tie case must end as three
    // in the fan and three in the link.
    EXPECT_EQ(fan_corners.size() + link.corners.size(), c.link.corners.size());
  }
}

TEST(FanExtractionTest, RejectsACornerWithoutGroup) {
  // The second edge has corner 3 and needs group 1, but the group list below holds one entry.
  Link link = MakeLink({{1, 2}, {2, 3}});
  std::vector<int32_t> fan_pairs, fan_corners;
  EXPECT_EQ(
      ExtractFan(&link.pairs, &link.corners, std::vector<int32_t>{0}, &fan_pairs, &fan_corners),
      kQcErr);
}

TEST(VertexStarTest, SplitsNonManifoldVerticesIntoFans) {
  struct Case {
    const char* name;
    std::vector<int32_t> triangles;
    std::vector<int32_t> polygons;
    size_t rows;
    std::vector<uint8_t> kinds;
  };
  // Kind 1 is expected where the triangles close a ring around the vertex and also for a vertex
  // that no triangle uses, kind 2 where the ring is open.
  const Case kCases[] = {
      {"tetrahedron", {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}, {0, 1, 2, 3}, 4, {1, 1, 1, 1}},
      {"single triangle", {0, 1, 2}, {0}, 3, {2, 2, 2}},
      // Vertex 0 is shared by two triangles that meet nowhere else: two copies.
      {"bow-tie", {0, 2, 1, 0, 4, 3}, {0, 1}, 6, {2, 2, 2, 2, 2, 2}},
      {"unused vertex", {1, 2, 3}, {0}, 4, {1, 2, 2, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CVertexStarTable table;
    ASSERT_EQ(SplitNonManifoldVertices(c.triangles, c.polygons, &table), kQcOk);
    ASSERT_EQ(table.rows.size(), c.rows);
    for (size_t r = 0; r < c.rows; ++r) EXPECT_EQ(table.rows[r].kind, c.kinds[r]) << r;
  }
  CVertexStarTable table;
  ASSERT_EQ(SplitNonManifoldVertices(std::vector<int32_t>{0, 2, 1, 0, 4, 3},
                                     std::vector<int32_t>{0, 1}, &table),
            kQcOk);
  // Five vertices give six rows, and the last row must name vertex 0 as its source. The separated
  // triangles have a border each, hence two loops.
  EXPECT_EQ(table.rows[5].source_id, 0);
  EXPECT_EQ(CountBoundaryLoops(table), 2);
}

TEST(VertexStarTest, RejectsMalformedTriangles) {
  // In turn: a vertex repeated within a triangle, a negative index, and a triangle without an
  // entry in the polygon list.
  CVertexStarTable table;
  EXPECT_EQ(
      SplitNonManifoldVertices(std::vector<int32_t>{0, 0, 1}, std::vector<int32_t>{0}, &table),
      kQcErrInvalidGeometry);
  EXPECT_EQ(
      SplitNonManifoldVertices(std::vector<int32_t>{0, -1, 1}, std::vector<int32_t>{0}, &table),
      kQcErrInvalidGeometry);
  EXPECT_EQ(SplitNonManifoldVertices(std::vector<int32_t>{0, 1, 2}, std::vector<int32_t>{}, &table),
            kQcErrInvalidGeometry);
}

}  // namespace
}  // namespace plenar::qc
