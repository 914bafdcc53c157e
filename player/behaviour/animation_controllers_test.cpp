// The animation, vertex-animation and speech-script controllers' frames and settings.
#include "player/behaviour/animation_controllers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

// Packs the chunk notation in text into bytes, copies them into a memory stream and lets the
// controller read them through its normal Read. A packing error fails the test with its message,
// but the read still runs and its result is returned.
bool ReadSettings(CMotionController& controller, const std::string& text) {
  std::vector<uint8_t> bytes;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &error)) << error.message;
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return controller.Read(*stream);
}

TEST(AnimationControllersTest, PlayFramesRunFromBeginTowardEnd) {
  struct Case {
    float position, lead_in;
    int32_t begin, end;
    bool use_explicit;
    float explicit_duration;
    int32_t frame;
  };
  // Frames last 1000/30 ms, so 10 to 40 takes 1000 ms and position 500 gives 10 + 15 = 25. Played
  // backward, 40 to 10 starts at 39 and reaches 10 just before the end. An explicit duration
  // replaces the frame rate: 250 of 500 ms over 10 frames is frame 5. Inside a lead-in of 200 the
  // begin frame shows, and a position far past the end stays on the end frame.
  for (const Case& c : {
           Case{0, 0, 10, 40, false, 0, 10},
           Case{500, 0, 10, 40, false, 0, 25},
           Case{999.4f, 0, 10, 40, false, 0, 39},
           Case{1000, 0, 10, 40, false, 0, 40},
           Case{0, 0, 40, 10, false, 0, 39},
           Case{999.4f, 0, 40, 10, false, 0, 10},
           Case{250, 0, 0, 10, true, 500, 5},
           Case{100, 200, 0, 10, false, 0, 0},
           Case{5000, 0, 3, 0, false, 0, 0},
       }) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(PlayFrame(c.position, c.lead_in, c.begin, c.end, c.use_explicit, c.explicit_duration),
              c.frame);
  }
}

TEST(AnimationControllersTest, SettingsAndDurations) {
  CAnimationPlayController play;
  ASSERT_TRUE(ReadSettings(play, R"(
      chunk 7443 { f64 250; u8 0 0 0; i32 10 40; u8 0; f64 0; i32 7; u8 1 0 }
      chunk 7469 { str "Walk" }
      chunk 7444 { u8 1; u8 0; i32 3; u8 1; matrix 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1; str "" }
      end)"));
  // The lead-in of 250 plus 30 frames of 33.33 ms each.
  EXPECT_FLOAT_EQ(play.GetDuration(), 1250.0f);
  EXPECT_STREQ(play.GetName(), "Walk");
  EXPECT_FALSE(play.IsWholeSubtree());
  EXPECT_TRUE(play.IsLooping());
  // Moving the end frame recomputes the duration: 10 frames are left after the same lead-in.
  play.SetEndFrame(20);
  EXPECT_FLOAT_EQ(play.GetDuration(), 250.0f + 10 * 33.333333f);
  auto copy = play.Clone();
  EXPECT_STREQ(copy->GetName(), "Walk");
  EXPECT_FLOAT_EQ(copy->GetDuration(), play.GetDuration());

  CAnimationJumpController jump;
  // A new jump takes 1000 ms; the chunk read next replaces that with its stored 0.
  EXPECT_FLOAT_EQ(jump.GetDuration(), 1000.0f);
  ASSERT_TRUE(ReadSettings(jump, "chunk 7443 { f64 0; u8 0 1; i32 12 0 } end"));
  EXPECT_FLOAT_EQ(jump.GetDuration(), 0.0f);
  EXPECT_EQ(jump.GetTargetFrame(), 12);

  CVertexAnimationController vertex;
  vertex.SetKind(kKindVertexAnimationJump);
  EXPECT_FLOAT_EQ(vertex.GetDuration(), 1000.0f);
  // A kind the controller does not accept leaves the earlier one in place.
  vertex.SetKind(3);
  EXPECT_EQ(vertex.GetKind(), kKindVertexAnimationJump);
  CVertexAnimationController play_vertices;
  ASSERT_TRUE(ReadSettings(play_vertices,
                           "chunk 7443 { f64 100; u8 1; i32 0 30; u8 1; f64 400; i32 0 } end"));
  // The explicit 400 ms is added to the lead-in of 100; the 30 frames at their normal rate would
  // have given 1100.
  EXPECT_FLOAT_EQ(play_vertices.GetDuration(), 500.0f);

  CSpeechScriptController speech;
  ASSERT_TRUE(ReadSettings(speech, "chunk 7443 { str \"Hello\" } end"));
  EXPECT_STREQ(speech.GetShapeSetName(), "Hello");
  EXPECT_EQ(speech.GetKind(), kKindSpeechScript);
  EXPECT_STREQ(SpeechMorphTargetName(17), "Viseme_Blink_L");
  // An index past the named targets gives null, so callers have to test the result.
  EXPECT_EQ(SpeechMorphTargetName(19), nullptr);
}

// The play controller's deltas add up to the key of the frame on top of the rest
// transform; a jump of time 0 goes to its frame on the first update.
TEST(AnimationControllersTest, DeltasAddUpToTheFramesKey) {
  CNodeAnimation animation;
  // Each key's x translation equals its frame number, so a wrong frame shows at once in the
  // object's position.
  for (int f = 0; f < 61; ++f) {
    CMatrix4x4 m;
    m.SetAxisRotation(0.01f * static_cast<float>(f), 1);
    m.SetTranslation(static_cast<float>(f), 0, 0);
    animation.AddKey(f, m, true);
  }
  CTransformObject object(nullptr);
  CMatrix4x4 rest;
  rest.SetIdentity();
  rest.SetTranslation(0, 5, 0);
  object.SetTransform(rest);
  CAnimationPlayController play;
  play.SetAnimation(&animation);
  play.SetTarget(&object);
  play.SetFrames(10, 40);
  play.Start();
  // These times fall on frames 10, 25 and 39. The object is not put back to rest between them, so
  // each check covers the sum of the deltas applied so far.
  for (float t : {0.0f, 500.0f, 999.4f}) {
    play.Update(t);
    play.ApplyToObject(&object, nullptr);
    CMatrix4x4 expected;
    rest.Multiply(&expected, animation.GetKeyTransform(play.GetFrame(), 0));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(object.GetTransform().m[i], expected.m[i], 1e-4f) << t;
  }
  EXPECT_EQ(play.GetFrame(), 39);

  CAnimationJumpController jump;
  jump.SetAnimation(&animation);
  jump.SetTarget(&object);
  jump.SetTargetFrame(3);
  jump.SetTransitionTime(0.0f);
  // Back to rest, so that the x of 3 checked below comes from the jump alone.
  object.SetTransform(rest);
  jump.Start();
  jump.Update(0.0f);
  jump.ApplyToObject(&object, nullptr);
  EXPECT_NEAR(object.GetTransform().m[3], 3.0f, 1e-5f);
}

}  // namespace
}  // namespace plenar
