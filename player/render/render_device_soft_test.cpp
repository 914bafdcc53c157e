/*
 * Exercises the software device from its simple answers up to whole frames whose pixels are
 * compared one by one. The fixture supplies an initialised device with a background and a
 * projection but no size, so each test sets the size, sampling and stereo mode it needs. The
 * drawing tests follow the order the device depends on: size, Clear, SelectEye, BeginFrame,
 * DrawCommandBuffer. DrawFrame builds one frame from both kinds of input, primitives and a screen
 * batch, so a single picture checks both paths.
 */
#include "player/render/render_device_soft.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "player/scene/matrix4x4.h"
#include "player/scene/projection.h"
#include "player/device/polygon_clipper.h"
#include "player/device/rasterizer.h"
#include "player/device/render_state.h"
#include "player/render/raster_context.h"

namespace plenar {
namespace {

// Non-zero and with three different colour bytes, so a cleared pixel cannot be confused with
// zeroed memory or with swapped channels.
constexpr uint32_t kBackground = 0x00102030;

class SoftDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.Init());
    background_.colour = kBackground;
    device_.SetBackground(&background_);
    // The device reads this object through the pointer, so tests may change projection_ later and
    // the next ComputeProjection picks up the change.
    device_.SetProjection(&projection_);
  }

  CRenderDeviceSoft device_;
  CRasterBackground background_;
  CProjection projection_;
};

TEST_F(SoftDeviceTest, BasicAnswers) {
  EXPECT_EQ(device_.GetTypeId(), 0x54464F53u);  // "SOFT"
  EXPECT_TRUE(device_.SupportsDot3());
  EXPECT_TRUE(device_.SupportsBatches());
  EXPECT_EQ(device_.GetScratchWorldVertexBuffer(1, 10), nullptr);
  EXPECT_FALSE(device_.SetSampling(2, 1));
  EXPECT_FALSE(device_.SetSampling(3, 3));
  // Both refusals above must leave the factor at its initial 1.
  EXPECT_EQ(device_.GetSampling(), 1);
  EXPECT_FALSE(device_.SetStereoMode(3));
  EXPECT_FALSE(device_.SetStereoMode(-1));
  EXPECT_FALSE(device_.SelectEye(2));
  EXPECT_FALSE(CRenderDeviceSoft::InvalidateTargets(nullptr));
  EXPECT_TRUE(CRenderDeviceSoft::InvalidateTargets(&device_));
  EXPECT_TRUE(device_.GetMainTarget().NeedsFullClear());

  // Without Init there is no raster context, and Draw returns false before it looks at its null
  // arguments.
  CRenderDeviceSoft uninitialised;
  EXPECT_FALSE(uninitialised.Draw(nullptr, nullptr, nullptr));

  CRasterizer* rasterizer = device_.GetRasterizer(nullptr);
  ASSERT_NE(rasterizer, nullptr);
  // A rasterizer that already suits the device comes back unchanged instead of being replaced, so
  // there is one object to delete.
  EXPECT_EQ(device_.GetRasterizer(rasterizer), rasterizer);
  delete rasterizer;
}

TEST_F(SoftDeviceTest, SupersamplingDrawsTwiceTheSizeAndShowsTheOutputSize) {
  ASSERT_TRUE(device_.SetSampling(2, 2));
  ASSERT_TRUE(device_.SetSize(100, 50));
  EXPECT_EQ(device_.GetInternalWidth(), 200);
  EXPECT_EQ(device_.GetInternalHeight(), 100);
  EXPECT_EQ(device_.GetMainTarget().GetSamplingFactor(), 2);
  EXPECT_EQ(device_.GetSecondEyeTarget().GetSamplingFactor(), 2);
  ASSERT_TRUE(device_.Clear(0));
  ASSERT_TRUE(device_.SelectEye(0));
  ASSERT_TRUE(device_.BeginFrame());
  EXPECT_EQ(device_.GetCurrentTarget(), &device_.GetMainTarget());
  EXPECT_EQ(device_.GetMainTarget().GetWidth(), 200);
  EXPECT_EQ(device_.GetMainTarget().GetHeight(), 100);
  ASSERT_TRUE(device_.DrawCommandBuffer());
  CRasterTarget* shown = device_.GetCurrentTarget();
  EXPECT_EQ(shown, &device_.GetOutputTarget());
  EXPECT_EQ(shown->GetWidth(), 100);
  EXPECT_EQ(shown->GetHeight(), 50);
  // The last pixel, row 49 and column 99, is index 4999. The average of four equal background
  // pixels is the background itself, so the value can be compared exactly.
  EXPECT_EQ(shown->GetPixels()[49 * 100 + 99], kBackground);
}

TEST_F(SoftDeviceTest, SizesWhoseSupersampledSizeOverflowsAreRefused) {
  ASSERT_TRUE(device_.SetSampling(2, 2));
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  // Each pair has one side just past the limit. kMax / 2 + 1 is 1073741824, whose double is one
  // more than an int holds; kMin / 2 - 1 doubled falls below the smallest int.
  for (const auto& [w, h] : {std::pair{kMax / 2 + 1, 10}, std::pair{10, kMax / 2 + 1},
                             std::pair{kMin / 2 - 1, 10}, std::pair{10, kMin / 2 - 1}}) {
    EXPECT_FALSE(device_.SetSize(w, h)) << w << " x " << h;
  }
  // A refusal must not spoil the device: the next valid size is taken, and 10 becomes 20
  // internally.
  EXPECT_TRUE(device_.SetSize(10, 10));
  EXPECT_EQ(device_.GetInternalWidth(), 20);
}

TEST_F(SoftDeviceTest, ProjectionFloatsForMonoAndStackedStereo) {
  projection_.SetNearPlane(1.0f);
  projection_.SetFarPlane(5.0f);
  // An odd height, so that the two stacked halves further down differ by a row.
  ASSERT_TRUE(device_.SetSize(80, 101));
  CMatrix4x4 matrix;
  ASSERT_EQ(device_.ComputeProjection(&matrix), &matrix);
  const CProjectionParams& p = device_.GetProjectionParams();
  EXPECT_EQ(p.x_scale, -40.0f);
  EXPECT_EQ(p.x_offset, 40.0f);
  EXPECT_EQ(p.y_scale, 50.5f);
  EXPECT_EQ(p.y_offset, 50.5f);
  EXPECT_EQ(p.z_scale, -5.0f / 4.0f);
  EXPECT_EQ(p.z_offset, -1.0f / 4.0f);
  // -1 / 5 computed in float rounds to the same value as the literal, so exact comparison holds.
  EXPECT_EQ(p.near_limit, -0.2f);
  EXPECT_EQ(device_.GetClipper()->GetNearLimit(), -0.2f);

  // Stacked stereo: eye 0 gets the top 51 rows, eye 1 the bottom 50.
  ASSERT_TRUE(device_.SetStereoMode(1));
  ASSERT_TRUE(device_.SelectEye(0));
  device_.ComputeProjection(&matrix);
  EXPECT_EQ(device_.GetProjectionParams().y_scale, 25.5f);
  EXPECT_EQ(device_.GetProjectionParams().y_offset, 25.5f);
  // The new eye shows up in the floats only after ComputeProjection runs again. Eye 1's offset is
  // half of its 50 rows plus the 51 rows above it: 25 + 51 = 76.
  ASSERT_TRUE(device_.SelectEye(1));
  device_.ComputeProjection(&matrix);
  EXPECT_EQ(device_.GetProjectionParams().y_scale, 25.0f);
  EXPECT_EQ(device_.GetProjectionParams().y_offset, 76.0f);
  // Stacking squeezes rows only, so the horizontal scale is the mono one.
  EXPECT_EQ(device_.GetProjectionParams().x_scale, -40.0f);

  CRenderDeviceSoft no_projection;
  EXPECT_EQ(no_projection.ComputeProjection(&matrix), nullptr);
}

TEST_F(SoftDeviceTest, NearLimitIsClampedBelowZero) {
  struct Case {
    float near_plane, far_plane, limit;
  } cases[] = {{1.0f, 1000.0f, -0.001f}, {1e-6f, 1e6f, -1e-10f}, {0.0f, 10.0f, -1e-10f}};
  ASSERT_TRUE(device_.SetSize(10, 10));
  for (const Case& c : cases) {
    // The far plane differs in each case, so it is enough to name the one that failed.
    SCOPED_TRACE(c.far_plane);
    projection_.SetNearPlane(c.near_plane);
    projection_.SetFarPlane(c.far_plane);
    CMatrix4x4 matrix;
    device_.ComputeProjection(&matrix);
    EXPECT_EQ(device_.GetNearLimit(), c.limit);
    EXPECT_EQ(device_.GetClipper()->GetNearLimit(), c.limit);
  }
}

TEST_F(SoftDeviceTest, PixelOffsetShiftsTheMatrixButNotTheView) {
  projection_.SetHorizontalRange(-1.0f, 1.0f);
  projection_.SetVerticalRange(-0.5f, 0.5f);
  CMatrix4x4 plain, shifted, expected;
  projection_.GetViewMatrix(&expected);
  // Before any size there is nothing to shift by.
  device_.ComputeProjection(&plain);
  // memcmp asks for identical bits, so even a rounding difference from a needless shift would
  // fail.
  EXPECT_EQ(std::memcmp(&plain, &expected, sizeof(plain)), 0);
  ASSERT_TRUE(device_.SetSize(100, 50));
  device_.ComputeProjection(&plain);
  EXPECT_EQ(std::memcmp(&plain, &expected, sizeof(plain)), 0);

  device_.SetPixelOffset(0.5f, -0.25f);
  device_.ComputeProjection(&shifted);
  CProjection moved = projection_;
  // Half a pixel of 100 across a range of 2 is 0.01; a quarter pixel of 50 across a range of 1 is
  // 0.005, negative here because the offset is.
  moved.SetHorizontalRange(-1.0f + 0.01f, 1.0f + 0.01f);
  moved.SetVerticalRange(-0.5f - 0.005f, 0.5f - 0.005f);
  moved.GetViewMatrix(&expected);
  EXPECT_EQ(std::memcmp(&shifted, &expected, sizeof(shifted)), 0);
  EXPECT_NE(std::memcmp(&shifted, &plain, sizeof(shifted)), 0);
  float a, b;
  // The shift is applied to a copy, so the projection the device was given must still hold its
  // exact range.
  projection_.GetHorizontalRange(&a, &b);
  EXPECT_EQ(a, -1.0f);
  EXPECT_EQ(b, 1.0f);
}

TEST_F(SoftDeviceTest, SecondEyeHasItsOwnTargetOnlyInModeTwo) {
  ASSERT_TRUE(device_.SetSize(16, 8));
  // In these modes eye 1 is accepted and remembered, yet it draws into the main target.
  for (int mode : {0, 1}) {
    ASSERT_TRUE(device_.SetStereoMode(mode));
    ASSERT_TRUE(device_.SelectEye(1));
    EXPECT_EQ(device_.GetEye(), 1);
    ASSERT_TRUE(device_.BeginFrame());
    EXPECT_EQ(device_.GetCurrentTarget(), &device_.GetMainTarget()) << mode;
    device_.DrawCommandBuffer();
  }
  ASSERT_TRUE(device_.SetStereoMode(2));
  ASSERT_TRUE(device_.SelectEye(1));
  // Checked before BeginFrame: SelectEye alone has to switch to the second target and size it.
  EXPECT_EQ(device_.GetCurrentTarget(), &device_.GetSecondEyeTarget());
  EXPECT_EQ(device_.GetSecondEyeTarget().GetWidth(), 16);
  ASSERT_TRUE(device_.BeginFrame());
  EXPECT_EQ(device_.GetCurrentTarget(), &device_.GetSecondEyeTarget());
  ASSERT_TRUE(device_.SelectEye(0));
  EXPECT_EQ(device_.GetCurrentTarget(), &device_.GetMainTarget());
}

TEST_F(SoftDeviceTest, ScratchBuffersGrowOnlyWhenTooSmall) {
  CVertexBuffer* first = device_.GetScratchVertexBuffer(1, 500);
  CVertexBuffer* second = device_.GetScratchVertexBuffer(2, 100);
  CVertexBuffer* third = device_.GetScratchVertexBuffer(1, 50);
  ASSERT_NE(first, nullptr);
  // first is still referenced here, so its memory cannot have been reused and different addresses
  // really mean different buffers. The second request has room enough in vertices but needs one
  // more stage, which forces the replacement.
  EXPECT_NE(second, first);
  // One stage and 50 vertices fit in the buffer made for two stages and 100, so it is reused.
  EXPECT_EQ(third, second);
  auto* soft = dynamic_cast<CSoftVertexBuffer*>(second);
  ASSERT_NE(soft, nullptr);
  EXPECT_EQ(soft->GetCount(), 100);
  // The six words of PutVertex take 24 bytes, which leaves 8 for each of the two stages.
  EXPECT_EQ(soft->GetStride(), 40);
  // second and third are the same buffer, released twice because each Get call added a reference.
  for (CVertexBuffer* buffer : {first, second, third}) buffer->Release();

  CIndexBuffer* indices = device_.GetScratchIndexBuffer(30);
  EXPECT_EQ(device_.GetScratchIndexBuffer(12), indices);
  CIndexBuffer* larger = device_.GetScratchIndexBuffer(31);
  EXPECT_NE(larger, nullptr);
  EXPECT_EQ(dynamic_cast<CSoftIndexBuffer*>(larger)->GetCount(), 31);
  // Two releases, one for the request of 30 and one for the request of 12 that returned the same
  // buffer.
  indices->Release();
  indices->Release();
  larger->Release();

  EXPECT_EQ(device_.CreateVertexBuffer(-1, 10, false), nullptr);
  EXPECT_EQ(device_.CreateVertexBuffer(1, 0, false), nullptr);
  EXPECT_EQ(device_.CreateIndexBuffer(0, false), nullptr);
}

// Words of a vertex: x, y, z, 1/w, diffuse, specular.
void PutVertex(uint32_t* v, float x, float y, uint32_t diffuse) {
  // Every vertex has the same depth and 1/w. The small specular value is added to the diffuse
  // colour, so the pixels show whether both were used.
  const uint32_t words[6] = {FloatToWord(x),    FloatToWord(y), 0,
                             FloatToWord(0.5f), diffuse,        0x00010101};
  std::memcpy(v, words, sizeof(words));
}

// The state has to describe exactly the layout PutVertex writes, six words with the colours as the
// only attributes. Reset comes first so that the fields not set here have known values.
void MakeColourState(CRenderState* state) {
  state->Reset();
  state->words_per_vertex = 6;
  state->first_attribute = kFirstAttributeWord;
  state->colour_count = kColourWordCount;
  state->mode = kRenderModeStandard;  // diffuse + specular
}

// One frame: a primitive quad over the top half and a screen batch over the bottom half
// of a 16 x 8 view, both drawn in internal pixels.
void DrawFrame(CRenderDeviceSoft& device, uint32_t top, uint32_t bottom) {
  // Coordinates are internal pixels, so at factor 2 the same picture spans 32 x 16. A failed
  // ASSERT in this helper leaves only the helper, and the calling test carries on.
  const float s = static_cast<float>(device.GetSampling());
  const float w = 16 * s, h = 8 * s;
  ASSERT_TRUE(device.BeginFrame());
  CCommandBuffer* buffer = device.NewCommandBuffer(kSortNone);
  ASSERT_NE(buffer, nullptr);
  CRenderState* state = buffer->AllocRenderState();
  MakeColourState(state);
  CPrimitive* chain = buffer->NewPrimitives(2);
  // Two triangles that share the diagonal from the top left corner to (w, h / 2) and together
  // cover the top half.
  const float corners[2][3][2] = {{{0, 0}, {w, 0}, {w, h / 2}}, {{0, 0}, {w, h / 2}, {0, h / 2}}};
  CPrimitive* p = chain;
  for (const auto& triangle : corners) {
    p->state = state;
    // Three vertices of six words each.
    p->vertices = buffer->AllocWords(18);
    for (int k = 0; k < 3; ++k) PutVertex(p->Vertex(k), triangle[k][0], triangle[k][1], top);
    p = p->next;
  }
  buffer->Submit(chain);

  CScreenBatch* batch = device.AppendScreenBatch();
  CRenderState* batch_state = buffer->AllocRenderState();
  MakeColourState(batch_state);
  batch->state = batch_state;
  // The Get calls, not the Lend ones: each adds a reference, which goes with the pointer stored in
  // the batch.
  batch->vertices = device.GetScratchVertexBuffer(0, 4);
  batch->indices = device.GetScratchIndexBuffer(6);
  auto* v = static_cast<uint32_t*>(batch->vertices->Lock(0, 4, kLockDiscard));
  PutVertex(v, 0, h / 2, bottom);
  PutVertex(v + 6, w, h / 2, bottom);
  PutVertex(v + 12, w, h, bottom);
  PutVertex(v + 18, 0, h, bottom);
  batch->vertices->Unlock();
  auto* i = static_cast<uint16_t*>(batch->indices->Lock(0, 6, kLockDiscard));
  // Both triangles use corners 0 and 2, the diagonal of the bottom half, so four vertices serve
  // six indices.
  const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(i, quad, sizeof(quad));
  batch->indices->Unlock();
  batch->vertex_count = 4;
  batch->triangle_count = 2;

  ASSERT_TRUE(device.DrawCommandBuffer());
}

TEST_F(SoftDeviceTest, WholeFrameDrawsPrimitivesAndBatches) {
  constexpr uint32_t kTop = 0x00402010, kBottom = 0x00104020;
  for (int sampling : {1, 2}) {
    SCOPED_TRACE(sampling);
    ASSERT_TRUE(device_.SetSampling(sampling, sampling));
    ASSERT_TRUE(device_.SetSize(16, 8));
    ASSERT_TRUE(device_.Clear(0));
    ASSERT_TRUE(device_.SelectEye(0));
    DrawFrame(device_, kTop, kBottom);
    const CRasterTarget* shown = device_.GetCurrentTarget();
    ASSERT_EQ(shown->GetWidth(), 16);
    ASSERT_EQ(shown->GetHeight(), 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Diffuse plus specular gives 0x00412111 above and 0x00114121 below. At factor 2 the
        // border lies at internal row 8, between two blocks, so no average mixes the colours.
        ASSERT_EQ(shown->GetPixels()[y * 16 + x], (y < 4 ? kTop : kBottom) + 0x00010101u)
            << x << "," << y;
      }
    }
  }
  // The next frame repaints what was drawn with the background.
  ASSERT_TRUE(device_.SetSampling(1, 1));
  ASSERT_TRUE(device_.SetSize(16, 8));
  // Fills the whole view, so a background pixel found after the next Clear must have been
  // repainted.
  DrawFrame(device_, kTop, kBottom);
  ASSERT_TRUE(device_.Clear(0));
  ASSERT_TRUE(device_.BeginFrame());
  ASSERT_TRUE(device_.DrawCommandBuffer());
  for (int k = 0; k < 16 * 8; ++k) ASSERT_EQ(device_.GetMainTarget().GetPixels()[k], kBackground);
}

TEST_F(SoftDeviceTest, StereoModeTwoMergesTheSecondEyeIntoBoth) {
  background_.colour = 0;
  device_.SetBackground(&background_);
  ASSERT_TRUE(device_.SetStereoMode(2));
  ASSERT_TRUE(device_.SetSize(16, 8));
  // Cleared once, before the loop: the merge in eye 1's pass still needs what eye 0 left in the
  // main target.
  ASSERT_TRUE(device_.Clear(0));
  for (int eye : {0, 1}) {
    ASSERT_TRUE(device_.SelectEye(eye));
    ASSERT_TRUE(device_.BeginFrame());
    ASSERT_TRUE(device_.DrawCommandBuffer());
  }
  // At factor 1 the second eye's target stays current, so it too must hold the merged picture;
  // hence both targets are checked below. Black input that comes out non-black shows that the
  // merge ran.
  EXPECT_EQ(device_.GetCurrentTarget(), &device_.GetSecondEyeTarget());
  // Both eyes black: the cube's first corner, red 2, green 4, blue 16.
  for (int k = 0; k < 16 * 8; ++k) {
    ASSERT_EQ(device_.GetMainTarget().GetPixels()[k], 0x00020410u);
    ASSERT_EQ(device_.GetSecondEyeTarget().GetPixels()[k], 0x00020410u);
  }
}

}  // namespace
}  // namespace plenar
