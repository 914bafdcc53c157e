// Dynamics tracks: values over their cycles, settings read back, clones.
#include "player/behaviour/motion_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/behaviour/motion_random.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

// One checkpoint: the time handed to Update and the value expected straight after it.
struct Sample {
  float now;
  float value;
};

// The same track runs through the whole list, so each value is checked with the state that the
// earlier updates left behind. The trace names the time at which a check failed.
void ExpectValues(CMotionTrack& track, const std::vector<Sample>& samples) {
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.now);
    track.Update(s.now);
    EXPECT_NEAR(track.GetValue(), s.value, 1e-4f);
  }
}

// The settings go in before Reset and Start, so that the run begins with all of them in place. The
// track has no engine.
std::unique_ptr<CTrack7452> Linear(float amount, float duration, uint8_t looping,
                                   uint8_t ping_pong, int32_t repeat) {
  auto track = std::make_unique<CTrack7452>(nullptr);
  track->SetAmount(amount);
  track->SetDuration(duration);
  track->SetLooping(looping);
  track->SetPingPong(ping_pong);
  track->SetRepeatCount(repeat);
  track->Reset();
  track->Start();
  return track;
}

TEST(MotionTrackTest, LinearRampsRepeatsAndLoops) {
  struct Case {
    const char* name;
    float amount, duration;
    uint8_t looping, ping_pong;
    int32_t repeat;
    std::vector<Sample> samples;
  };
  // Time 1500 in the accumulating case is one whole cycle and a half: 90 + 45 = 135, and past the
  // third cycle the total stays at 270. With ping-pong the second cycle runs back, so 1500 gives
  // 45. Looping at 2500 gives 2.5 * 10 = 25; the very late sample checks that the fraction of a
  // cycle survives 1000 whole ones.
  const Case cases[] = {
      {"three cycles accumulate", 90, 1000, 0, 0, 3,
       {{0, 0}, {1000, 90}, {1500, 135}, {3000, 270}, {3500, 270}}},
      {"ping-pong goes back and forth", 90, 1000, 0, 1, 3,
       {{0, 0}, {500, 45}, {1000, 90}, {1500, 45}, {2000, 0}, {2500, 45}, {3000, 90}}},
      {"looping keeps counting", 10, 1000, 1, 0, 1, {{0, 0}, {2500, 25}, {1000000.5f, 10000.005f}}},
      {"single cycle ends at the amount", 4, 100, 0, 0, 1, {{0, 0}, {50, 2}, {400, 4}}},
      {"no duration gives the amount each time", 3, 0, 1, 0, 1, {{0, 3}, {10, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto track = Linear(c.amount, c.duration, c.looping, c.ping_pong, c.repeat);
    ExpectValues(*track, c.samples);
  }

  // A hold time pads the cycle: the amount is reached early and held.
  auto held = Linear(10, 800, 0, 0, 1);
  // The duration grows to 800 + 200 = 1000 while the ramp still ends at 1000 - 200 = 800, so 400
  // is half way and gives 5. The samples at 800 and 950 are both 10, hence the delta of 0 after
  // the last one.
  held->SetHoldTime(200);
  EXPECT_FLOAT_EQ(held->GetDuration(), 1000.0f);
  ExpectValues(*held, {{0, 0}, {400, 5}, {800, 10}, {950, 10}});
  EXPECT_FLOAT_EQ(held->GetDelta(), 0.0f);

  // Untimed tracks give their amount and ignore durations.
  CTrack7452 untimed(nullptr);
  // This has to come before the duration and the hold time are set, because it is what makes the
  // track ignore them.
  untimed.SetTimed(false);
  untimed.SetAmount(2.5f);
  untimed.SetDuration(100);
  untimed.SetHoldTime(50);
  EXPECT_FLOAT_EQ(untimed.GetDuration(), 0.0f);
  untimed.Update(7);
  EXPECT_FLOAT_EQ(untimed.GetValue(), 2.5f);
  // The value before the first update counts as 0, so the whole amount appears as change.
  EXPECT_FLOAT_EQ(untimed.GetDelta(), 2.5f);
}

TEST(MotionTrackTest, WaveformsAndEnvelope) {
  struct Case {
    const char* name;
    uint8_t waveform;
    float at;
    float value;
  };
  // Period 1000, peak level 2 over the whole cycle: value = 2 h.
  const Case cases[] = {
      {"sine quarter", kTrackSine, 250, 2},
      {"square at pi is 0", kTrackSquare, 500, 0},
      {"square first half", kTrackSquare, 100, 2},
      {"square second half", kTrackSquare, 700, -2},
      {"triangle quarter", kTrackTriangle, 250, 2},
      {"triangle three quarters", kTrackTriangle, 750, -2},
      {"triangle eighth", kTrackTriangle, 125, 1},
      {"saw half", kTrackSaw, 500, 1},
      {"inverse saw quarter", kTrackInverseSaw, 250, 1.5f},
      {"unknown waveform", 0, 250, 0},
  };
  // At 250 of a period of 1000 the sine is at its top, 1 * 2 = 2. The triangle at 125 is half way
  // up, 0.5 * 2 = 1, and the inverse saw at 250 has fallen by a quarter, 0.75 * 2 = 1.5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTrack7451 track(nullptr);
    track.SetWaveform(c.waveform);
    // Without attack and decay the level is 2 from the start to the end of the sustain phase,
    // which leaves the waveform as the only thing that varies.
    track.SetEnvelope(0, 0, 1000, 2, 0, 0);
    track.Update(0);
    track.Update(c.at);
    EXPECT_NEAR(track.GetValue(), c.value, 1e-5f);
  }

  // Attack 200 from level 0 to 1, sustain 600, decay 200 to 0; a square wave of period
  // 4000 stays at +1 throughout.
  CTrack7451 envelope(nullptr);
  envelope.SetWaveform(kTrackSquare);
  envelope.SetPeriods(4000, 4000);
  // The phases add up to 200 + 600 + 200 = 1000. With the wave fixed at 1 the value is the level
  // itself: 0.5 half way through the attack at 100, and 0.5 again half way through the decay at
  // 900.
  envelope.SetEnvelope(200, 0, 600, 1, 200, 0);
  EXPECT_FLOAT_EQ(envelope.GetDuration(), 1000.0f);
  ExpectValues(envelope, {{0, 0}, {100, 0.5f}, {500, 1}, {900, 0.5f}, {1000, 0}});

  // A period that is not above 0 gives 0 instead of a wrap loop without end.
  CTrack7451 no_period(nullptr);
  no_period.SetEnvelope(0, 0, 1000, 1, 0, 0);
  no_period.SetPeriods(0, 0);
  // The offset of 5 shows that the result is 0 itself and not the offset with a silent wave on
  // top.
  no_period.SetOffsetAndScale(5, 1);
  ExpectValues(no_period, {{0, 0}, {300, 0}});

  // Scaling stretches the phases in proportion; 0 clears them.
  CTrack7451 scaled(nullptr);
  scaled.SetEnvelope(100, 0, 400, 1, 0, 0);
  scaled.ScaleDuration(1000);
  EXPECT_FLOAT_EQ(scaled.GetAttack(), 250.0f);
  EXPECT_FLOAT_EQ(scaled.GetSustain(), 1000.0f);
  EXPECT_FLOAT_EQ(scaled.GetDecay(), 0.0f);
  EXPECT_FLOAT_EQ(scaled.GetDuration(), 1250.0f);
  scaled.ScaleDuration(0);
  EXPECT_FLOAT_EQ(scaled.GetAttack(), 0.0f);
  EXPECT_FLOAT_EQ(scaled.GetDuration(), 1250.0f);
}

TEST(MotionTrackTest, RandomPowerAndLimits) {
  SeedMotionRandom(1);
  // The generator's first numbers from seed 1.
  EXPECT_EQ(MotionRandom(), 41);
  EXPECT_EQ(MotionRandom(), 18467);
  // The two draws above moved the generator on; seeding again lets the tracks below start from the
  // same known sequence.
  SeedMotionRandom(1);

  CTrack7453 constant(nullptr);
  // Equal limits leave one possible value, so the check does not depend on the number drawn.
  constant.SetRange(0.25f, 0.25f);
  constant.Update(0);
  EXPECT_FLOAT_EQ(constant.GetValue(), 0.25f);

  // A ramp to a new random target each cycle, within the range.
  CTrack7453 random(nullptr);
  random.SetRange(-2, 6);
  random.SetDuration(100);
  random.SetLooping(1);
  random.Update(0);
  random.Update(100);
  const float first = random.GetSample();
  EXPECT_GE(first, -2.0f);
  EXPECT_LE(first, 6.0f);
  EXPECT_FLOAT_EQ(random.GetValue(), first);
  // Time 150 lies in the second cycle, so a new target has been drawn. Two draws could coincide in
  // principle; the fixed seed is what makes this check repeatable.
  random.Update(150);
  EXPECT_NE(random.GetSample(), first);

  struct Curve {
    float exponent;
    bool invert, reverse;
    float at, value;
  };
  // The default duration of 1000 applies. At 500 the plain curve gives 0.5^3 = 0.125, and the
  // inverted exponent gives 0.5^(1/3), about 0.7937. Reversed, 250 counts as 0.75 of the way, and
  // 0.75^3 = 0.421875.
  const Curve curves[] = {
      {3, false, false, 500, 0.125f},
      {3, true, false, 500, 0.7937005f},
      {3, false, true, 250, 0.421875f},
      {2, false, false, 1000, 1},
  };
  for (const Curve& c : curves) {
    CTrack7488 power(nullptr);
    power.SetCurve(1, c.exponent, 0, c.invert, c.reverse);
    power.Update(0);
    power.Update(c.at);
    EXPECT_NEAR(power.GetValue(), c.value, 1e-6f);
  }
  CTrack7488 no_duration(nullptr);
  no_duration.SetCurve(2, 3, 1, false, false);
  // With no duration the curve is at its end at once: base 1 + amplitude 2 = 3. The limits are 1 -
  // 2 = -1 and 1 + 2 = 3.
  no_duration.SetDuration(0);
  no_duration.Update(0);
  EXPECT_FLOAT_EQ(no_duration.GetValue(), 3.0f);
  EXPECT_FLOAT_EQ(no_duration.GetMinValue(), -1.0f);
  EXPECT_FLOAT_EQ(no_duration.GetMaxValue(), 3.0f);
}

// Packs the text to bytes, takes the tag off the stream and opens the chunk behind it, since
// ReadTrack wants the tag and the body separately. The memory and both streams are local, so the
// returned track outlives them.
std::unique_ptr<CMotionTrack> ReadTrackText(const std::string& text) {
  std::vector<uint8_t> bytes;
  tools::PackError error;
  EXPECT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &error)) << error.message;
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  const uint32_t tag = stream->PeekTag();
  stream->TakeTag();
  auto chunk = CChunkStream::InitOverChunk(*stream);
  return CMotionTrack::ReadTrack(nullptr, tag, *chunk);
}

// The texts describe a track either as raw chunks with typed values or in the "track" notation;
// both go through the same packing and reading.
TEST(MotionTrackTest, SettingsReadBackAndClones) {
  auto linear = ReadTrackText(
      "chunk 7452 { chunk 7450 { i32 2; f32 1.5; f64 -300 }  chunk XXXX { i32 9 } end }");
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->GetChannel(), 2);
  EXPECT_FLOAT_EQ(static_cast<CTrack7452&>(*linear).GetAmount(), 1.5f);
  EXPECT_FLOAT_EQ(linear->GetDuration(), 0.0f);  // negative durations are stored as 0

  auto wave = ReadTrackText(
      "track wave 1 3 attack 100 0.5 sustain 200 2 decay 300 0.25 offset 1 period 500 700 "
      "phase 90 absolute stored 0 clamp holdpeak");
  ASSERT_NE(wave, nullptr);
  auto& w = static_cast<CTrack7451&>(*wave);
  EXPECT_EQ(w.GetChannel(), 1);
  EXPECT_EQ(w.GetTrackKind(), kTrackTriangle);
  EXPECT_FLOAT_EQ(w.GetAttack(), 100.0f);
  EXPECT_FLOAT_EQ(w.GetSustain(), 200.0f);
  EXPECT_FLOAT_EQ(w.GetDecay(), 300.0f);
  EXPECT_FLOAT_EQ(w.GetDuration(), 600.0f);
  EXPECT_FLOAT_EQ(w.GetMinValue(), 1.0f);  // absolute: the offset
  // The highest level, 2, on top of the offset of 1.
  EXPECT_FLOAT_EQ(w.GetMaxValue(), 3.0f);

  // Both settings chunks are present, and the values of 7463 are the ones that remain: channel 1
  // and the range 3 to 5. Its duration is not a number and is stored as 0.
  auto random = ReadTrackText(
      "chunk 7453 { chunk 7450 { i32 0; f32 4; f32 250 } chunk 7463 { i32 1; f32 3; f32 5; f32 "
      "nan } end }");
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random->GetChannel(), 1);
  EXPECT_FLOAT_EQ(random->GetMinValue(), 3.0f);
  EXPECT_FLOAT_EQ(random->GetMaxValue(), 5.0f);
  EXPECT_FLOAT_EQ(random->GetDuration(), 0.0f);

  // The two layouts of the random track's range.
  for (const char* text : {"track random 1 250 range 4", "track random 1 250 low -2 high 2"}) {
    SCOPED_TRACE(text);
    auto drawn = ReadTrackText(text);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->GetChannel(), 1);
    EXPECT_FLOAT_EQ(drawn->GetMinValue(), -2.0f);
    EXPECT_FLOAT_EQ(drawn->GetMaxValue(), 2.0f);
    EXPECT_FLOAT_EQ(drawn->GetDuration(), 250.0f);
  }

  auto property = ReadTrackText(
      "track property 2 \"node:w.ball\" 400 relative");
  ASSERT_NE(property, nullptr);
  auto& p = static_cast<CTrack7454&>(*property);
  EXPECT_STREQ(p.GetPropertyName(), "node:w.ball");
  EXPECT_TRUE(p.IsRelative());
  EXPECT_FLOAT_EQ(p.GetDuration(), 400.0f);
  p.Update(0);
  p.Update(200);
  EXPECT_FLOAT_EQ(p.GetValue(), 0.0f);  // unresolved: raw 0

  auto power = ReadTrackText(
      "track power 0 2 500 invert reverse base -1 exponent 2");
  ASSERT_NE(power, nullptr);
  power->Update(0);
  power->Update(375);  // t = 1 - 0.75, e = 1/2
  // The curve gives 0.25^(1/2) = 0.5, and 0.5 * 2 - 1 = 0.
  EXPECT_NEAR(power->GetValue(), std::sqrt(0.25f) * 2 - 1, 1e-6f);

  // Clones take the settings but not the channel, and start rewound.
  for (CMotionTrack* track : {linear.get(), wave.get(), random.get(), property.get(), power.get()}) {
    track->SetHoldTime(10);
    auto clone = track->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetTrackKind(), track->GetTrackKind());
    EXPECT_EQ(clone->GetChannel(), 0);
    EXPECT_FLOAT_EQ(clone->GetDuration(), track->GetDuration());
    // Clones of random and property tracks report a hold time of 0; the others report the 10 set
    // above.
    const bool keeps_hold = clone->GetTrackKind() != kTrackRandom &&
                            clone->GetTrackKind() != kTrackProperty;
    EXPECT_FLOAT_EQ(clone->GetHoldTime(), keeps_hold ? 10.0f : 0.0f);
    EXPECT_FLOAT_EQ(clone->GetMinValue(), track->GetMinValue());
    EXPECT_FLOAT_EQ(clone->GetMaxValue(), track->GetMaxValue());
    EXPECT_FLOAT_EQ(clone->GetValue(), 0.0f);
  }

  // A settings chunk cut short of its length header reads as zeros.
  auto cut = ReadTrackText("chunk 7452 { tag 7450 }");
  // The short chunk does not make the read fail: a track comes back, with a duration of 0.
  ASSERT_NE(cut, nullptr);
  EXPECT_FLOAT_EQ(cut->GetDuration(), 0.0f);
}

}  // namespace
}  // namespace plenar
