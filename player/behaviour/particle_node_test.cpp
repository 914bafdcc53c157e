/*
 * Builds particle node chunk bodies in memory, reads them back through CParticleNode::Read, and
 * checks which track ends up on which channel and with what amount. The controller tests then set
 * a node as target, call Start and Update, and compare the node's parameters with its tracks'
 * values. Tracks count from 0 and parameters from 1, so track k is checked against parameter k + 1
 * throughout. The last tests cover how the controller lets go of its target and how tracks change
 * engine.
 */
#include "player/behaviour/particle_node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "player/behaviour/motion_test_engine.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/property_object.h"
#include "testing/common/chunk_writer.h"

namespace plenar {
namespace {

using tools::WriteChunk;

constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

// A particle system body whose parameter n is value.
void WriteSystem(CChunkStream& out, int n, float value) {
  CParticleSystem system;
  system.SetParam(n, value);
  WriteChunk(out, T("PSYS"), [&](CChunkStream& b) { system.Write(b); });
}

// A linear track of the channel and amount.
void WriteLinear(CChunkStream& out, int32_t channel, float amount) {
  WriteChunk(out, T("7452"), [&](CChunkStream& b) {
    WriteChunk(b, T("7450"), [&](CChunkStream& s) {
      s.WriteInt(channel);
      s.WriteFloat(amount);
      const double duration = 0.0;
      // The duration goes out as the raw eight bytes of a double, unlike the four-byte fields
      // before it.
      s.Write(&duration, sizeof duration, 1);
    });
    b.WriteInt(kTagEnd);
  });
}

// A random track of the channel drawing from low to high.
void WriteRandom(CChunkStream& out, int32_t channel, float low, float high) {
  WriteChunk(out, T("7453"), [&](CChunkStream& b) {
    WriteChunk(b, T("7450"), [&](CChunkStream& s) {
      s.WriteInt(channel);
      s.WriteFloat(0.0f);
      s.WriteFloat(0.0f);
    });
    WriteChunk(b, T("7463"), [&](CChunkStream& s) {
      s.WriteInt(channel);
      s.WriteFloat(low);
      s.WriteFloat(high);
      s.WriteFloat(0.0f);
    });
    b.WriteInt(kTagEnd);
  });
}

// Appends the end tag that stops the node's read loop, so a body lists only its sub-chunks. The
// result is that of Read: true while the stream status is still kOk.
bool ReadNode(CParticleNode& node, const tools::ChunkBody& body) {
  const std::vector<uint8_t> bytes = tools::WriteToBytes([&](CChunkStream& out) {
    body(out);
    out.WriteInt(kTagEnd);
  });
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return node.Read(*stream);
}

// Gives -1 when track k is not linear or k is out of range, so a comparison with the expected
// amount fails instead of dereferencing null.
float Amount(const CParticleNode& node, int k) {
  auto* linear = dynamic_cast<CTrack7452*>(node.GetTrack(k));
  return linear ? linear->GetAmount() : -1.0f;
}

TEST(ParticleNodeTest, TracksStartAsConstantsOfTheParameters) {
  CParticleNode node;
  EXPECT_TRUE(node.IsKindOf(T("PSYS")));
  EXPECT_TRUE(node.IsKindOf(T("PSDY")));
  ASSERT_TRUE(ReadNode(node, [](CChunkStream& out) { WriteSystem(out, 9, 40.0f); }));
  for (int k = 0; k < CParticleNode::kTrackCount; ++k) {
    SCOPED_TRACE(k);
    auto* linear = dynamic_cast<CTrack7452*>(node.GetTrack(k));
    ASSERT_NE(linear, nullptr);
    EXPECT_FALSE(linear->IsTimed());
    EXPECT_TRUE(linear->IsLooping());
    EXPECT_EQ(linear->GetAmount(), node.GetParam(k + 1));
  }
  // Parameter 9 belongs to track 8: the system chunk set it to 40 and the track's amount followed.
  EXPECT_EQ(Amount(node, 8), 40.0f);
  EXPECT_EQ(node.GetTrack(-1), nullptr);
  EXPECT_EQ(node.GetTrack(14), nullptr);
}

TEST(ParticleNodeTest, TrackChunksTakeTheirChannels) {
  CParticleNode node;
  // Kept to show by identity that track 13 is still the object made at construction, since no
  // chunk names its channel.
  CMotionTrack* thirteen = node.GetTrack(13);
  // The order matters: the system chunk comes after the linear track, so reading it resets track 5
  // from 9 to parameter 6, which is 0.75. The random tracks have no amount to reset and keep their
  // ranges.
  ASSERT_TRUE(ReadNode(node, [](CChunkStream& out) {
    WriteLinear(out, 5, 9.0f);        // its amount goes back to the parameter below
    WriteRandom(out, 2, 1.0f, 2.0f);  // replaced by the next
    WriteRandom(out, 2, 3.0f, 4.0f);
    WriteRandom(out, 14, 0.0f, 1.0f);  // no such channel: dropped
    WriteRandom(out, -1, 0.0f, 1.0f);
    WriteSystem(out, 6, 0.75f);
    WriteChunk(out, T("MMOV"), [](CChunkStream& b) {
      b.WriteInt(42);
      b.WriteInt(3);
    });
  }));
  EXPECT_EQ(Amount(node, 5), 0.75f);
  EXPECT_FALSE(node.GetTrack(5)->IsTimed());
  auto* random = dynamic_cast<CTrack7453*>(node.GetTrack(2));
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random->GetMinValue(), 3.0f);
  EXPECT_EQ(random->GetMaxValue(), 4.0f);
  EXPECT_EQ(node.GetTrack(13), thirteen);
  EXPECT_EQ(node.GetLinkId(), 42);
  EXPECT_EQ(node.GetFrameCount(), 3);
}

TEST(ParticleEmissionControllerTest, PushesTrackValuesIntoTheParameters) {
  CParticleEmissionController idle(nullptr);
  EXPECT_EQ(idle.GetKind(), kKindParticleEmission);
  EXPECT_TRUE(idle.IsExternalTime());
  idle.Start();
  EXPECT_TRUE(idle.Update(10.0f));  // no target: nothing to do, never finished

  CParticleNode node;
  ASSERT_TRUE(ReadNode(node, [](CChunkStream& out) {
    WriteSystem(out, 9, 100.0f);
    WriteRandom(out, 3, 0.5f, 0.6f);
  }));
  node.SetParam(9, 1.0f);  // a script's change; the track still holds 100
  CParticleEmissionController controller(nullptr);
  controller.SetTarget(&node);
  controller.Start();
  for (float now : {0.0f, 20.0f, 40.0f}) {
    EXPECT_TRUE(controller.Update(now));
    EXPECT_FALSE(controller.IsDone());
  }
  // Apply copies each track's value after the tracks have advanced, so both sides still agree
  // after the last update, even for the random track.
  for (int k = 0; k < CParticleNode::kTrackCount; ++k)
    EXPECT_EQ(node.GetParam(k + 1), node.GetTrack(k)->GetValue()) << k;
  EXPECT_EQ(node.GetParam(9), 100.0f);
  // Channel 3 drives parameter 4, which must lie in the range the track draws from.
  EXPECT_GE(node.GetParam(4), 0.5f);
  EXPECT_LE(node.GetParam(4), 0.6f);

  auto clone = controller.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetKind(), kKindParticleEmission);
  EXPECT_TRUE(clone->IsExternalTime());
  // The clone takes the base controller's settings but not the target, so it needs a SetTarget of
  // its own before it drives a node.
  EXPECT_EQ(static_cast<CParticleEmissionController&>(*clone).GetTarget(), nullptr);
}

TEST(ParticleEmissionControllerTest, DropsItsTargetWithTheObject) {
  CTransformObject object(nullptr);
  CTransformObject other(nullptr);
  CParticleEmissionController controller(nullptr);
  {
    CParticleNode node;
    node.SetPropertyObject(&object);
    controller.SetTarget(&node);
    // Forgetting an unrelated object must leave the target alone; only the node's own property
    // object clears it.
    controller.ForgetObject(&other);
    EXPECT_EQ(controller.GetTarget(), &node);
    controller.ForgetObject(&object);
    EXPECT_EQ(controller.GetTarget(), nullptr);
  }
}

// A node read in a world's loader engine drives its tracks in the engine whose action
// started it.
TEST(ParticleEmissionControllerTest, TracksMoveToTheControllersEngine) {
  testing::MotionTestEngine loader;
  testing::MotionTestEngine engine;
  CParticleNode node;
  // Stands in for a read in the loader engine, which would set that engine on each track.
  for (int k = 0; k < CParticleNode::kTrackCount; ++k) node.GetTrack(k)->SetEngine(&loader);
  CParticleEmissionController controller(&engine);
  controller.SetTarget(&node);
  controller.Start();
  // One update is enough: each track is adopted just before it advances.
  controller.Update(0.0f);
  for (int k = 0; k < CParticleNode::kTrackCount; ++k)
    EXPECT_EQ(node.GetTrack(k)->GetEngine(), &engine) << k;
}

}  // namespace
}  // namespace plenar
