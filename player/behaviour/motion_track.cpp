/*
 * Works out the value of a controller's channel at the current position of a motion, and the
 * change since the last apply. The base class keeps the timing, the hold and the last value. A
 * subclass's Apply computes a value from its own settings and normally passes it to Settle, which
 * derives the delta. Linear, random and property tracks without a duration bypass Settle and give
 * their whole value as the delta. ReadTrack chooses the subclass by tag and fills it from chunks,
 * while Clone carries the settings into a new track.
 */
#include "player/behaviour/motion_track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "player/behaviour/event_manager.h"
#include "player/behaviour/motion_controller.h"
#include "player/behaviour/motion_random.h"
#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"
#include "player/format/chunk_values.h"
#include "player/scene/property.h"

namespace plenar {
namespace {

constexpr uint32_t kTag7450 = MakeTag("7450");
constexpr uint32_t kTag7463 = MakeTag("7463");


}  // namespace

CMotionTrack::CMotionTrack(CEventManager* engine, uint8_t kind)
    : CMotion(engine), track_kind_(kind) {
  // A track is started as soon as it is made. The qualified call picks the base version, whatever
  // a subclass may override.
  CMotion::Start();
}

// These tags must match the branches of ReadTrack: a tag accepted here without a branch there
// would give null.
bool CMotionTrack::IsTrackTag(uint32_t tag) {
  return tag == MakeTag("7451") || tag == MakeTag("7452") || tag == MakeTag("7453") ||
         tag == MakeTag("7454") || tag == MakeTag("7488");
}

std::unique_ptr<CMotionTrack> CMotionTrack::ReadTrack(CEventManager* engine, uint32_t tag,
                                                      CChunkStream& chunk) {
  std::unique_ptr<CMotionTrack> track;
  if (tag == MakeTag("7451"))
    track = std::make_unique<CTrack7451>(engine);
  else if (tag == MakeTag("7452"))
    track = std::make_unique<CTrack7452>(engine);
  else if (tag == MakeTag("7453"))
    track = std::make_unique<CTrack7453>(engine);
  else if (tag == MakeTag("7454"))
    track = std::make_unique<CTrack7454>(engine);
  else if (tag == MakeTag("7488"))
    track = std::make_unique<CTrack7488>(engine);
  // Null stands for an unknown tag, whose chunk is left unread, as well as for a failed read,
  // whose half-filled track is destroyed here.
  if (!track || !track->Read(chunk)) return nullptr;
  return track;
}

void CMotionTrack::ResetTime(bool keep) {
  // With keep set, the next delta is measured from the last value; otherwise it is measured from
  // 0.
  if (!keep) previous_value_ = value_ = delta_ = 0.0f;
  CMotion::ResetTime(keep);
}

void CMotionTrack::Reset() {
  previous_value_ = value_ = delta_ = 0.0f;
  CMotion::Reset();
}

void CMotionTrack::SetDuration(float duration) {
  // An untimed track keeps the duration it has and ignores the new one.
  if (timed_) duration_ = duration;
}

// For a plain track this is the same as setting the duration. The waveform has its own version,
// which stretches its phases.
void CMotionTrack::ScaleDuration(float duration) {
  if (timed_) duration_ = duration;
}

// Expects a track that has no hold yet, because the hold is added to the duration while hold_time_
// is replaced. A duration of 200 with a hold of 300 becomes 500.
void CMotionTrack::SetHoldTime(float hold) {
  if (!timed_) return;
  duration_ += hold;
  hold_time_ = hold;
}

// Positions beyond RampEnd count as RampEnd, so the value stands still there.
float CMotionTrack::RampPosition() const { return std::min(position_, RampEnd()); }

// Goes in a straight line from 0 to x: at position 250 of a ramp of 1000, an x of 8 gives 2. A
// ramp without length gives the whole x instead of dividing by zero.
float CMotionTrack::RampTo(float x) const {
  const float e = RampEnd();
  return e > 0.0f ? RampPosition() * x / e : x;
}

// Values of 3 and then 5 give a delta of 2. The delta has to be taken before previous_value_ is
// overwritten.
void CMotionTrack::Settle(float value) {
  value_ = value;
  delta_ = value - previous_value_;
  previous_value_ = value;
}

void CMotionTrack::CopyTrackTo(CMotionTrack& other, bool with_hold) const {
  CMotion::CopyTo(other);
  if (with_hold) other.hold_time_ = hold_time_;
  other.timed_ = timed_;
}

// Reads a track's chunks by handing each known tag to its own reader. The readers cannot make the
// read fail; the result is that of ReadChunkList alone.
template <typename Read7450, typename Read7463>
bool CMotionTrack::ReadSettings(CChunkStream& stream, Read7450 read_7450, Read7463 read_7463) {
  return ReadChunkList(
      stream, [](uint32_t tag) { return tag == kTag7450 || tag == kTag7463; },
      [&](CChunkStream& chunk, uint32_t tag) {
        if (tag == kTag7450)
          read_7450(chunk);
        else
          read_7463(chunk);
        return true;
      });
}

// --- Linear ---------------------------------------------------------------------------------

void CTrack7452::Apply() {
  if (amount_ == 0.0f) return;
  if (!timed_) {
    // Untimed, each apply moves by the whole amount, so the movement adds up with the number of
    // applies.
    value_ = delta_ = amount_;
    return;
  }
  if (duration_ == 0.0f) {
    // Without a duration the whole amount comes at once, and a backward cycle takes it off again.
    value_ = delta_ = direction_ * amount_;
    return;
  }
  const float e = RampEnd();
  const float e_safe = e > 0.0f ? e : 1.0f;
  // Repeats without ping-pong add up: each cycle goes on from where the last one ended. Starting
  // again at 0 would give a large negative delta at every wrap.
  if ((looping_ || repeat_count_ > 1) && !ping_pong_) {
    if (looping_) {
      // Cycles counted at once: elapsed grows without bound.
      const double cycles = std::floor(static_cast<double>(elapsed_) / duration_);
      // With a duration and ramp end of 1000 and an amount of 90, an elapsed time of 2500 gives 2
      // cycles and an x of 500, so the value is 180 + 45 = 225.
      const float x = static_cast<float>(elapsed_ - cycles * duration_);
      const float part = x >= e ? amount_ : x * amount_ / e_safe;
      Settle(static_cast<float>(cycles * amount_) + part);
    } else {
      // Wide arithmetic: a long wrap can take the count left down to the int32 minimum.
      const int64_t done = static_cast<int64_t>(repeat_count_) - repeats_left_;
      // With 3 repeats of which 1 is left, two cycles are done, and an amount of 90 goes on from
      // 180.
      Settle(static_cast<float>(done) * amount_ +
             RampPosition() * amount_ / e_safe);
    }
    return;
  }
  // A single or ping-pong run follows the position, so a backward cycle brings the value back down
  // with negative deltas.
  Settle(RampTo(amount_));
}

std::unique_ptr<CMotionTrack> CTrack7452::Clone() const {
  auto track = std::make_unique<CTrack7452>(engine_);
  CopyTrackTo(*track, /*with_hold=*/true);
  track->amount_ = amount_;
  return track;
}

bool CTrack7452::Read(CChunkStream& stream) {
  return ReadSettings(
      stream,
      [this](CChunkStream& s) {
        channel_ = ReadI32(s);
        amount_ = ReadF32(s);
        SetDuration(CMotionController::StoredDuration(ReadF64(s)));
      },
      [](CChunkStream&) {});
}

// --- Waveform -------------------------------------------------------------------------------

CTrack7451::CTrack7451(CEventManager* engine) : CMotionTrack(engine, kTrackSine) {
  duration_ = 1000.0f;
}

// The duration is kept as the sum of the three phases and the hold: 100, 300 and 100 without a
// hold give 500. Changing a phase by itself would break that sum.
void CTrack7451::SetEnvelope(float attack, float start_level, float sustain, float peak_level,
                             float decay, float end_level) {
  attack_ = attack;
  start_level_ = start_level;
  sustain_ = sustain;
  peak_level_ = peak_level;
  decay_ = decay;
  end_level_ = end_level;
  duration_ = hold_time_ + attack + sustain + decay;
}

void CTrack7451::ResetTime(bool keep) {
  // Forgetting the peak lets the envelope begin with its attack again. With keep set, a held peak
  // goes on.
  if (!keep) peak_reached_ = 0;
  CMotionTrack::ResetTime(keep);
}

void CTrack7451::Reset() {
  peak_reached_ = 0;
  CMotionTrack::Reset();
}

// Builds the value in steps: position to angle, angle to wave height, height times the envelope
// level, then offset and scale. The order matters because the envelope scales the wave but not the
// offset.
void CTrack7451::Apply() {
  constexpr float kPi = 3.1415927f;
  constexpr float kTwoPi = 6.2831855f;
  const float u = RampPosition();
  const float e = RampEnd();
  const float e_safe = e > 0.0f ? e : 1.0f;
  // The period may change along the ramp: from 200 to 400 it is 300 halfway.
  const float period =
      period_start_ == period_end_ ? period_start_
                                   : period_start_ + (period_end_ - period_start_) * u / e_safe;
  // The negated test also catches a NaN period. Settling at 0 instead of just returning gives a
  // delta that takes back the last value.
  if (!(period > 0.0f)) {
    // No period: the wave has no angle to run through.
    Settle(0.0f);
    return;
  }
  // phase_ is in degrees, as pi times 0.0055555557 is pi / 180. A quarter of the period and a
  // phase of 90 each add pi / 2.
  float angle = static_cast<float>(u * 6.28318530718 / period) + phase_ * kPi * 0.0055555557f;
  // From 1024 turns on, fmod removes the whole turns at once, which keeps the subtracting loop
  // below short.
  if (angle >= 1024.0f * kTwoPi) angle = std::fmod(angle, kTwoPi);
  while (angle >= kTwoPi) angle -= kTwoPi;
  float h = 0.0f;
  switch (track_kind_) {
    case kTrackSine:
      h = std::sin(angle);
      break;
    case kTrackSquare:
      if (angle == 0.0f || angle == kPi || angle == static_cast<float>(6.28318530718))
        h = 0.0f;
      else
        h = angle <= kPi ? 1.0f : -1.0f;
      break;
    case kTrackTriangle: {
      // The second half turn is folded onto the first and negated afterwards. The factor 0.6366197
      // is 2 / pi, so the height rises to 1 at a quarter turn and is 0.5 at pi / 4.
      const bool second_half = angle > kPi;
      const float a = second_half ? angle - kPi : angle;
      if (a == 0.0f || a == kPi)
        h = 0.0f;
      else if (a <= 1.5707964f)
        h = a * 0.6366197f;
      else
        h = 1.0f - (a - 1.5707964f) * 0.6366197f;
      if (second_half) h = -h;
      break;
    }
    case kTrackSaw:
      // 0.1591549 is 1 / (2 pi), so the height climbs from 0 towards 1 over a turn. The inverse
      // saw falls from 1 towards 0.
      h = angle * 0.1591549f;
      break;
    case kTrackInverseSaw:
      h = 1.0f - angle * 0.1591549f;
      break;
    // The kind is read from the stream unchecked. An unknown one leaves the height at 0, and the
    // value is then offset_ * scale_.
    default:
      break;
  }
  if (absolute_)
    h = std::fabs(h);
  else if (clamp_negative_ && h < 0.0f)
    h = 0.0f;
  int phase;
  // Once a held peak has been reached, the envelope stays at the peak level whatever the position.
  if (hold_at_peak_ && peak_reached_)
    phase = 1;
  else if (u <= attack_)
    phase = 0;
  else if (u <= attack_ + sustain_)
    phase = 1;
  else
    phase = 2;
  if (phase == 0) {
    // With an attack of 100 from level 0 to 2, the factor at 50 is 1. Without an attack the start
    // level applies directly, or the peak level if the start is 0.
    if (attack_ > 0.0f)
      h *= start_level_ + (peak_level_ - start_level_) * u / attack_;
    else
      h *= start_level_ == 0.0f ? peak_level_ : start_level_;
  } else if (phase == 1) {
    if (hold_at_peak_) peak_reached_ = 1;
    h *= peak_level_;
  } else {
    if (decay_ > 0.0f) {
      // r is the time left of the decay. After 50 of 200 it is 150, so a fall from 2 to 0 has
      // reached 1.5.
      const float r = decay_ - (u - attack_ - sustain_);
      h *= end_level_ + (peak_level_ - end_level_) * r / decay_;
    } else {
      h *= end_level_ == 0.0f ? peak_level_ : end_level_;
    }
  }
  Settle((h + offset_) * scale_);
}

void CTrack7451::ScaleDuration(float duration) {
  if (duration == 0.0f) {
    attack_ = sustain_ = decay_ = 0.0f;
    return;
  }
  // The longest phase, not the sum, is stretched to the new duration, and the others keep their
  // proportion. Phases of 100, 200 and 50 scaled to 400 become 200, 400 and 100, which makes the
  // total 700 plus the hold.
  const float m = std::max({attack_, sustain_, decay_});
  if (m > 0.0f) {
    for (float* phase : {&attack_, &sustain_, &decay_})
      if (*phase > 0.0f) *phase = duration * *phase / m;
  }
  duration_ = hold_time_ + attack_ + sustain_ + decay_;
}

float CTrack7451::GetMinValue() const {
  if (absolute_ || clamp_negative_) return offset_;
  return (offset_ - std::min({start_level_, peak_level_, end_level_})) * scale_;
}

float CTrack7451::GetMaxValue() const {
  return (std::max({start_level_, peak_level_, end_level_}) + offset_) * scale_;
}

// The duration comes across with CopyTrackTo. peak_reached_ is progress and not a setting, so it
// is left out.
std::unique_ptr<CMotionTrack> CTrack7451::Clone() const {
  auto track = std::make_unique<CTrack7451>(engine_);
  CopyTrackTo(*track, /*with_hold=*/true);
  track->track_kind_ = track_kind_;
  track->attack_ = attack_;
  track->start_level_ = start_level_;
  track->sustain_ = sustain_;
  track->peak_level_ = peak_level_;
  track->decay_ = decay_;
  track->end_level_ = end_level_;
  track->scale_ = scale_;
  track->offset_ = offset_;
  track->period_start_ = period_start_;
  track->period_end_ = period_end_;
  track->phase_ = phase_;
  track->absolute_ = absolute_;
  track->clamp_negative_ = clamp_negative_;
  track->stored_flag_ = stored_flag_;
  track->hold_at_peak_ = hold_at_peak_;
  return track;
}

bool CTrack7451::Read(CChunkStream& stream) {
  return ReadSettings(
      stream,
      [this](CChunkStream& s) {
        channel_ = ReadI32(s);
        track_kind_ = ReadU8(s);
        attack_ = CMotionController::StoredDuration(ReadF64(s));
        start_level_ = ReadF32(s);
        sustain_ = CMotionController::StoredDuration(ReadF64(s));
        peak_level_ = ReadF32(s);
        decay_ = CMotionController::StoredDuration(ReadF64(s));
        end_level_ = ReadF32(s);
        offset_ = ReadF32(s);
        period_start_ = ReadF32(s);
        period_end_ = ReadF32(s);
        phase_ = ReadF32(s);
        absolute_ = ReadU8(s);
        stored_flag_ = ReadU8(s);
        // The stream holds no total, so the duration is summed from the three phases.
        duration_ = CMotionController::StoredDuration(static_cast<double>(attack_) + sustain_ +
                                                      decay_);
      },
      [this](CChunkStream& s) {
        clamp_negative_ = ReadU8(s);
        hold_at_peak_ = ReadU8(s);
      });
}

// --- Random ---------------------------------------------------------------------------------

void CTrack7453::NewSample() {
  // The factor is about 1 / 32767, so the generator's 0 to 32767 spans the whole range, both
  // bounds included. The bounds may be given in either order. Equal bounds draw no number, which
  // leaves the thread's random sequence where it was.
  if (low_ != high_)
    sample_ = std::min(low_, high_) +
              std::fabs(high_ - low_) * static_cast<float>(MotionRandom()) * 0.00003051851f;
  else
    sample_ = low_;
}

void CTrack7453::Apply() {
  if (duration_ == 0.0f || !timed_) {
    // Without timing each apply draws its own sample and moves by all of it.
    NewSample();
    value_ = delta_ = sample_ * direction_;
    return;
  }
  // A timed run keeps one sample until the next ResetTime. Drawing on each apply would move the
  // ramp's target while it is under way.
  if (resample_) {
    NewSample();
    resample_ = false;
  }
  Settle(RampTo(sample_));
}

void CTrack7453::ResetTime(bool keep) {
  // Cleared even with keep set, unlike in the base class, because the next ramp starts from 0
  // towards a new sample.
  previous_value_ = 0.0f;
  resample_ = true;
  CMotionTrack::ResetTime(keep);
}

std::unique_ptr<CMotionTrack> CTrack7453::Clone() const {
  auto track = std::make_unique<CTrack7453>(engine_);
  CopyTrackTo(*track, /*with_hold=*/false);
  track->low_ = low_;
  track->high_ = high_;
  track->sample_ = sample_;
  return track;
}

bool CTrack7453::Read(CChunkStream& stream) {
  return ReadSettings(
      stream,
      [this](CChunkStream& s) {
        channel_ = ReadI32(s);
        const float range = ReadF32(s);
        // This chunk stores only a width, centred on 0: a range of 10 gives -5 to 5. The other
        // chunk stores both bounds, and whichever is read later wins.
        low_ = -range / 2.0f;
        high_ = range / 2.0f;
        duration_ = CMotionController::StoredDuration(ReadF32(s));
      },
      [this](CChunkStream& s) {
        channel_ = ReadI32(s);
        low_ = ReadF32(s);
        high_ = ReadF32(s);
        duration_ = CMotionController::StoredDuration(ReadF32(s));
      });
}

// --- Property -------------------------------------------------------------------------------

void CTrack7454::SetPropertyName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

void CTrack7454::Sample() {
  // Starting from 0 makes a missing name, engine or property count as a value of 0.
  raw_ = 0.0f;
  CProperty* property =
      name_ && engine_ ? engine_->ResolveQualifiedProperty(name_->c_str()) : nullptr;
  if (property) property->GetCurrentFloat(&raw_);
  if (relative_) {
    // The reading itself is remembered, not the difference, so readings of 10 and then 14 give 4
    // the second time.
    const float read = raw_;
    raw_ = read - previous_raw_;
    previous_raw_ = read;
  }
}

void CTrack7454::Apply() {
  if (duration_ == 0.0f) {
    Sample();
    value_ = delta_ = raw_ * direction_;
    return;
  }
  // The property is read once per run and then ramped to. Changes to it during the run show only
  // after the next ResetTime.
  if (first_apply_) {
    Sample();
    first_apply_ = false;
  }
  Settle(RampTo(raw_));
}

void CTrack7454::ResetTime(bool keep) {
  previous_value_ = 0.0f;
  first_apply_ = true;
  CMotionTrack::ResetTime(keep);
}

std::unique_ptr<CMotionTrack> CTrack7454::Clone() const {
  auto track = std::make_unique<CTrack7454>(engine_);
  CopyTrackTo(*track, /*with_hold=*/false);
  track->relative_ = relative_;
  track->SetPropertyName(GetPropertyName());
  return track;
}

bool CTrack7454::Read(CChunkStream& stream) {
  return ReadSettings(
      stream,
      [this](CChunkStream& s) {
        channel_ = ReadI32(s);
        std::string name;
        s.ReadString(&name);
        name_ = std::move(name);
        duration_ = CMotionController::StoredDuration(ReadF32(s));
        // Only a stored 1 makes the track relative; other values leave it absolute.
        relative_ = ReadU8(s) == 1;
      },
      [](CChunkStream&) {});
}

// --- Power curve ----------------------------------------------------------------------------

void CTrack7488::Apply() {
  // A curve without duration stands at its end.
  const float a = duration_ != 0.0f ? position_ / duration_ : 1.0f;
  // An exponent of 2 gives a square curve, or a square root when inverted. At a quarter of the
  // duration, with amplitude 8 and base 1, that is 0.0625 * 8 + 1 = 1.5, or 0.5 * 8 + 1 = 5
  // inverted.
  const float e = invert_exponent_ == 1 ? 1.0f / exponent_ : exponent_;
  // Reversing mirrors the time, so the curve begins at its end point and runs back to the base.
  const float t = reverse_ == 1 ? 1.0f - a : a;
  Settle(std::pow(t, e) * amplitude_ + base_);
}

std::unique_ptr<CMotionTrack> CTrack7488::Clone() const {
  auto track = std::make_unique<CTrack7488>(engine_);
  CopyTrackTo(*track, /*with_hold=*/true);
  track->amplitude_ = amplitude_;
  track->invert_exponent_ = invert_exponent_;
  track->reverse_ = reverse_;
  track->exponent_ = exponent_;
  track->base_ = base_;
  return track;
}

bool CTrack7488::Read(CChunkStream& stream) {
  return ReadSettings(
      stream,
      [this](CChunkStream& s) {
        channel_ = ReadI32(s);
        amplitude_ = ReadF32(s);
        SetDuration(CMotionController::StoredDuration(ReadF64(s)));
        invert_exponent_ = ReadU8(s);
      },
      [this](CChunkStream& s) {
        // A track stored without this chunk keeps its initial direction, base and exponent.
        reverse_ = ReadU8(s);
        base_ = ReadF32(s);
        exponent_ = ReadF32(s);
      });
}

}  // namespace plenar
