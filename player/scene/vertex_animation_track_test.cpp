/*
 * Checks which source a vertex position comes from: the frame array, the mesh's rest vertices or
 * zero. The fixture gives frames and mesh different values, so the numbers tell the source apart.
 * The last case follows the link from track to mesh object when the track is replaced or the
 * object is deleted.
 */
#include "player/scene/vertex_animation_track.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "player/scene/mesh.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

using Position = std::array<float, 3>;

Position At(const CVertexAnimationTrack& track, int32_t frame, int32_t vertex) {
  Position p;
  track.GetVertexPosition(frame, vertex, p.data());
  return p;
}

// A two-vertex mesh at (1, 1, 1) and (2, 2, 2); frame f puts vertex v at (10f + v, 0, 0).
struct TrackFixture : ::testing::Test {
  void SetUp() override {
    mesh.SetVertices({{1, 1, 1}, {2, 2, 2}});
    object.AttachNode(&mesh);
    track->SetMesh(&object);
    track->SetVertexCount(2);
  }
  static std::vector<float> Frame(float f) { return {10 * f, 0, 0, 10 * f + 1, 0, 0}; }

  CMesh mesh;
  CMeshObject object{nullptr};
  std::shared_ptr<CVertexAnimationTrack> track = std::make_shared<CVertexAnimationTrack>();
};

TEST_F(TrackFixture, PositionsClampTheFrameAndFallBackToTheMesh) {
  track->SetFrames(3, std::nullopt, {Frame(0), Frame(1), Frame(2)});
  struct Case {
    int32_t frame, vertex;
    Position expected;
  };
  // Frame 9 clamps to 2, so vertex 1 stands at 10 * 2 + 1 = 21. Vertex 2 is past the track's count
  // and the mesh's two vertices, which leaves zeros.
  const Case cases[] = {
      {1, 1, {11, 0, 0}}, {-4, 0, {0, 0, 0}},
      {9, 1, {21, 0, 0}}, {1, 2, {0, 0, 0}},  // past the mesh too
      {1, -1, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(At(*track, c.frame, c.vertex), c.expected) << c.frame;
  // A vertex at or past the track's count reads the mesh's own position.
  track->SetVertexCount(1);
  EXPECT_EQ(At(*track, 1, 1), (Position{2, 2, 2}));
  // A frame array shorter than the count is not read past.
  track->SetVertexCount(2);
  // The second array holds vertex 0 alone: vertex 1 would need floats 3 to 5 of an array of 3, so
  // the mesh answers. The span for that frame is still the 3 floats as stored.
  track->SetFrames(2, std::nullopt, {Frame(0), {5, 5, 5}});
  EXPECT_EQ(At(*track, 1, 1), (Position{2, 2, 2}));
  EXPECT_EQ(track->GetFramePositions(9).size(), 3u);
}

TEST_F(TrackFixture, StoredFramesAnswerOnlyForListedFrames) {
  track->SetFrames(10, std::vector<int32_t>{2, 7}, {Frame(2), Frame(7)});
  EXPECT_EQ(At(*track, 7, 1), (Position{71, 0, 0}));
  EXPECT_EQ(At(*track, 3, 1), (Position{0, 0, 0}));
  EXPECT_EQ(At(*track, 99, 0), (Position{0, 0, 0}));  // clamped to 9, not listed
  // Float 3 is the x of vertex 1: 10 * 2 + 1.
  EXPECT_EQ(track->GetFramePositions(2)[3], 21.0f);
  EXPECT_TRUE(track->GetFramePositions(4).empty());
}

TEST_F(TrackFixture, WithoutFramesTheMeshVerticesStand) {
  EXPECT_EQ(At(*track, 0, 1), (Position{2, 2, 2}));
  ASSERT_EQ(track->GetFramePositions(0).size(), 6u);
  EXPECT_EQ(track->GetFramePositions(0)[0], 1.0f);
  // An empty array, unlike an unlisted frame, hands out the mesh's vertices; float 5 is the z of
  // the second one.
  track->SetFrames(2, std::nullopt, {Frame(0), {}});
  EXPECT_EQ(track->GetFramePositions(1)[5], 2.0f);
}

TEST_F(TrackFixture, ReplacedOrOrphanedTrackForgetsItsMesh) {
  object.SetVertexTrack(track);
  EXPECT_EQ(object.GetVertexTrack(), track);
  auto second = std::make_shared<CVertexAnimationTrack>();
  second->SetMesh(&object);
  object.SetVertexTrack(second);
  EXPECT_EQ(track->GetMesh(), nullptr);
  {
    auto* mesh_object = new CMeshObject(nullptr);
    mesh_object->SetVertexTrack(track);
    track->SetMesh(mesh_object);
    // The fixture's share keeps the track alive past its mesh object.
    delete mesh_object;
  }
  EXPECT_EQ(track->GetMesh(), nullptr);
  EXPECT_EQ(At(*track, 0, 0), (Position{0, 0, 0}));
}

}  // namespace
}  // namespace plenar
