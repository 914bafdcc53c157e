/*
 * Builds animation chunks with the testing writers, reads them through the two keyframe blocks and
 * checks the keys, vertex tracks and object poses they leave. Each test describes its chunk as
 * plain sample data, lets a lambda write it, and hands the lambda to the engine's ReadBlock, so
 * the block's own Read does the decoding. The assertions then look at the scene objects and at
 * what the block recorded, such as its target and its skipped flag. Expected transforms are
 * recomputed here from the same samples, so a change in how samples become keys has to be
 * reflected in SampleKey as well.
 */
#include "player/behaviour/keyframe_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/behaviour/animation_codecs.h"
#include "player/behaviour/animation_test_engine.h"
#include "player/codecs/keyframe/keyframe_segment.h"
#include "player/format/decode_budget.h"
#include "player/scene/quaternion.h"
#include "player/scene/vertex_animation_track.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/vertex_writer.h"
#include "testing/common/chunk_writer.h"

namespace plenar {
namespace {

using testing::AnimationTestEngine;

void ExpectNear(const CMatrix4x4& a, const CMatrix4x4& b, const char* what,
                float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << what << " element " << i;
}

CMatrix4x4 Identity() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

// Rebuilds the raw key of sample i: arrays 0 to 2 hold the translation, 3 to 5 the Euler angles.
// The KSUN test combines it with the inverse of sample 0, because those keys are relative; the
// KWVS test compares it as it stands.
CMatrix4x4 SampleKey(const tools::SampledKeys& keys, size_t i) {
  const auto& s = keys.samples;
  return KeyTransform(EulerToQuaternion({s[3][i], s[4][i], s[5][i]}), s[0][i], s[1][i], s[2][i]);
}

// An added dummy starts out with one empty animation at the head of its list, and chunks without a
// motion name fill that one. A named motion gets a further animation and leaves the head alone.
CNodeAnimation* FirstAnimation(CTransformObject* object) {
  return static_cast<CNodeAnimation*>(object->GetAnimations().GetHead());
}

// n samples of a slow turn and a walk along x.
tools::SampledKeys Samples(uint32_t codec, int32_t object_id, int32_t n) {
  tools::SampledKeys keys;
  keys.codec = codec;
  keys.object_id = object_id;
  // Sample 0 is deliberately not the identity: its second translation is 1 and its second angle
  // 0.2. That lets the tests tell keys relative to the first sample from raw ones. Sample 7, for
  // instance, has x = 3.5 and a first angle of 0.7.
  for (int32_t i = 0; i < n; ++i) {
    keys.samples[0].push_back(0.5f * i);
    keys.samples[1].push_back(1.0f);
    keys.samples[2].push_back(-0.25f * i);
    keys.samples[3].push_back(0.1f * i);
    keys.samples[4].push_back(0.2f);
    keys.samples[5].push_back(-0.05f * i);
  }
  return keys;
}

// The block has its engine before any test reads, since a block without one skips codec chunks
// like unknown ones and would leave nothing to check.
struct BlockTest : ::testing::Test {
  AnimationTestEngine engine;
  CKeyframeBlock block;
  void SetUp() override { block.SetEngine(&engine); }
  bool Read(const tools::ChunkBody& body) { return engine.ReadBlock(block, body); }
};

// A KSUN chunk splits its samples in two: sample 0 goes into the object's rest pose, and key i
// keeps only sample i combined with the inverse of sample 0. Key 0 is therefore the identity.
TEST_F(BlockTest, UncompressedKeysMoveTheRestPoseToTheFirstSample) {
  CTransformObject* object = engine.AddDummy(5, "Walker", 12);
  // The object starts 3 units along x, so the checks below can tell a rest pose combined with the
  // old transform from one that merely replaces it.
  CMatrix4x4 old_local = Identity();
  old_local.SetTranslation(3, 0, 0);
  object->SetTransform(old_local);
  // Without a scene header the old layout applies: no key count, the node's 12 frames.
  tools::SampledKeys keys = Samples(kTagKSUN, 5, 12);
  keys.authoring_version = 0;
  ASSERT_TRUE(Read([&](CChunkStream& out) {
    tools::WriteChunk(out, kTagKSUN, [&](CChunkStream& c) { tools::WriteSampledKeys(c, keys); });
  }));
  CNodeAnimation* animation = FirstAnimation(object);
  ASSERT_EQ(animation->GetKeyCount(), 12);
  EXPECT_EQ(animation->GetFrameCount(), 12u);
  EXPECT_TRUE(block.IsDecoded());
  EXPECT_EQ(block.GetTarget(), object);
  EXPECT_EQ(block.GetCurrentAnimation(), animation);
  ExpectNear(animation->KeyAt(0)->transform, Identity(), "key 0");
  CMatrix4x4 rest;
  old_local.Multiply(&rest, SampleKey(keys, 0));
  ExpectNear(object->GetTransform(), rest, "local");
  // The object, its node and its initial transform have to take the same new rest pose; if one
  // were left behind, the relative keys would play from the wrong place there.
  ExpectNear(object->GetNode()->GetTransform(), rest, "node");
  ExpectNear(object->GetInitialTransform(), rest, "initial");
  CMatrix4x4 base, expected;
  SampleKey(keys, 0).Inverse(&base);
  SampleKey(keys, 7).Multiply(&expected, base);
  ExpectNear(animation->KeyAt(7)->transform, expected, "key 7");
}

// An animation that already has keys wins over the chunk. The block marks itself skipped, and the
// rest pose must stay too, because moving it without replacing the keys would displace the
// existing motion.
TEST_F(BlockTest, ChunkForAnAnimatedObjectIsSkippedAndItsIndexIgnored) {
  CTransformObject* object = engine.AddDummy(5, "Walker", 4);
  CNodeAnimation* animation = FirstAnimation(object);
  for (uint32_t f : {0u, 1u, 2u}) animation->AddKey(f, Identity(), true);
  const CMatrix4x4 local = object->GetTransform();
  tools::SampledKeys keys = Samples(kTagKSUN, 5, 4);
  keys.key_count = 4;
  engine.authoring_version = 4000;
  ASSERT_TRUE(Read([&](CChunkStream& out) {
    tools::WriteChunk(out, kTagKSUN, [&](CChunkStream& c) { tools::WriteSampledKeys(c, keys); });
    // The table has three entries, exactly as many as the keys already present, so a mismatch in
    // count cannot be what stops it. Had it been applied, the last key would sit at frame 11 and
    // the frame count would be 12 instead of 3.
    tools::WriteChunk(out, kTagKSTI, [](CChunkStream& c) {
      tools::WriteTrackIndexList(c, {9, 10, 11});
    });
  }));
  EXPECT_TRUE(block.IsSkipped());
  EXPECT_EQ(animation->GetKeyCount(), 3);
  EXPECT_EQ(animation->GetFrameCount(), 3u);
  ExpectNear(object->GetTransform(), local, "local");
}

// A motion name the object does not have yet creates a second animation, and the index table that
// follows in the same block acts on that one, through the block's current animation.
TEST_F(BlockTest, NamedMotionGetsItsOwnAnimationAndTheIndexRenumbersIt) {
  CTransformObject* object = engine.AddDummy(8, "Arm", 0);
  engine.authoring_version = 4000;
  tools::SampledKeys keys = Samples(kTagKWVS, 8, 6);
  keys.motion_name = "Wave";
  // One key fewer than there are samples, so the test also shows that the key count decides how
  // many keys are made. The ranges below cover exactly these five.
  keys.key_count = 5;
  keys.sample_count = 6;
  ASSERT_TRUE(Read([&](CChunkStream& out) {
    tools::WriteChunk(out, kTagKWVS, [&](CChunkStream& c) { tools::WriteSampledKeys(c, keys); });
    tools::WriteChunk(out, kTagKSTI, [](CChunkStream& c) {
      // Each pair is a length and a first frame: {3, 10} gives frames 10, 11 and 12, {2, 20} gives
      // 20 and 21. The frame count follows the last key, 21 + 1 = 22, and not the number of keys.
      tools::WriteTrackIndexRanges(c, {{3, 10}, {2, 20}});
    });
  }));
  ASSERT_EQ(object->GetAnimations().GetCount(), 2);
  CNodeAnimation* wave = FindAnimationByName(object->GetAnimations(), "Wave");
  ASSERT_NE(wave, nullptr);
  EXPECT_STREQ(wave->GetNodeName(), "Arm");
  EXPECT_EQ(FirstAnimation(object)->GetKeyCount(), 0);
  std::vector<uint32_t> frames;
  for (const CAnimationKey* key : wave->GetKeys().Items<CAnimationKey>())
    frames.push_back(key->frame);
  EXPECT_EQ(frames, (std::vector<uint32_t>{10, 11, 12, 20, 21}));
  EXPECT_EQ(wave->GetFrameCount(), 22u);
}

// Without filters a wavelet key is the raw sample; keys past the samples take the last, up
// to the four the translation arrays are extended by.
TEST_F(BlockTest, WaveletKeysWithoutFiltersAreTheSamples) {
  CTransformObject* object = engine.AddDummy(3, "Box", 0);
  const CMatrix4x4 local = object->GetTransform();
  engine.authoring_version = 4000;
  struct Case {
    const char* what;
    uint8_t filters;
    int32_t samples;
    int32_t keys;
    int32_t kept;
  };
  // With 3 samples and 4 extension entries at most 7 keys can be made. Asking for 6 stays below
  // that and yields 6, while asking for 50000000 yields 7, so the claimed count alone never sizes
  // the list.
  const Case cases[] = {
      {"raw", 0x00, 5, 5, 5},
      {"too few samples to smooth", 0x10, 3, 3, 3},
      {"keys past the samples", 0x00, 3, 6, 6},
      {"keys far past the samples", 0x00, 3, 50000000, 7},
  };
  for (const Case& c : cases) {
    // Every case needs a new block and a cleared animation: the block carries its sample count and
    // skipped flag from chunk to chunk, and leftover keys would make the next chunk count as one
    // for an animated object.
    CKeyframeBlock fresh;
    fresh.SetEngine(&engine);
    CNodeAnimation* animation = FirstAnimation(object);
    animation->ClearKeys();
    tools::SampledKeys keys = Samples(kTagKWVS, 3, c.samples);
    keys.key_count = c.keys;
    keys.sample_count = c.samples;
    keys.filter_flags = c.filters;
    ASSERT_TRUE(engine.ReadBlock(fresh, [&](CChunkStream& out) {
      tools::WriteChunk(out, kTagKWVS, [&](CChunkStream& b) { tools::WriteSampledKeys(b, keys); });
    })) << c.what;
    ASSERT_EQ(animation->GetKeyCount(), c.kept) << c.what;
    ExpectNear(animation->KeyAt(0)->transform, Identity(), c.what);
    // Key 0 is the identity although sample 0 is not, so the comparison with raw samples starts at
    // key 1. Past the end the index is held at the last sample: with 3 samples, keys 3 and up are
    // compared with sample 2.
    for (int32_t i = 1; i < c.kept; ++i)
      ExpectNear(animation->KeyAt(i)->transform, SampleKey(keys, std::min(i, c.samples - 1)),
                 c.what);
  }
  // Unlike KSUN, this codec leaves the rest pose where it was, which fits keys that are not
  // relative to the first sample.
  ExpectNear(object->GetTransform(), local, "the object stays");
}

// Channel values: translation x rises along a cubic, the others hold; the quaternion is
// the identity.
TEST_F(BlockTest, SplineKeysAreExactAtTheKeysAndFollowTheCurveBetween) {
  CTransformObject* object = engine.AddDummy(4, "Cube", 10);
  std::array<tools::SplineChannel, kSplineChannels> channels;
  // The flag on the first key makes frames 0 to 4 a curve, and its absence on the second makes
  // frames 4 to 6 a straight line. One channel thus covers both kinds of segment and the stretch
  // after the last key.
  channels[0].keys = {{0, 0.0f, 0.01f, 0.02f, true}, {4, 2.0f, 0, 0, false}, {6, 3.0f}};
  channels[0].end_value = 5.0f;
  for (int c = 1; c < kSplineChannels; ++c) {
    // Channel 6 is the scalar part of the quaternion, so it holds 1 where the others hold 0.
    const float value = c == 6 ? 1.0f : 0.0f;
    channels[c].keys = {{0, value}, {9, value}};
    channels[c].end_value = value;
  }
  ASSERT_TRUE(Read([&](CChunkStream& out) {
    tools::WriteChunk(out, kTagKSPS,
                      [&](CChunkStream& c) { tools::WriteSplineKeys(c, 4, channels); });
  }));
  CNodeAnimation* animation = FirstAnimation(object);
  ASSERT_EQ(animation->GetKeyCount(), 10);
  auto x = [&](uint32_t frame) { return animation->FindKeyForFrame(frame, true)->transform.m[3]; };
  EXPECT_FLOAT_EQ(x(0), 0.0f);
  EXPECT_FLOAT_EQ(x(4), 2.0f);
  EXPECT_FLOAT_EQ(x(6), 3.0f);
  // The expected curve value comes from the segment class itself, so this checks that the block
  // picks the right segment and frame, not the cubic formula.
  const CKeyframeSegment cubic(0, 4, 0.0f, 2.0f, 0.01f, 0.02f);
  EXPECT_FLOAT_EQ(x(2), cubic.ValueAt(2));
  // Frame 5 is halfway between 2 at frame 4 and 3 at frame 6.
  EXPECT_FLOAT_EQ(x(5), 2.5f);
  // Past the last key: toward the end value at frame n - 1.
  EXPECT_FLOAT_EQ(x(9), 5.0f);
  // From 3 at frame 6 to the end value 5 at frame 9 each frame adds 2/3, so frame 7 is one such
  // step up.
  EXPECT_FLOAT_EQ(x(7), 3.0f + 2.0f / 3.0f);
  for (uint32_t f = 0; f < 10; ++f) EXPECT_EQ(animation->KeyAt(f)->frame, f);
  // A second spline chunk for the same object leaves the keys.
  CKeyframeBlock again;
  again.SetEngine(&engine);
  ASSERT_TRUE(engine.ReadBlock(again, [&](CChunkStream& out) {
    tools::WriteChunk(out, kTagKSPS,
                      [&](CChunkStream& c) { tools::WriteSplineKeys(c, 4, channels); });
  }));
  EXPECT_TRUE(again.IsSkipped());
  EXPECT_EQ(animation->GetKeyCount(), 10);
}

// Three keys per channel far apart and out of order (frames n/2, n, 0) complete the
// frames in batches from both ends: the keys are still built in frame order without any
// insertion walking the list.
TEST_F(BlockTest, SplineFramesOutOfOrderBuildKeysWithoutWalking) {
  constexpr int32_t kFrames = 200000;
  CTransformObject* object = engine.AddDummy(4, "Cube", kFrames);
  std::array<tools::SplineChannel, kSplineChannels> channels;
  for (int c = 0; c < kSplineChannels; ++c) {
    // The middle key comes first, then one at n, just past the last frame n - 1, and then frame 0.
    // No frame is complete until all channels cover it, so completion does not run in frame order.
    channels[c].keys = {{kFrames / 2, 1.0f}, {kFrames, 2.0f}, {0, 3.0f}};
    channels[c].end_value = 4.0f;
  }
  ASSERT_TRUE(Read([&](CChunkStream& out) {
    tools::WriteChunk(out, kTagKSPS,
                      [&](CChunkStream& c) { tools::WriteSplineKeys(c, 4, channels); });
  }));
  CNodeAnimation* animation = FirstAnimation(object);
  ASSERT_EQ(animation->GetKeyCount(), kFrames);
  // The counter shows that no insertion had to search for its place. With 200000 frames, a search
  // per key would make the load time grow with the square of the length.
  EXPECT_EQ(animation->GetKeysWalked(), 0u);
  uint32_t expected = 0;
  // Following the links checks the list order itself. Together with the key count above it proves
  // that each frame from 0 to n - 1 occurs exactly once.
  for (const CAnimationKey* key = static_cast<const CAnimationKey*>(animation->GetKeys().GetHead());
       key; key = static_cast<const CAnimationKey*>(key->GetNext())) {
    ASSERT_EQ(key->frame, expected++);
  }
}

// Keys are charged to the load before they are made: a chunk whose 2^20 keys the budget
// cannot hold makes none, and the chunk after it, for another object, makes its keys.
TEST_F(BlockTest, KeysTheBudgetCannotHoldAreRefusedAndTheNextChunkLoads) {
  constexpr int32_t kClaimed = 1 << 20;
  for (const uint32_t codec : {kTagKSUN, kTagKWVS}) {
    SCOPED_TRACE(codec == kTagKSUN ? "KSUN" : "KWVS");
    // Each codec gets its own engine, blocks and budget, so what one codec charged cannot
    // influence the result of the other.
    AnimationTestEngine local;
    CKeyframeBlock first, second;
    first.SetEngine(&local);
    second.SetEngine(&local);
    CTransformObject* hostile = local.AddDummy(5, "Hostile", 4);
    CTransformObject* after = local.AddDummy(6, "After", 4);
    local.authoring_version = 4000;
    platform::base::DecodeBudget budget;
    CBudgetInForce in_force(&budget);
    tools::SampledKeys many = Samples(codec, 5, kClaimed);
    many.key_count = kClaimed;
    many.sample_count = kClaimed;
    // Refusing the keys is not a stream failure: the read still succeeds, and the animation is
    // left empty instead of partly filled.
    ASSERT_TRUE(local.ReadBlock(first, [&](CChunkStream& out) {
      // Writing the file is the test's work, not the load's.
      CBudgetInForce unbudgeted(nullptr);
      tools::WriteChunk(out, codec, [&](CChunkStream& c) { tools::WriteSampledKeys(c, many); });
    }));
    EXPECT_EQ(FirstAnimation(hostile)->GetKeyCount(), 0);
    // A refused charge must not mark the budget as spent, or the small chunk for the second object
    // would be refused with it.
    EXPECT_FALSE(budget.spent());
    EXPECT_LE(budget.peak(), platform::base::DecodeBudget::kBaseBytes);
    tools::SampledKeys few = Samples(codec, 6, 4);
    few.key_count = 4;
    few.sample_count = 4;
    ASSERT_TRUE(local.ReadBlock(second, [&](CChunkStream& out) {
      tools::WriteChunk(out, codec, [&](CChunkStream& c) { tools::WriteSampledKeys(c, few); });
    }));
    EXPECT_EQ(FirstAnimation(after)->GetKeyCount(), 4);
  }
}

// The engine has no objects at all here. An unknown tag and a chunk for the missing object 99 both
// have to be passed over up to the end of the body, and neither may leave a target or a current
// animation behind.
TEST_F(BlockTest, ChunksForNoObjectAreConsumedAndOthersSkipped) {
  tools::SampledKeys keys = Samples(kTagKSUN, 99, 3);
  EXPECT_TRUE(Read([&](CChunkStream& out) {
    tools::WriteChunk(out, MakeTag("XTRA"), [](CChunkStream& c) { c.WriteInt(1); });
    tools::WriteChunk(out, kTagKSUN, [&](CChunkStream& c) { tools::WriteSampledKeys(c, keys); });
  }));
  EXPECT_EQ(block.GetTarget(), nullptr);
  EXPECT_EQ(block.GetCurrentAnimation(), nullptr);
}

TEST_F(BlockTest, StreamCutInsideACodecChunkFailsTheRead) {
  engine.AddDummy(5, "Walker", 4);
  CMemoryStream memory;
  {
    // The stream is written by hand because the chunk has to lie about its length: it announces
    // 400 bytes and only one integer follows, with no end tag. The writer is gone before the
    // reader opens the same memory.
    auto out = CChunkStream::InitOverMemory(memory, true);
    out->WriteInt(kTagKSUN);
    out->WriteInt(uint32_t{400});  // a length past the bytes that follow
    out->WriteInt(int32_t{10});
  }
  auto in = CChunkStream::InitOverMemory(memory, false);
  EXPECT_FALSE(block.Read(*in));
}

// The mesh has three vertices, and the tracks below have fewer, as many or more, which is what
// decides the vertex count a track ends up with.
struct VertexBlockTest : ::testing::Test {
  AnimationTestEngine engine;
  CVertexKeyframeBlock block;
  CMeshObject* mesh = nullptr;
  void SetUp() override {
    block.SetEngine(&engine);
    mesh = engine.AddMesh(2, "Flag", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  }
  // Frame f puts source vertex v at (v, f, 0).
  static tools::VertexTrack Track(uint32_t codec, int32_t vertices, int32_t frames) {
    tools::VertexTrack track;
    track.codec = codec;
    track.name = "Flag";
    track.vertex_count = vertices;
    track.frame_count = frames;
    for (int32_t f = 0; f < frames; ++f) {
      std::vector<float> p;
      // The coordinates name their origin: x is the source vertex and y the index of the stored
      // array, so a single position read back tells where it came from.
      for (int32_t v = 0; v < vertices; ++v) p.insert(p.end(), {float(v), float(f), 0.0f});
      track.positions.push_back(p);
    }
    return track;
  }
  bool Read(const tools::VertexTrack& track) {
    return engine.ReadBlock(block, [&](CChunkStream& out) {
      tools::WriteChunk(out, track.codec,
                        [&](CChunkStream& c) { tools::WriteVertexTrack(c, track); });
    });
  }
};

TEST_F(VertexBlockTest, TrackAttachesToTheMeshOfItsName) {
  struct Case {
    const char* what;
    tools::VertexTrack track;
    int32_t vertex_count;
  };
  // Both entries point at source vertex 1, so the first two mesh vertices share it. The table is
  // shorter than the mesh, yet the track still counts all 3 vertices.
  tools::VertexTrack indexed = Track(kTagVSUC, 2, 4);
  indexed.indices = {1, 1};  // the mesh's third vertex keeps its own position
  tools::VertexTrack wide = Track(kTagVSWV, 5, 4);
  tools::VertexTrack narrow = Track(kTagVSWV, 2, 4);
  // VSWV tracks are cut to the mesh, 5 becoming 3, but not padded, so 2 stays 2. The VSCK track
  // keeps its own 4 even though the mesh has only 3. All four go through one block, each replacing
  // the mesh's previous track.
  const Case cases[] = {
      {"indexed", indexed, 3},
      {"more vertices than the mesh", wide, 3},
      {"fewer vertices than the mesh", narrow, 2},
      {"per frame", Track(kTagVSCK, 4, 4), 4},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Read(c.track)) << c.what;
    auto track = mesh->GetVertexTrack();
    ASSERT_NE(track, nullptr) << c.what;
    EXPECT_EQ(track->GetVertexCount(), c.vertex_count) << c.what;
    EXPECT_EQ(track->GetFrameCount(), 4) << c.what;
    EXPECT_EQ(track->GetMesh(), mesh) << c.what;
    EXPECT_EQ(track->GetCodec()->GetId(), c.track.codec) << c.what;
    EXPECT_EQ(block.GetTarget(), mesh) << c.what;
    float p[3];
    track->GetVertexPosition(3, 1, p);
    EXPECT_EQ(p[1], 3.0f) << c.what;
  }
  float p[3];
  // Frame 9 lies past the 4 frames of the last track and gives frame 3, the final one. Wrapping
  // around would have given 9 mod 4 = 1.
  mesh->GetVertexTrack()->GetVertexPosition(9, 0, p);
  EXPECT_EQ(p[1], 3.0f);
}

TEST_F(VertexBlockTest, StoredFramesAndMissingMeshes) {
  tools::VertexTrack stored = Track(kTagVSWO, 3, 2);
  // The track spans 10 frames but brings only two position arrays, one for frame 0 and one for
  // frame 5.
  stored.frame_count = 10;
  stored.stored_frames = {0, 5};
  ASSERT_TRUE(Read(stored));
  auto track = mesh->GetVertexTrack();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetStoredFrames(), (std::vector<int32_t>{0, 5}));
  float p[3];
  track->GetVertexPosition(5, 2, p);
  EXPECT_EQ(p[0], 2.0f);
  EXPECT_EQ(p[1], 1.0f);  // stored frame 5 is the second stored array
  track->GetVertexPosition(4, 2, p);
  // Either stored array would give x = 2 for vertex 2, so an x of 0 shows that a frame without an
  // array of its own does not borrow one from a neighbour.
  EXPECT_EQ(p[0], 0.0f);
  // A chunk naming no mesh object leaves the mesh's track alone.
  tools::VertexTrack elsewhere = Track(kTagVSCK, 3, 2);
  elsewhere.name = "Nobody";
  ASSERT_TRUE(Read(elsewhere));
  // The same track object must still be attached, not an equal copy. The unmatched chunk is
  // nevertheless consumed, as the successful read shows.
  EXPECT_EQ(mesh->GetVertexTrack(), track);
}

}  // namespace
}  // namespace plenar
