/*
 * Renders line-segment nodes into two command buffers on a fake device and checks the triangles
 * that come out. The fixture fixes a 200 by 100 frame, a simple projection and an identity view,
 * so expected screen positions can be worked out by hand. Draw runs the node and copies what each
 * buffer holds, which the tests then compare with their own geometry, counts and state values. The
 * last test needs no device: it checks the segments a bounding box hands to a node.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "player/device/fake_render_device.h"
#include "player/scene/bounding_box.h"
#include "player/scene/scene_nodes.h"

namespace plenar {
namespace {

using Recorded = testing::FakeRenderDevice::Recorded;

class LineSegmentDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.Init());
    device_.SetSize(200, 100);
    // Screen x is x / z * 100 + 100 and screen y is y / z * -50 + 50. As z is negative in view, a
    // positive x lands in the left half: x = 0.1 at z = -0.5 gives 80.
    CProjectionParams p;
    p.x_scale = 100;
    p.x_offset = 100;
    p.y_scale = -50;
    p.y_offset = 50;
    p.z_scale = 1;
    p.z_offset = 0;
    p.near_limit = -0.01f;
    device_.SetParams(p);
    view_.SetIdentity();
  }

  // Draws the node; the records of the opaque and the second list.
  bool Draw(CLineSegmentNode& node, std::vector<Recorded>* opaque, std::vector<Recorded>* second) {
    CCommandBuffer a(kSortNone), b(kSortBackToFront);
    const bool drew = node.Render(&device_, &a, &b, view_);
    for (auto [buffer, out] : {std::pair{&a, opaque}, std::pair{&b, second}}) {
      for (CPrimitive* p = buffer->First(); p != buffer->End(); p = p->next) {
        // State and vertex words are copied, since the records belong to buffers that end with
        // this call. Walking the whole list also picks up triangles added by clipping.
        out->push_back({*p->state, std::vector<uint32_t>(
                                       p->vertices, p->vertices + 3 * p->state->words_per_vertex)});
      }
    }
    return drew;
  }

  // Declared ahead of device_, which is given its address and so must be built after it and
  // destroyed before it.
  testing::BufferCounts counts_;
  testing::FakeRenderDevice device_{&counts_};
  CMatrix4x4 view_;
};

// Works the quad out again in double precision. The line's ends project to (140, 60) and (60, 40),
// and the start is the deeper one, so Render keeps the ends in the given order.
TEST_F(LineSegmentDrawTest, ScreenQuadMatchesReference) {
  CLineSegmentNode node;
  const CVector3 start{-0.2f, 0.1f, -0.5f}, end{0.1f, -0.05f, -0.25f};
  node.AddSegment(std::make_unique<CLineSegment>(start, end, 0xFF336699u, 3.0f));
  std::vector<Recorded> opaque, second;
  ASSERT_TRUE(Draw(node, &opaque, &second));
  ASSERT_EQ(opaque.size(), 2u);
  EXPECT_TRUE(second.empty());
  const CRenderState& s = opaque[0].state;
  EXPECT_EQ(s.words_per_vertex, 6);
  EXPECT_EQ(s.first_attribute, 6);
  EXPECT_EQ(s.colour_count, 2);
  EXPECT_EQ(s.mode, kRenderModeStandard);
  // The state holds 255 minus the colour's alpha, so an opaque line gives 0.
  EXPECT_EQ(s.alpha, 0);
  EXPECT_EQ(s.reserved, 255);
  EXPECT_EQ(s.flags, 3);
  EXPECT_EQ(s.layer_count, 0);

  // The deeper end is A. The quad is the width in pixels across the projected line.
  const double ax = start.x / start.z, ay = start.y / start.z;
  const double bx = end.x / end.z, by = end.y / end.z;
  double nx = (ay - by) * 100, ny = -(ax - bx) * 200;
  const double len = std::sqrt(nx * nx + ny * ny);
  nx /= len;
  ny /= len;
  // Here the unit normal is about (-0.243, -0.970), which makes k about 2.91 pixels for a width of
  // 3.
  const double k = std::max(std::fabs(nx), std::fabs(ny)) * 3.0;
  const double ox = nx * k / 200, oy = ny * k / 100;
  const double screen[4][3] = {{ax - ox, ay - oy, start.z},
                               {ax + ox, ay + oy, start.z},
                               {bx + ox, by + oy, end.z},
                               {bx - ox, by - oy, end.z}};
  const int order[2][3] = {{0, 1, 2}, {2, 3, 0}};
  for (int t = 0; t < 2; ++t) {
    for (int k2 = 0; k2 < 3; ++k2) {
      const double* c = screen[order[t][k2]];
      EXPECT_NEAR(opaque[t].Float(k2, kVertexX), c[0] * 100 + 100, 1e-3);
      EXPECT_NEAR(opaque[t].Float(k2, kVertexY), c[1] * -50 + 50, 1e-3);
      EXPECT_NEAR(opaque[t].Float(k2, kVertexZ), c[2], 1e-6);
      // Render writes 1 into this word and projection turns it into 1 / |z|: 2 at the start, 4 at
      // the end.
      EXPECT_NEAR(opaque[t].Float(k2, kVertexRhw), 1 / std::fabs(c[2]), 1e-4);
      EXPECT_EQ(opaque[t].words[k2 * 6 + kVertexDiffuse], 0xFF336699u);
    }
  }
}

// Runs one segment per case through the depth cuts and the choice of buffer. An uncut quad is two
// records, and the depth range is compared only where something is drawn.
TEST_F(LineSegmentDrawTest, DepthClippingAndLists) {
  struct Case {
    const char* name;
    CVector3 start, end;
    uint32_t colour;
    uint8_t overlay;
    size_t opaque, second;
    float min_depth, max_depth;  // of the drawn vertices
  };
  // In the case crossing z = -1 the deeper end is cut back to z = -1 at x = 0.02. The case
  // crossing the near limit runs along the view axis, so both ends project to one point; the quad
  // has no width but still yields two finite records.
  const Case kCases[] = {
      {"behind z = -1", {0, 0, -2}, {0.1f, 0, -3}, 0xFFFFFFFFu, 0, 0, 0, 0, 0},
      {"in front of the near limit", {0, 0, -0.001f}, {0.1f, 0, 0.5f}, 0xFFFFFFFFu, 0, 0, 0, 0, 0},
      {"crossing z = -1", {0, 0, -0.5f}, {0.1f, 0, -3}, 0xFFFFFFFFu, 0, 2, 0, -1.0f, -0.5f},
      {"crossing the near limit", {0, 0, -0.5f}, {0, 0, 0.5f}, 0xFFFFFFFFu, 0, 2, 0, -0.5f, -0.01f},
      {"translucent", {0, 0, -0.5f}, {0.1f, 0, -0.5f}, 0x80FFFFFFu, 0, 0, 2, -0.5f, -0.5f},
      {"overlay", {0, 0, -0.5f}, {0.1f, 0, -0.5f}, 0xFFFFFFFFu, 1, 0, 2, -0.5f, -0.5f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CLineSegmentNode node;
    auto segment = std::make_unique<CLineSegment>(c.start, c.end, c.colour, 1.0f);
    segment->overlay = c.overlay;
    node.AddSegment(std::move(segment));
    std::vector<Recorded> opaque, second;
    ASSERT_TRUE(Draw(node, &opaque, &second));
    EXPECT_EQ(opaque.size(), c.opaque);
    EXPECT_EQ(second.size(), c.second);
    // Start values outside any depth used here, so the first vertex replaces both.
    float lo = 1e9f, hi = -1e9f;
    for (const auto* list : {&opaque, &second}) {
      for (const Recorded& r : *list) {
        for (int k = 0; k < 3; ++k) {
          lo = std::min(lo, r.Float(k, kVertexZ));
          hi = std::max(hi, r.Float(k, kVertexZ));
          EXPECT_EQ(r.words[k * 6 + kVertexDiffuse], c.colour);
        }
      }
    }
    if (c.opaque + c.second > 0) {
      EXPECT_NEAR(lo, c.min_depth, 1e-5);
      EXPECT_NEAR(hi, c.max_depth, 1e-5);
    }
    if (!second.empty()) {
      // Alpha 0x80 gives 127 with flags 1; the overlay case is opaque, so it gives 0 with flags 0.
      EXPECT_EQ(second[0].state.alpha, 255 - (c.colour >> 24));
      EXPECT_EQ(second[0].state.flags, c.overlay ? 0 : 1);
    }
  }
}

TEST_F(LineSegmentDrawTest, SidePlaneClipKeepsColour) {
  // A long segment across the side plane x = -z: the clipper cuts it there, which this
  // projection (x / z * 100 + 100, z < 0) puts at screen x = 0.
  CLineSegmentNode node;
  // Uncut, the far end would project to 2 / -0.5 * 100 + 100 = -300; the cut at x = 0.5 brings it
  // to 0.
  node.AddSegment(std::make_unique<CLineSegment>(CVector3{0, 0, -0.5f}, CVector3{2, 0, -0.5f},
                                                 0xFF00FF00u, 2.0f));
  std::vector<Recorded> opaque, second;
  ASSERT_TRUE(Draw(node, &opaque, &second));
  // A lower bound only, because cutting a triangle can leave more than one piece.
  ASSERT_GE(opaque.size(), 2u);
  float min_x = 1e9f;
  for (const Recorded& r : opaque) {
    for (int k = 0; k < 3; ++k) {
      min_x = std::min(min_x, r.Float(k, kVertexX));
      EXPECT_EQ(r.words[k * 6 + kVertexDiffuse], 0xFF00FF00u);
    }
  }
  EXPECT_NEAR(min_x, 0.0f, 1e-2);
}

// The node is visible by default, so the false result and the empty lists come from SetHidden
// alone.
TEST_F(LineSegmentDrawTest, HiddenNodeDrawsNothing) {
  CLineSegmentNode node;
  node.AddSegment(std::make_unique<CLineSegment>(CVector3{0, 0, -0.5f}, CVector3{0.1f, 0, -0.5f},
                                                 0xFFFFFFFFu, 1.0f));
  node.SetHidden(true, false);
  std::vector<Recorded> opaque, second;
  EXPECT_FALSE(Draw(node, &opaque, &second));
  EXPECT_TRUE(opaque.empty());
  EXPECT_TRUE(second.empty());
}

TEST(BoundingBoxEdgesTest, AppendEdgesTakesWorldCornersInItsOrder) {
  CBoundingBox box(-1, 2, -0.5f, 0.5f, 0, 3);
  CMatrix4x4 world;
  world.SetIdentity();
  world.SetTranslation(10, 20, 30);
  box.Transform(world);
  CLineSegmentNode node;
  box.AppendEdges(&node);
  ASSERT_EQ(node.GetSegmentCount(), 12);
  // The head is the first edge; later ones follow it newest first.
  const int kPairs[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {5, 4}, {4, 6},
                             {6, 7}, {7, 5}, {4, 0}, {2, 6}, {1, 5}, {7, 3}};
  std::vector<const CLineSegment*> segments;
  for (const CLineSegment* s = node.GetSegments(); s; s = s->next) segments.push_back(s);
  // Each new segment goes in right behind the head: after three edges the list reads 0, 2, 1.
  const int kListed[12] = {0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const CLineSegment* s = segments[i];
    const auto& pair = kPairs[kListed[i]];
    EXPECT_EQ(s->start.x, box.world_corners[pair[0]].x);
    EXPECT_EQ(s->start.z, box.world_corners[pair[0]].z);
    EXPECT_EQ(s->end.y, box.world_corners[pair[1]].y);
    EXPECT_EQ(s->colour, 0xFFFFFFFFu);
    EXPECT_EQ(s->width, 1.0f);
  }
  // The node's box is the world box.
  CBoundingBox out;
  ASSERT_TRUE(node.CopyBoundingBox(&out));
  // The box's x range -1 to 2 moved by 10, and its upper z of 3 moved by 30.
  EXPECT_EQ(out.x_min, 9.0f);
  EXPECT_EQ(out.x_max, 12.0f);
  EXPECT_EQ(out.z_max, 33.0f);
}

}  // namespace
}  // namespace plenar
