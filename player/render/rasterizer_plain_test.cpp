#include "player/render/rasterizer_plain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/mesh_test_util.h"
#include "player/scene/projection.h"
#include "player/render/mesh_pipeline_test_util.h"

namespace plenar {
namespace {

using testing::BufferCounts;
using testing::PipelineDevice;

// The unit cube seen from the origin along -z: moved by (dx - 0.5, -0.5, -3) and scaled by
// 0.25, so that at dx = 0 it lies wholly inside the view volume and only its +z face
// (two triangles) looks at the eye.
CMatrix4x4 CubeView(float dx) {
  CMatrix4x4 move;
  move.SetIdentity();
  move.SetTranslation(dx - 0.5f, -0.5f, -3.0f);
  CMatrix4x4 scale;
  scale.SetScale({0.25f, 0.25f, 0.25f});
  CMatrix4x4 view;
  scale.Multiply(&view, move);
  return view;
}

class RasterizerPlainTest : public ::testing::Test {
 protected:
  RasterizerPlainTest() : device(&counts) {
    // A 320 x 240 screen: x and y scales and offsets, z scale and offset, near limit.
    device.SetParams({-160.0f, 160.0f, 120.0f, 120.0f, 1.0f, 0.0f, -0.01f});
    testing::MeshBuilder builder = testing::Cube(0);
    material = builder.material();
    material->SetDiffuse(0.8f, {1.0f, 0.5f, 0.25f});
    mesh = builder.Build();
    CMatrix4x4 world;
    world.SetIdentity();
    mesh->SetWorldTransform(world);
    mesh->PrepareGeometry();
    mesh->ComputeBoundingBox();
    rasterizer.SetMesh(mesh.get());
  }
  ~RasterizerPlainTest() override { device.GetCommandBuffers().ReleaseAll(); }

  bool Render(float dx) { return rasterizer.Render(&device, &opaque, &blended, CubeView(dx)); }

  BufferCounts counts;
  PipelineDevice device;
  CCommandBuffer opaque{kSortNone};
  CCommandBuffer blended{kSortBackToFront};
  CMaterial* material = nullptr;
  std::unique_ptr<CMesh> mesh;
  CRasterizerPlain rasterizer;
};

TEST_F(RasterizerPlainTest, MeshInsideBecomesOneScreenBatchPerOpaqueGroup) {
  ASSERT_TRUE(Render(0.0f));
  ASSERT_EQ(rasterizer.GetGroups().size(), 1u);
  ASSERT_EQ(device.batches_drawn.size(), 1u);
  const PipelineDevice::Batch& batch = device.batches_drawn[0];
  EXPECT_EQ(batch.state, &rasterizer.GetGroups()[0]->render_state);
  EXPECT_EQ(batch.triangle_count, 2);
  EXPECT_EQ(batch.vertex_count, rasterizer.GetGroups()[0]->VertexCount());
  // The front face's corners land on the screen, lit along their normals.
  for (uint16_t index : batch.indices) {
    const uint32_t* v = &batch.words[index * batch.state->words_per_vertex];
    EXPECT_GT(WordToFloat(v[kVertexX]), 0.0f);
    EXPECT_LT(WordToFloat(v[kVertexX]), 320.0f);
    EXPECT_GT(WordToFloat(v[kVertexRhw]), 0.0f);
  }
  EXPECT_TRUE(opaque.IsEmpty());
  EXPECT_TRUE(blended.IsEmpty());
  EXPECT_EQ(counts.alive, 0);
  EXPECT_EQ(device.GetFaceCount(), 2);
}

TEST_F(RasterizerPlainTest, BlendedGroupsBecomePrimitivesInTheBlendedBuffer) {
  material->SetTransparency(0.5f);
  material->ResetPrepared();
  ASSERT_TRUE(Render(0.0f));
  EXPECT_TRUE(device.batches_drawn.empty());
  EXPECT_TRUE(opaque.IsEmpty());
  ASSERT_EQ(blended.Count(), 2u);
  EXPECT_EQ(blended.First()->state, &rasterizer.GetGroups()[0]->render_state);
  EXPECT_EQ(counts.alive, 0);
}

TEST_F(RasterizerPlainTest, CrossingMeshIsClippedThenProjected) {
  // Moved right, the front face crosses the plane x = -z.
  ASSERT_TRUE(Render(2.0f));
  EXPECT_TRUE(device.batches_drawn.empty());
  ASSERT_GE(opaque.Count(), 2u);
  for (const CPrimitive* p = opaque.First(); p != opaque.End(); p = p->next) {
    for (int k = 0; k < 3; ++k) {
      // Clipped at the right plane, which projects to x = 320.
      EXPECT_GE(p->GetFloat(k, kVertexX), 0.0f);
      EXPECT_LE(p->GetFloat(k, kVertexX), 320.0f + 1e-3f);
      EXPECT_GT(p->GetFloat(k, kVertexRhw), 0.0f);
    }
  }
  EXPECT_EQ(counts.alive, 0);
}

TEST_F(RasterizerPlainTest, HiddenOutsideAndUnpreparedMeshesDrawNothing) {
  EXPECT_FALSE(Render(5.0f));  // the box is outside
  mesh->SetHidden(true, false);
  EXPECT_FALSE(Render(0.0f));
  mesh->SetHidden(false, false);

  // Geometry that is not ready is prepared for the next frame.
  testing::MeshBuilder builder = testing::Cube(0);
  std::unique_ptr<CMesh> fresh = builder.Build();
  ASSERT_FALSE(fresh->IsPrepared());
  CRasterizerPlain other;
  other.SetMesh(fresh.get());
  EXPECT_FALSE(other.Render(&device, &opaque, &blended, CubeView(0.0f)));
  EXPECT_TRUE(fresh->IsPrepared());
  EXPECT_TRUE(device.batches_drawn.empty());
  EXPECT_TRUE(opaque.IsEmpty());
}

TEST_F(RasterizerPlainTest, HeadLightFollowsTheCameraIntoObjectSpace) {
  CProjection projection;
  projection.SetEye(1.0f, 2.0f, 3.0f);
  projection.SetDirection(0.0f, 0.0f, 1.0f);
  projection.SetUp(0.0f, 1.0f, 0.0f);
  projection.SetReferenceDistance(2.0f);
  device.SetProjection(&projection);
  CMatrix4x4 world;
  world.SetIdentity();
  world.SetTranslation(10.0f, 0.0f, 0.0f);
  mesh->SetWorldTransform(world);
  Render(-10.0f);
  // E + 600·s·U + 3000·s·F, less the mesh's own offset.
  EXPECT_FLOAT_EQ(rasterizer.GetLightVector().x, 1.0f - 10.0f);
  EXPECT_FLOAT_EQ(rasterizer.GetLightVector().y, 2.0f + 1200.0f);
  EXPECT_FLOAT_EQ(rasterizer.GetLightVector().z, 3.0f + 6000.0f);
  // The eye sits at the view's origin, seen from the object.
  const CVector3 eye = rasterizer.GetEyeMatrix().GetTranslation();
  EXPECT_NEAR(eye.x, 0.5f - (-10.0f) - 10.0f, 1e-4f);
  EXPECT_NEAR(eye.z, 3.0f, 1e-4f);

  // Light-map axes: A = unit(U' x L), B = unit(A x L), with U' the up vector carried into
  // object space as a point.
  const auto cross = [](const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
    const double r = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int i = 0; i < 3; ++i) out[i] /= r;
  };
  const double up[3] = {-10.0, 1.0, 0.0};
  const double light[3] = {-9.0, 1202.0, 6003.0};
  double a[3], b[3];
  cross(up, light, a);
  cross(a, light, b);
  const CVector3& got_a = rasterizer.GetLightMapAxisA();
  const CVector3& got_b = rasterizer.GetLightMapAxisB();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR((&got_a.x)[i], a[i], 1e-5) << i;
    EXPECT_NEAR((&got_b.x)[i], b[i], 1e-5) << i;
  }
  // Reflection axes: the eye matrix's images of -x and -y, seen from the eye, as units.
  const CMatrix4x4& e = rasterizer.GetEyeMatrix();
  for (int axis = 0; axis < 2; ++axis) {
    const CVector3& got =
        axis == 0 ? rasterizer.GetReflectionAxisX() : rasterizer.GetReflectionAxisY();
    double d[3];
    for (int row = 0; row < 3; ++row) d[row] = -e.m[4 * row + axis];
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((&got.x)[i], d[i] / r, 1e-5) << axis << "," << i;
  }
}

// Frames in a row: the object-space eye and light must follow every move of the camera
// or of the node, and come back with them, whatever the rasteriser kept from before.
TEST_F(RasterizerPlainTest, EyeAndLightFollowEachMoveOfViewOrNode) {
  CProjection projection;
  projection.SetEye(1.0f, 2.0f, 3.0f);
  device.SetProjection(&projection);
  struct Step {
    float view_dx;
    float node_x;
  };
  const Step steps[] = {{0.0f, 0.0f}, {0.0f, 0.0f}, {-2.0f, 0.0f}, {-2.0f, 0.0f},
                        {-2.0f, 1.5f}, {0.0f, 1.5f}, {0.0f, 0.0f}};
  for (const Step& step : steps) {
    CMatrix4x4 world;
    world.SetIdentity();
    world.SetTranslation(step.node_x, 0.0f, 0.0f);
    mesh->SetWorldTransform(world);
    ASSERT_TRUE(Render(step.view_dx));
    // What a rasteriser that has seen nothing before makes of the same frame.
    CRasterizerPlain fresh;
    fresh.SetMesh(mesh.get());
    ASSERT_TRUE(fresh.Render(&device, &opaque, &blended, CubeView(step.view_dx)));
    SCOPED_TRACE(::testing::Message() << step.view_dx << " " << step.node_x);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rasterizer.GetEyeMatrix().m[i], fresh.GetEyeMatrix().m[i]);
    EXPECT_EQ(rasterizer.GetLightVector().x, fresh.GetLightVector().x);
    EXPECT_EQ(rasterizer.GetLightVector().y, fresh.GetLightVector().y);
    EXPECT_EQ(rasterizer.GetLightVector().z, fresh.GetLightVector().z);
  }
}

TEST_F(RasterizerPlainTest, GroupsAreBuiltOnceAndRebuiltWhenTheGeometryMoves) {
  EXPECT_EQ(rasterizer.GetGroupStamp(), -1);
  EXPECT_FALSE(rasterizer.RefreshGroupFlags());  // nothing built for this geometry yet
  ASSERT_TRUE(Render(0.0f));
  ASSERT_EQ(rasterizer.GetGroups().size(), 1u);
  const CPrimitiveGroup* first = rasterizer.GetGroups()[0].get();
  EXPECT_EQ(rasterizer.GetGroupStamp(), mesh->GetGeometryVersion());
  ASSERT_TRUE(Render(0.0f));
  EXPECT_EQ(rasterizer.GetGroups()[0].get(), first);

  // The flat-shading method flips the group's method flag once.
  EXPECT_FALSE(rasterizer.RefreshGroupFlags());
  material->SetRenderMethod(CMaterial::kFlatRenderMethod);
  material->BuildLightingTables();
  EXPECT_TRUE(rasterizer.RefreshGroupFlags());
  EXPECT_FALSE(rasterizer.RefreshGroupFlags());

  mesh->MarkGeometryChanged();
  EXPECT_FALSE(rasterizer.RefreshGroupFlags());
  ASSERT_TRUE(Render(0.0f));
  EXPECT_EQ(rasterizer.GetGroupStamp(), mesh->GetGeometryVersion());
}

TEST_F(RasterizerPlainTest, MeshRenderDrivesTheRasterizerItKeeps) {
  ASSERT_TRUE(mesh->Render(&device, &opaque, &blended, CubeView(0.0f)));
  CRasterizer* kept = mesh->GetRasterizer();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GetVariantId(), kRasterizerPlain);
  EXPECT_EQ(kept->GetMesh(), mesh.get());
  ASSERT_TRUE(mesh->Render(&device, &opaque, &blended, CubeView(0.0f)));
  EXPECT_EQ(mesh->GetRasterizer(), kept);
  EXPECT_EQ(device.batches_drawn.size(), 2u);
}

}  // namespace
}  // namespace plenar
