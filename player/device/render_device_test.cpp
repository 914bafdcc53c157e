/*
 * The tests drive the shared code of CRenderDevice through a fake device that notes its draws in
 * draws and its live vertex and index buffers in counts.alive. Most tests fill the frame's lists,
 * draw or destroy the device, then check what was drawn and that the live count has fallen to what
 * the test itself still holds. The counts object is declared before the device in each test, so
 * that it outlives the device whose destructor releases buffers.
 */
#include "player/device/render_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "player/device/fake_render_device.h"
#include "player/device/polygon_clipper.h"

namespace plenar {
namespace {

using testing::BufferCounts;
using FakeDevice = testing::FakeRenderDevice;

// The id goes into the x of all three vertices, so that a test can read the drawing order back
// from any of them. All three share one rhw, which makes the triangle's depth unambiguous for
// sorting. The 18 words are three vertices of six words, with no texture pair.
void AddTriangle(CCommandBuffer* buffer, int id, float rhw) {
  CRenderState* state = buffer->AllocRenderState();
  state->words_per_vertex = 6;
  CPrimitive* p = buffer->NewPrimitives(1);
  p->state = state;
  p->vertices = buffer->AllocWords(18);
  for (int k = 0; k < 3; ++k) {
    p->SetFloat(k, kVertexX, static_cast<float>(id));
    p->SetFloat(k, kVertexRhw, rhw);
  }
  buffer->Submit(p);
}

// The references that the two scratch requests add pass to the batch, so nothing is released here;
// emptying the list drops them.
void AddScreenBatch(FakeDevice& device) {
  CScreenBatch* batch = device.AppendScreenBatch();
  batch->vertices = device.GetScratchVertexBuffer(0, 3);
  batch->indices = device.GetScratchIndexBuffer(3);
  batch->vertex_count = 3;
  batch->triangle_count = 1;
}

TEST(RenderDeviceTest, ScratchBlocksGrowOnlyWhenTooSmall) {
  struct Step {
    size_t size;
    int index;
    size_t capacity;  // of the slot afterwards
    bool same_block;  // as the previous step's
  };
  // The steps run in order on one device: each slot 3 step starts from the block the step before
  // left there, while slot 4 starts empty.
  const Step kSteps[] = {
      {100, 3, 180, false},  // (100 + 64) | 16
      {179, 3, 180, true},   // a block larger than the request is kept
      {180, 3, 244, false},  // one of exactly the size is not
      {163, 4, 240, false},  // (227 | 16) rounded down to a multiple of 4
  };
  BufferCounts counts;
  FakeDevice device(&counts);
  void* previous = nullptr;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.size);
    void* block = device.GetScratchBuffer(step.size, step.index);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(device.GetScratchCapacity(step.index), step.capacity);
    // Addresses are compared only where the block must be kept, since a replacement may happen to
    // get the old address.
    if (step.same_block) {
      EXPECT_EQ(block, previous);
    }
    previous = block;
  }
  EXPECT_EQ(device.GetScratchBuffer(16, -1), nullptr);
  EXPECT_EQ(device.GetScratchBuffer(16, CRenderDevice::kScratchSlots), nullptr);
}

// Factor 2 is set before (3, 3) so that the fall back to 1 shows: equal factors other than 2 are
// accepted but stored as 1.
TEST(RenderDeviceTest, SamplingAcceptsOnlyEqualFactors) {
  BufferCounts counts;
  FakeDevice device(&counts);
  EXPECT_EQ(device.GetSampling(), 1);
  EXPECT_FALSE(device.SetSampling(2, 1));
  EXPECT_EQ(device.GetSampling(), 1);
  EXPECT_TRUE(device.SetSampling(2, 2));
  EXPECT_EQ(device.GetSampling(), 2);
  EXPECT_TRUE(device.SetSampling(3, 3));
  EXPECT_EQ(device.GetSampling(), 1);
}

TEST(RenderDeviceTest, FrameWithoutBuffersDrawsNothingButEmptiesBatches) {
  BufferCounts counts;
  FakeDevice device(&counts);
  AddScreenBatch(device);
  EXPECT_EQ(counts.alive, 2);
  EXPECT_TRUE(device.DrawCommandBuffer());
  EXPECT_TRUE(device.draws.empty());
  EXPECT_EQ(device.GetScreenBatches(), nullptr);
  // The batch held the only references to its two buffers, so emptying the list destroys both.
  EXPECT_EQ(counts.alive, 0);
}

TEST(RenderDeviceTest, DrawCommandBufferSortsMergesDrawsAndFreesTheFrame) {
  BufferCounts counts;
  FakeDevice device(&counts);
  ASSERT_TRUE(device.Init());
  EXPECT_TRUE(device.BeginFrame());
  EXPECT_EQ(device.GetFrameCount(), 1);
  CCommandBuffer* opaque = device.NewCommandBuffer(kSortNone);
  CCommandBuffer* blended = device.NewCommandBuffer(kSortBackToFront);
  // Submission alternates between the buffers to show that the merge goes by buffer, not by time
  // of submission.
  AddTriangle(opaque, 0, 0.2f);
  AddTriangle(blended, 1, 0.9f);
  AddTriangle(blended, 2, 0.1f);
  AddTriangle(opaque, 3, 0.5f);
  AddScreenBatch(device);
  EXPECT_TRUE(device.DrawCommandBuffer());
  ASSERT_EQ(device.draws.size(), 1u);
  EXPECT_EQ(device.draws[0].screen, 1);
  std::vector<int> ids;
  for (const auto& p : device.draws[0].primitives)
    ids.push_back(static_cast<int>(p.Float(0, kVertexX)));
  // The opaque buffer was made first and keeps its submission order, 0 then 3. In the blended one,
  // triangle 2 with rhw 0.1 is farther away than triangle 1 with 0.9, so it is drawn first.
  EXPECT_EQ(ids, (std::vector<int>{0, 3, 2, 1}));
  EXPECT_TRUE(device.GetCommandBuffers().IsEmpty());
  EXPECT_EQ(counts.alive, 0);
}

TEST(RenderDeviceTest, PendingListsDrawAtOnceWithoutPrimitives) {
  BufferCounts counts;
  FakeDevice device(&counts);
  EXPECT_TRUE(device.DrawPendingLists());
  EXPECT_TRUE(device.draws.empty());
  AddScreenBatch(device);
  AddScreenBatch(device);
  // The request already gives the test one reference and AddRef makes it two, hence the two
  // releases at the end.
  CVertexBuffer* kept = device.GetScratchVertexBuffer(1, 4);
  EXPECT_EQ(kept->AddRef(), 1);  // the count before
  device.GetScreenBatches()->next->vertices->AddRef();
  // The pointer is copied now because the draw empties the list. Afterwards only the extra
  // reference is left, so one Release gives 0.
  CVertexBuffer* shared = device.GetScreenBatches()->next->vertices;
  EXPECT_TRUE(device.DrawPendingLists());
  ASSERT_EQ(device.draws.size(), 1u);
  EXPECT_EQ(device.draws[0].screen, 2);
  EXPECT_FALSE(device.draws[0].has_primitives);
  EXPECT_EQ(device.GetScreenBatches(), nullptr);
  // The batch's reference went; the extra ones keep their buffers.
  EXPECT_EQ(counts.alive, 2);
  EXPECT_EQ(shared->Release(), 0);
  EXPECT_EQ(kept->Release(), 1);
  EXPECT_EQ(kept->Release(), 0);
  EXPECT_EQ(counts.alive, 0);
}

// Frame after frame the batch nodes are used again, each one as clean as a new one: no
// buffer, count, state or link of an earlier frame's batch is left in it.
TEST(RenderDeviceTest, BatchNodesOfAnEarlierFrameComeBackClean) {
  BufferCounts counts;
  FakeDevice device(&counts);
  CRenderState state{};
  std::vector<const void*> first_frame;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    std::vector<const void*> nodes;
    // The frames append 3, 2 and 1 batches of each kind, so the nodes released by the first frame
    // are enough for the later ones.
    for (int i = 0; i < 3 - frame; ++i) {
      CScreenBatch* screen = device.AppendScreenBatch();
      CWorldBatch* world = device.AppendWorldBatch();
      ASSERT_TRUE(screen && world);
      EXPECT_EQ(screen->next, nullptr);
      EXPECT_EQ(screen->state, nullptr);
      EXPECT_EQ(screen->vertices, nullptr);
      EXPECT_EQ(screen->indices, nullptr);
      EXPECT_EQ(screen->vertex_count, 0);
      EXPECT_EQ(screen->triangle_count, 0);
      EXPECT_EQ(world->next, nullptr);
      EXPECT_EQ(world->transform_source, nullptr);
      EXPECT_EQ(world->vertices, nullptr);
      nodes.push_back(screen);
      // The fields are filled so that a value left over from this frame would show in the checks
      // of the next.
      screen->state = &state;
      screen->vertices = device.GetScratchVertexBuffer(0, 3);
      screen->indices = device.GetScratchIndexBuffer(3);
      screen->vertex_count = 3;
      screen->triangle_count = 1;
      // The world batch keeps a null index buffer, so emptying the list also has to work for a
      // node with only one buffer.
      world->vertices = device.CreateVertexBuffer(0, 1, false);
    }
    // The list holds this frame's batches only, in order.
    int listed = 0;
    for (CScreenBatch* b = device.GetScreenBatches(); b; b = b->next) {
      // This stops the walk before it reads past nodes if a stale link makes the list too long.
      ASSERT_LT(listed, static_cast<int>(nodes.size()));
      EXPECT_EQ(b, nodes[listed++]);
    }
    EXPECT_EQ(listed, static_cast<int>(nodes.size()));
    if (frame == 0) {
      first_frame = nodes;
    } else {
      // Only screen nodes are recorded, so reuse is checked for them alone.
      for (const void* node : nodes) {
        EXPECT_NE(std::find(first_frame.begin(), first_frame.end(), node), first_frame.end());
      }
    }
    EXPECT_TRUE(device.DrawPendingLists());
    EXPECT_EQ(counts.alive, 0);
  }
}

TEST(RenderDeviceTest, ProjectionFloatsReachTheClipper) {
  BufferCounts counts;
  FakeDevice device(&counts);
  // The device has its near limit before Init, but the clipper exists only after it and must start
  // with the same value.
  EXPECT_EQ(device.GetNearLimit(), kInitialNearLimit);
  ASSERT_TRUE(device.Init());
  EXPECT_EQ(device.GetClipper()->GetNearLimit(), kInitialNearLimit);
  // The values follow the field order of CProjectionParams, so z_offset is 6 and the near limit
  // -0.25.
  device.params = {1, 2, 3, 4, 5, 6, -0.25f};
  device.ComputeProjection(nullptr);
  EXPECT_EQ(device.GetNearLimit(), -0.25f);
  EXPECT_EQ(device.GetClipper()->GetNearLimit(), -0.25f);
  EXPECT_EQ(device.GetProjectionParams().z_offset, 6.0f);
  device.SetSize(320, 200);
  device.SetSampling(2, 2);
  // With sampling 2 the size stays 320 by 200, not 640 by 400.
  EXPECT_EQ(device.GetWidth(), 320);
  EXPECT_EQ(device.GetHeight(), 200);
}

TEST(RenderDeviceTest, DestructionReleasesWhatIsPending) {
  BufferCounts counts;
  {
    FakeDevice device(&counts);
    AddScreenBatch(device);
    CWorldBatch* world = device.AppendWorldBatch();
    world->vertices = device.CreateVertexBuffer(0, 1, false);
    AddTriangle(device.NewCommandBuffer(kSortNone), 0, 1);
    device.GetScratchBuffer(1000, 9);
    // Two buffers belong to the screen batch and one to the world batch; the command buffer and
    // the scratch block are not counted.
    EXPECT_EQ(counts.alive, 3);
  }
  EXPECT_EQ(counts.alive, 0);
}

}  // namespace
}  // namespace plenar
