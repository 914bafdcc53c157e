/*
 * Checks the conversions between indexed face sets and triangle meshes in both directions, result
 * codes included. The forward tests run tables of small inputs built on FaceSet and compare list
 * positions, edge flags, polygon numbers and colour bindings. The reverse test fills a decoded
 * mesh by hand, so it needs no encoder or decoder run, and the last test sends colours to YIQ and
 * back.
 */
#include "player/codecs/mesh/face_set_conversion.h"

#include <cmath>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec_result.h"

namespace plenar::qc {
namespace {

// Puts the points on one line, x = 0, 1, 2 and so on; the conversion tests indices, not shape, so
// such flat triangles are accepted.
CMeshCodecFaceSet FaceSet(int points, std::vector<int32_t> indices) {
  CMeshCodecFaceSet face_set;
  face_set.coordinates = std::make_shared<CMeshCodecCoordinates>();
  for (int i = 0; i < points; ++i) {
    face_set.coordinates->values.insert(face_set.coordinates->values.end(),
                                        {static_cast<float>(i), 0.0f, 1.0f});
  }
  face_set.coordinate_indices = std::move(indices);
  return face_set;
}

TEST(ConvertFaceSetToMeshTest, Triangulation) {
  struct Case {
    const char* name;
    int points;
    std::vector<int32_t> indices;
    int result;
    std::vector<int32_t> corner_triangles;
    std::vector<uint8_t> edge_flags;
    std::vector<int32_t> polygon_numbers;
  };
  // Expected corners are positions in the index list, not vertices. In the quad the first triangle
  // gets flags 1, 1, 1; adding (0, 2, 3) with 0, 1, 1 clears the flag before it, which gives 1, 1,
  // 0, 0, 1, 1. With two polygons the -1 takes position 3, so the second triangle starts at 4.
  const Case kCases[] = {
      {"quad: two triangles sharing the diagonal",
       4,
       {0, 1, 2, 3, -1},
       kQcOk,
       {0, 1, 2, 0, 2, 3},
       {1, 1, 0, 0, 1, 1},
       {0, 0}},
      {"pentagon: a fan of three",
       5,
       {4, 3, 2, 1, 0},
       kQcOk,
       {0, 1, 2, 0, 2, 3, 0, 3, 4},
       {1, 1, 0, 0, 1, 0, 0, 1, 1},
       {0, 0, 0}},
      {"an unfinished polygon at the end",
       5,
       {0, 1, 2, -1, 3, 4},
       kQcOk,
       {0, 1, 2},
       {1, 1, 1},
       {0}},
      {"polygons are numbered in list order",
       4,
       {0, 1, 2, -1, 0, 2, 3, -1},
       kQcOk,
       {0, 1, 2, 4, 5, 6},
       {1, 1, 1, 1, 1, 1},
       {0, 1}},
      {"two points", 2, {0, 1, 0, -1}, kQcErrInvalidGeometry, {}, {}, {}},
      {"two index entries", 3, {0, 1}, kQcErrInvalidGeometry, {}, {}, {}},
      {"a polygon of two corners", 3, {0, 1, -1}, kQcErrInvalidGeometry, {}, {}, {}},
      {"an empty polygon", 3, {0, 1, 2, -1, -1}, kQcErrInvalidGeometry, {}, {}, {}},
      {"a repeated vertex", 3, {0, 1, 2, 0, -1}, kQcErrInvalidGeometry, {}, {}, {}},
      {"a negative index", 3, {0, 1, -2, -1}, kQcErrInvalidGeometry, {}, {}, {}},
      {"an index past the points", 3, {0, 1, 3, -1}, kQcErrInvalidGeometry, {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FaceSetMesh mesh;
    ASSERT_EQ(ConvertFaceSetToMesh(FaceSet(c.points, c.indices), &mesh), c.result);
    // Rejected inputs are compared too, so their mesh must come back empty; the bad vertex indices
    // are found only after triangulation has filled these arrays.
    EXPECT_EQ(mesh.corner_triangles, c.corner_triangles);
    EXPECT_EQ(mesh.edge_flags, c.edge_flags);
    EXPECT_EQ(mesh.polygon_numbers, c.polygon_numbers);
    if (c.result == kQcOk) {
      for (size_t k = 0; k < mesh.corner_triangles.size(); ++k) {
        // Position 0 of the pentagon's list, for example, is vertex 4.
        EXPECT_EQ(mesh.vertex_triangles[k], c.indices[mesh.corner_triangles[k]]);
      }
    }
  }
}

TEST(ConvertFaceSetToMeshTest, Properties) {
  CMeshCodecFaceSet base = FaceSet(4, {0, 1, 2, 3, -1});
  auto colours = [](int count) {
    auto node = std::make_shared<CMeshCodecColors>();
    for (int i = 0; i < count; ++i) node->values.insert(node->values.end(), {1.0f, 0.5f, 0.0f});
    return node;
  };
  struct Case {
    const char* name;
    CMeshCodecFaceSet face_set;
    int result;
    bool colours;
    std::vector<int32_t> colour_corners;
  };
  CMeshCodecFaceSet per_vertex = base;
  per_vertex.colours = colours(4);
  CMeshCodecFaceSet wrong_count = base;
  wrong_count.colours = colours(3);
  CMeshCodecFaceSet not_coded = wrong_count;
  // Keeps the three-colour node that fails above; with 0 here it is skipped before its count is
  // compared with the four points.
  not_coded.colours_per_vertex = 0;
  CMeshCodecFaceSet per_corner = base;
  per_corner.colours = colours(2);
  // Read at positions 0, 1, 2, 0, 2, 3 this gives 1, 0, 0, 1, 0, 1.
  per_corner.colour_indices = {1, 0, 0, 1, -1};
  CMeshCodecFaceSet short_list = per_corner;
  short_list.colour_indices = {1, 0, 0};
  CMeshCodecFaceSet bad_index = per_corner;
  bad_index.colour_indices = {1, 0, 2, 1, -1};
  const Case kCases[] = {
      {"per vertex", per_vertex, kQcOk, true, {}},
      {"per vertex with the wrong count", wrong_count, kQcErrInvalidGeometry, false, {}},
      {"not per vertex: not coded", not_coded, kQcOk, false, {}},
      {"per corner", per_corner, kQcOk, true, {1, 0, 0, 1, 0, 1}},
      {"an index list shorter than the corners", short_list, kQcErrInvalidGeometry, false, {}},
      {"an index past the colours", bad_index, kQcErrInvalidGeometry, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FaceSetMesh mesh;
    ASSERT_EQ(ConvertFaceSetToMesh(c.face_set, &mesh), c.result);
    // A failed copy can leave present set, because that happens before the checks.
    if (c.result != kQcOk) continue;
    EXPECT_EQ(mesh.colours.present, c.colours);
    EXPECT_EQ(mesh.colours.corner_indices, c.colour_corners);
    if (c.colours) {
      // (1, 0.5, 0) in YIQ.
      EXPECT_NEAR(mesh.colours.values[0], 0.2989 + 0.5866 * 0.5, 1e-6);
      EXPECT_NEAR(mesh.colours.values[1], 0.5959 - 0.2741 * 0.5, 1e-6);
      EXPECT_NEAR(mesh.colours.values[2], 0.2113 - 0.5227 * 0.5, 1e-6);
    }
  }
}

TEST(ConvertMeshToFaceSetTest, FollowsThePolygonCornerList) {
  DecodedFaceSetMesh mesh;
  mesh.topology.vertex_count = 4;
  mesh.topology.vertex_triangles = {0, 1, 2, 0, 2, 3};
  // Corners 0, 1, 4, 5 pick vertices 0, 1, 2, 3 and colours 0, 1, 1, 0; corners 2 and 3 only
  // repeat vertices 2 and 0.
  mesh.topology.polygon_corners = {0, 1, 4, 5, -1};
  mesh.positions = std::vector<float>(12, 0.5f);
  mesh.colours = {0.5f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f};
  mesh.colour_corner_indices = {0, 1, 1, 0, 1, 0};
  CMeshCodecFaceSet face_set;
  ASSERT_EQ(ConvertMeshToFaceSet(mesh, &face_set), kQcOk);
  EXPECT_EQ(face_set.coordinate_indices, (std::vector<int32_t>{0, 1, 2, 3, -1}));
  EXPECT_EQ(face_set.coordinates->count(), 4);
  EXPECT_EQ(face_set.colour_indices, (std::vector<int32_t>{0, 1, 1, 0, -1}));
  ASSERT_EQ(face_set.colours->count(), 2);
  EXPECT_FLOAT_EQ(face_set.colours->values[0], 0.5f);
  EXPECT_EQ(face_set.colours->values[3], 1.0f);  // clamped
  EXPECT_EQ(face_set.normals, nullptr);
  EXPECT_TRUE(face_set.normal_indices.empty());

  // Two triangles have corners 0 to 5, so 6 is the first number out of range. The mesh is still
  // whole because the first call took it as an lvalue and copied its values.
  mesh.topology.polygon_corners = {0, 1, 6, -1};
  EXPECT_EQ(ConvertMeshToFaceSet(mesh, &face_set), kQcErr);
}

TEST(YiqTest, RoundTripsWithinRounding) {
  std::vector<float> colours = {0.1f, 0.2f, 0.3f, 1.0f, 1.0f,  1.0f,
                                0.0f, 0.0f, 0.0f, 0.9f, 0.05f, 0.6f};
  const std::vector<float> original = colours;
  ColoursToYiq(&colours);
  ColoursFromYiq(&colours);
  // The rounded matrices are not exact inverses: white becomes Y = 0.9999, Q = -0.0001 and its red
  // returns as about 0.9998.
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_NEAR(colours[i], original[i], 2e-3) << i;
}

}  // namespace
}  // namespace plenar::qc
