// Transform controllers: rotation orders, scales, durations, settings and clones, and an
// object turned over time.
#include "player/behaviour/transform_controller.h"

#include "player/behaviour/motion_factory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/behaviour/motion_factory.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/property_object.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

// The cast is unchecked, so it holds only while the channel still has a linear track, such as the
// one the constructor puts there.
CTrack7452* LinearOf(CTransformController& c, int channel) {
  return static_cast<CTrack7452*>(c.GetChannel(channel));
}

// An amount is the whole change over the duration, and SetDuration gives the three tracks the same
// length, so they run and end together.
void SetAmounts(CTransformController& c, float a, float b, float d, float duration) {
  const float amounts[] = {a, b, d};
  for (int i = 0; i < 3; ++i) LinearOf(c, i)->SetAmount(amounts[i]);
  c.SetDuration(duration);
}

CMatrix4x4 Rotation(float angle, int16_t axis) {
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetAxisRotation(angle, axis);
  return m;
}

void ExpectMatrixNear(const CMatrix4x4& a, const CMatrix4x4& b, float tolerance = 1e-6f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

TEST(TransformControllerTest, RotationOrdersTranslationAndScale) {
  struct Case {
    uint8_t order;
    int16_t axes[3];
  };
  const Case orders[] = {{0, {0, 1, 2}}, {1, {0, 2, 1}}, {2, {1, 2, 0}}, {3, {1, 0, 2}},
                         {4, {2, 0, 1}}, {5, {2, 1, 0}}, {6, {0, 1, 0}}, {7, {1, 2, 1}},
                         {8, {2, 0, 2}}, {9, {2, 0, 2}}};
  // One controller serves all the cases on purpose: order 9 has no axes of its own and must still
  // show the 2, 0, 2 that order 8 left behind.
  CTransformController rotation(nullptr);
  for (const Case& c : orders) {
    // The cast makes the trace print a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(c.order));
    rotation.SetRotationOrder(c.order);
    EXPECT_EQ(rotation.GetRotationOrder(), c.order);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rotation.GetAxis(i), c.axes[i]);
  }

  // Order 6 applies channels 0 and 2 about X.
  rotation.SetRotationOrder(6);
  SetAmounts(rotation, 0.2f, 0.4f, 0.8f, 1000);
  rotation.Start();
  // The first update after Start marks time zero. The one at 500 then covers half of the 1000 ms,
  // so the amounts 0.2, 0.4 and 0.8 yield angles of 0.1, 0.2 and 0.4.
  rotation.Update(0);
  rotation.Update(500);
  CMatrix4x4 expected = Rotation(0.1f, 0);
  expected.MultiplyBy(Rotation(0.2f, 1));
  expected.MultiplyBy(Rotation(0.4f, 0));
  ExpectMatrixNear(rotation.GetAppliedMatrix(), expected);
  EXPECT_TRUE(rotation.HasMoved());

  CTransformController translation(nullptr);
  translation.SetKind(kKindTranslation);
  translation.SetKind(7);  // refused
  EXPECT_EQ(translation.GetKind(), kKindTranslation);
  SetAmounts(translation, 1, -2, 4, 100);
  translation.Start();
  translation.Update(0);
  // A quarter of the 100 ms: 1, -2 and 4 become 0.25, -0.5 and 1, found in the last column of the
  // first three matrix rows.
  translation.Update(25);
  EXPECT_FLOAT_EQ(translation.GetAppliedMatrix().m[3], 0.25f);
  EXPECT_FLOAT_EQ(translation.GetAppliedMatrix().m[7], -0.5f);
  EXPECT_FLOAT_EQ(translation.GetAppliedMatrix().m[11], 1.0f);

  // A scale ramping 0 to 1 doubles the size over the cycle; -1.5 collapses the axis.
  CTransformController scale(nullptr);
  scale.SetKind(kKindScale);
  SetAmounts(scale, 1, -1.5f, 0, 1000);
  scale.Start();
  // Each update yields only a relative factor, so the total size is the product of them all.
  float product[3] = {1, 1, 1};
  for (float t : {0.0f, 250.0f, 600.0f, 1000.0f}) {
    scale.Update(t);
    for (int i = 0; i < 3; ++i) product[i] *= scale.GetAppliedMatrix().m[5 * i];
  }
  // The scales 1.25, 1.6 and 2 come out as factors 1.25, 1.28 and 1.25, whose product is 2.
  EXPECT_NEAR(product[0], 2.0f, 1e-6f);
  // The offset passes through -0.375 and -0.9, scales 0.625 and 0.1, and ends at -1.5, which is
  // clamped to scale 0 and so gives a last factor of 0.
  EXPECT_FLOAT_EQ(product[1], 0.0f);
  EXPECT_FLOAT_EQ(product[2], 1.0f);
}

TEST(TransformControllerTest, AShorterChannelStopsWhereItEnded) {
  CTransformController c(nullptr);
  c.SetKind(kKindTranslation);
  LinearOf(c, 0)->SetAmount(1);
  LinearOf(c, 1)->SetAmount(2);
  c.GetChannel(0)->SetDuration(100);
  c.GetChannel(1)->SetDuration(400);
  c.Start();
  float moved[2] = {0, 0};
  // Steps of 30 do not divide 100, so channel 0 ends between two updates: 30, 60 and 90 add 0.3
  // each and 120 adds the remaining 0.1. From 150 on it must add nothing, or the sum would pass 1.
  for (float t = 0; t <= 400; t += 30) {
    c.Update(t);
    moved[0] += c.GetAppliedMatrix().m[3];
    moved[1] += c.GetAppliedMatrix().m[7];
  }
  // This last step is not added to the sums, so moved[1] stops at 390 of 400 ms, which is 1.95.
  c.Update(400);
  EXPECT_NEAR(moved[0], 1.0f, 1e-5f);
  EXPECT_NEAR(moved[1], 2.0f * 390 / 400, 1e-5f);
}

TEST(TransformControllerTest, DurationsFollowTheTracks) {
  CTransformController c(nullptr);
  const float durations[] = {1000, 2000, 500};
  for (int i = 0; i < 3; ++i) c.GetChannel(i)->SetDuration(durations[i]);
  // The tracks were changed directly, yet the result is right because GetDuration asks them each
  // time.
  EXPECT_FLOAT_EQ(c.GetDuration(), 2000.0f);
  // Unlike ScaleDuration, this gives the tracks one length and drops their proportions.
  c.SetDuration(500);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(c.GetChannel(i)->GetDuration(), 500.0f);
  EXPECT_FLOAT_EQ(c.GetDuration(), 500.0f);

  for (int i = 0; i < 3; ++i) c.GetChannel(i)->SetDuration(durations[i]);
  // Brings the controller's stored duration to 2000, the base that ScaleDuration divides by; the
  // direct track changes around it do not touch that value.
  c.SetDuration(2000);
  // Gives 2000, 2000 and 1000 ms, so scaling 2000 to 1000 halves them to 1000, 1000 and 500.
  for (int i = 0; i < 3; ++i) c.GetChannel(i)->SetDuration(durations[i] * (i == 1 ? 1 : 2));
  c.ScaleDuration(1000);
  EXPECT_FLOAT_EQ(c.GetChannel(0)->GetDuration(), 1000.0f);
  EXPECT_FLOAT_EQ(c.GetChannel(1)->GetDuration(), 1000.0f);
  EXPECT_FLOAT_EQ(c.GetChannel(2)->GetDuration(), 500.0f);
  c.ScaleDuration(-5);  // ignored
  EXPECT_FLOAT_EQ(c.GetChannel(0)->GetDuration(), 1000.0f);

  // Looping, repeats and ping-pong reach the tracks.
  c.SetLooping(1);
  c.SetRepeatCount(4);
  c.SetPingPong(1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(c.GetChannel(i)->IsLooping());
    EXPECT_EQ(c.GetChannel(i)->GetRepeatCount(), 4);
    EXPECT_TRUE(c.GetChannel(i)->IsPingPong());
  }
  EXPECT_EQ(c.GetChannel(3), nullptr);
  EXPECT_EQ(c.GetChannel(-1), nullptr);
}

// Packs the settings text into chunk bytes and lets the controller read them back from memory. A
// packing failure is recorded but does not stop the helper, so callers check the returned result
// too.
bool ReadController(CMotionController& controller, const std::string& text) {
  std::vector<uint8_t> bytes;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &error)) << error.message;
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return controller.Read(*stream);
}

TEST(TransformControllerTest, SettingsAndClones) {
  CTransformController prototype(nullptr);
  prototype.SetKind(kKindTranslation);
  // The common settings come before the tracks, which take over looping and repeats as they are
  // put in their slots. The unknown QQQQ chunk must not make the read fail.
  ASSERT_TRUE(ReadController(prototype, R"(
      settings sound "whoosh"
      settings common loop repeat 3 flags 0x84 frame 1 0 0 5  0 1 0 6  0 0 1 7  0 0 0 1 name "Pivot"
      settings order 4
      track linear 1 2.5 800
      track power 2 1 400
      track linear 5 9 9000
      chunk QQQQ { i32 1 }
      end)"));
  EXPECT_STREQ(prototype.GetSoundName(), "whoosh");
  EXPECT_TRUE(prototype.IsLooping());
  EXPECT_EQ(prototype.GetRepeatCount(), 3);
  EXPECT_EQ(prototype.GetReferenceFlags(), 0x84);
  // The frame is listed row by row, so element 7 is the last number of the second row.
  EXPECT_FLOAT_EQ(prototype.GetFixedReference().m[7], 6.0f);
  EXPECT_STREQ(prototype.GetName(), "Pivot");
  // Order 4 maps the channels to axes 2, 0 and 1; it is read and kept although this controller
  // translates.
  EXPECT_EQ(prototype.GetAxis(0), 2);
  // Channel 5 is dropped; the longest track sets the duration.
  EXPECT_FLOAT_EQ(prototype.GetDuration(), 800.0f);
  EXPECT_EQ(prototype.GetChannel(2)->GetTrackKind(), kTrackPower);
  EXPECT_TRUE(prototype.GetChannel(1)->IsLooping());

  prototype.SetActionId(17);
  auto clone = prototype.Clone();
  ASSERT_NE(clone, nullptr);
  auto& copy = static_cast<CTransformController&>(*clone);
  EXPECT_EQ(copy.GetKind(), kKindTranslation);
  EXPECT_EQ(copy.GetActionId(), 17);
  EXPECT_EQ(copy.GetAxis(0), 2);
  EXPECT_EQ(copy.GetAxis(1), 0);
  EXPECT_EQ(copy.GetAxis(2), 1);
  EXPECT_STREQ(copy.GetName(), "Pivot");
  EXPECT_STREQ(copy.GetSoundName(), "whoosh");
  EXPECT_EQ(copy.GetReferenceFlags(), 0x84);
  EXPECT_FLOAT_EQ(static_cast<CTrack7452*>(copy.GetChannel(1))->GetAmount(), 2.5f);
  EXPECT_EQ(copy.GetChannel(2)->GetTrackKind(), kTrackPower);
  // The clone must own its tracks, or running it would also advance the prototype.
  EXPECT_NE(copy.GetChannel(1), prototype.GetChannel(1));
  EXPECT_FLOAT_EQ(copy.GetDuration(), 800.0f);
}

TEST(TransformControllerTest, TurnsAnObjectOverTime) {
  // Channel 2 turns pi/2 over 1000 ms: pi/4 at 500, pi/2 at 1000 and no further.
  CTransformController c(nullptr);
  // Only channel 2 has an amount, and by default it turns about axis 2, so the result is a plain
  // rotation about Z.
  SetAmounts(c, 0, 0, 1.5707964f, 1000);
  CTransformObject object(nullptr);
  CMatrix4x4 identity;
  identity.SetIdentity();
  object.SetTransform(identity);
  c.Start();
  struct Step {
    float now;
    float angle;
  };
  for (const Step& s : {Step{0, 0}, Step{250, 0.3926991f}, Step{500, 0.7853982f},
                        Step{1000, 1.5707964f}, Step{1500, 1.5707964f}}) {
    SCOPED_TRACE(s.now);
    // Once the controller is done the object is left alone. Applying the matrix again would turn
    // it further, since the matrix holds a change and not a position.
    if (c.IsRunning() && !c.IsDone()) {
      c.Update(s.now);
      c.ApplyToObject(&object, nullptr);
    }
    // Checked outside the condition so that the step at 1500 proves the object stayed at pi/2.
    // Before that, changes of pi/8, pi/8 and pi/4 have added up on the object.
    ExpectMatrixNear(object.GetTransform(), Rotation(s.angle, 2), 2e-6f);
  }
  EXPECT_TRUE(c.IsDone());

  // A reset restarts the tracks from their beginning.
  c.Reset();
  c.Start();
  // The clock starts anew here: 2000 becomes the zero point, and 2500 is halfway through the 1000
  // ms.
  c.Update(2000);
  c.Update(2500);
  EXPECT_NEAR(c.GetChannel(2)->GetValue(), 0.7853982f, 1e-6f);
}

TEST(MotionFactoryTest, PrototypesAndOlderFilesConversions) {
  struct Prototype {
    int32_t type;
    uint8_t kind;
  };
  // Several types share a kind: 45, 62 and 63 all make an arcball controller.
  for (const Prototype p : {Prototype{41, kKindRotation}, Prototype{42, kKindLookAt},
                            Prototype{43, kKindTranslation}, Prototype{45, kKindArcball},
                            Prototype{53, kKindScale}, Prototype{62, kKindArcball},
                            Prototype{63, kKindArcball}, Prototype{64, kKindNavigation},
                            Prototype{44, 1}, Prototype{47, 6}, Prototype{50, 7},
                            Prototype{51, 8}, Prototype{60, 14}}) {
    auto controller = MakeMotionPrototype(p.type, nullptr);
    ASSERT_NE(controller, nullptr) << p.type;
    EXPECT_EQ(controller->GetKind(), p.kind) << p.type;
  }
  // These types have no prototype, so callers of the factory must be ready for null.
  for (int32_t type : {52, 59, 61}) EXPECT_EQ(MakeMotionPrototype(type, nullptr), nullptr);

  // Rotations and translations of headers built before 4000: untimed linear tracks of
  // looping controllers scale by 0.03003003; shorter channels hold until the longest ends.
  struct Conversion {
    int32_t type, build, version;
    bool looping;
    float amounts[3], holds[3];
  };
  // With durations 0, 500 and 1000, the holds fill each channel up to 1000 ms. Only channel 0 is
  // untimed, so only its 10 is scaled, and only in the looping row; build 4000 is left unchanged.
  // For scales the version decides: 940 takes 1 off each amount, 941 does not, and neither adds a
  // hold.
  const Conversion conversions[] = {
      {41, 3999, 951, true, {10 * 0.03003003f, 2, 3}, {1000, 500, 0}},
      {43, 3999, 951, false, {10, 2, 3}, {1000, 500, 0}},
      {41, 4000, 951, true, {10, 2, 3}, {0, 0, 0}},
      {53, 3000, 940, false, {9, 1, 2}, {0, 0, 0}},
      {53, 3000, 941, false, {10, 2, 3}, {0, 0, 0}},
  };
  for (const Conversion& c : conversions) {
    // Type and version share one number in the trace: 41 and 951 show as 4100951.
    SCOPED_TRACE(c.type * 100000 + c.version);
    auto controller = MakeMotionPrototype(c.type, nullptr);
    auto& t = static_cast<CTransformController&>(*controller);
    const float durations[3] = {0, 500, 1000};
    for (int i = 0; i < 3; ++i) {
      // Gives the amounts 10, 2 and 3 that the table starts from.
      LinearOf(t, i)->SetAmount(static_cast<float>(i == 0 ? 10 : i + 1));
      t.GetChannel(i)->SetDuration(durations[i]);
    }
    // Must come before the conversion, which scales untimed tracks only when the controller loops.
    t.SetLooping(c.looping);
    ConvertLegacyMotion(c.type, controller.get(), c.build, c.version);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(LinearOf(t, i)->GetAmount(), c.amounts[i]) << i;
      EXPECT_FLOAT_EQ(t.GetChannel(i)->GetHoldTime(), c.holds[i]) << i;
    }
  }
}

}  // namespace
}  // namespace plenar
