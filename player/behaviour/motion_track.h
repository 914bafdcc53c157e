// Dynamics tracks: motions that produce one float value over their duration, and the
// change since the previous update. Transform controllers hold three (one per axis);
// particle systems one per parameter. Each class carries its chunk tag in its name:
//
//   CTrack7452  linear ramp to an amount (accumulating one amount per cycle when looping
//               or repeating)
//   CTrack7451  waveform (sine, square, triangle, saw, inverse saw) under an attack,
//               sustain and decay envelope
//   CTrack7453  random target drawn at every cycle
//   CTrack7454  the value of a named property
//   CTrack7488  power curve
//
// Their settings are sub-chunks "7450" (and "7463") of the track's chunk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/behaviour/motion.h"

namespace plenar {

class CChunkStream;
class CProperty;

// Track kinds: 1-5 are the waveforms of CTrack7451.
inline constexpr uint8_t kTrackSine = 1;
inline constexpr uint8_t kTrackSquare = 2;
inline constexpr uint8_t kTrackTriangle = 3;
inline constexpr uint8_t kTrackSaw = 4;
inline constexpr uint8_t kTrackInverseSaw = 5;
inline constexpr uint8_t kTrackLinear = 6;
inline constexpr uint8_t kTrackProperty = 7;
inline constexpr uint8_t kTrackRandom = 8;
inline constexpr uint8_t kTrackPower = 9;

class CMotionTrack : public CMotion {
 public:
  // Started at once.
  explicit CMotionTrack(CEventManager* engine, uint8_t kind);

  // A new track of the class with the same settings (not the channel), rewound.
  virtual std::unique_ptr<CMotionTrack> Clone() const = 0;
  virtual bool AcceptsOwner(int32_t) { return true; }
  // Reads the track chunk's body; false when a settings chunk cannot be opened.
  virtual bool Read(CChunkStream& stream) = 0;
  virtual float GetMinValue() const = 0;
  virtual float GetMaxValue() const = 0;

  // Reads the track of the chunk tag ("7451" ... "7488"); null for another tag or when
  // its body cannot be read.
  static std::unique_ptr<CMotionTrack> ReadTrack(CEventManager* engine, uint32_t tag,
                                                 CChunkStream& chunk);
  static bool IsTrackTag(uint32_t tag);

  // CMotion
  void ResetTime(bool keep) override;
  void Reset() override;
  void SetDuration(float duration) override;
  void ScaleDuration(float duration) override;

  // Pads the cycle with a rest at its end (timed tracks only).
  void SetHoldTime(float hold);
  float GetHoldTime() const { return hold_time_; }
  uint8_t GetTrackKind() const { return track_kind_; }
  float GetValue() const { return value_; }
  float GetPreviousValue() const { return previous_value_; }
  float GetDelta() const { return delta_; }
  int32_t GetChannel() const { return channel_; }
  void SetChannel(int32_t channel) { channel_ = channel; }
  bool IsTimed() const { return timed_; }
  void SetTimed(bool timed) { timed_ = timed; }

 protected:
  // The ramp's end E (duration less hold) and the position within it.
  float RampEnd() const { return duration_ - hold_time_; }
  float RampPosition() const;
  // The value reached on the way from 0 to x.
  float RampTo(float x) const;
  // Stores the value and its change since the previous apply.
  void Settle(float value);
  // The timing settings (and the hold time, for the classes that keep it) into the clone.
  void CopyTrackTo(CMotionTrack& other, bool with_hold) const;
  // Reads "7450" and "7463" sub-chunks through the class's readers.
  template <typename Read7450, typename Read7463>
  bool ReadSettings(CChunkStream& stream, Read7450 read_7450, Read7463 read_7463);

  uint8_t track_kind_;
  float previous_value_ = 0.0f;
  float value_ = 0.0f;
  float delta_ = 0.0f;
  float hold_time_ = 0.0f;
  int32_t channel_ = 0;
  bool timed_ = true;
};

class CTrack7452 : public CMotionTrack {
 public:
  explicit CTrack7452(CEventManager* engine) : CMotionTrack(engine, kTrackLinear) {}
  void Apply() override;
  std::unique_ptr<CMotionTrack> Clone() const override;
  bool Read(CChunkStream& stream) override;
  float GetMinValue() const override { return 0.0f; }
  float GetMaxValue() const override { return amount_; }
  void SetAmount(float amount) { amount_ = amount; }
  float GetAmount() const { return amount_; }

 private:
  float amount_ = 0.0f;
};

class CTrack7451 : public CMotionTrack {
 public:
  explicit CTrack7451(CEventManager* engine);
  void Apply() override;
  void ResetTime(bool keep) override;
  void Reset() override;
  // The envelope sets the duration.
  void SetDuration(float) override {}
  // Stretches the three phases to the duration, keeping their proportions.
  void ScaleDuration(float duration) override;
  std::unique_ptr<CMotionTrack> Clone() const override;
  bool Read(CChunkStream& stream) override;
  float GetMinValue() const override;
  float GetMaxValue() const override;

  void SetWaveform(uint8_t waveform) { track_kind_ = waveform; }
  void SetEnvelope(float attack, float start_level, float sustain, float peak_level,
                   float decay, float end_level);
  void SetPeriods(float start, float end) {
    period_start_ = start;
    period_end_ = end;
  }
  void SetPhase(float degrees) { phase_ = degrees; }
  void SetOffsetAndScale(float offset, float scale) {
    offset_ = offset;
    scale_ = scale;
  }
  void SetShaping(bool absolute, bool clamp_negative, bool hold_at_peak) {
    absolute_ = absolute;
    clamp_negative_ = clamp_negative;
    hold_at_peak_ = hold_at_peak;
  }
  float GetAttack() const { return attack_; }
  float GetSustain() const { return sustain_; }
  float GetDecay() const { return decay_; }

 private:
  float attack_ = 0.0f;
  float start_level_ = 0.0f;
  float sustain_ = 1000.0f;
  float peak_level_ = 0.0f;
  float decay_ = 0.0f;
  float end_level_ = 0.0f;
  float scale_ = 1.0f;
  float offset_ = 0.0f;
  float period_start_ = 1000.0f;
  float period_end_ = 1000.0f;
  float phase_ = 0.0f;
  uint8_t absolute_ = 0;
  uint8_t clamp_negative_ = 0;
  uint8_t stored_flag_ = 1;
  uint8_t hold_at_peak_ = 0;
  uint8_t peak_reached_ = 0;
};

class CTrack7453 : public CMotionTrack {
 public:
  explicit CTrack7453(CEventManager* engine) : CMotionTrack(engine, kTrackRandom) {}
  void Apply() override;
  void ResetTime(bool keep) override;
  std::unique_ptr<CMotionTrack> Clone() const override;
  bool Read(CChunkStream& stream) override;
  float GetMinValue() const override { return low_; }
  float GetMaxValue() const override { return high_; }
  void SetRange(float low, float high) {
    low_ = low;
    high_ = high;
  }
  float GetSample() const { return sample_; }

 private:
  void NewSample();

  float sample_ = 0.0f;
  bool resample_ = true;
  float low_ = -1.0f;
  float high_ = 1.0f;
};

class CTrack7454 : public CMotionTrack {
 public:
  explicit CTrack7454(CEventManager* engine) : CMotionTrack(engine, kTrackProperty) {}
  void Apply() override;
  void ResetTime(bool keep) override;
  std::unique_ptr<CMotionTrack> Clone() const override;
  bool Read(CChunkStream& stream) override;
  float GetMinValue() const override { return -3.4028235e38f; }
  float GetMaxValue() const override { return 3.4028235e38f; }
  // Replaces the name. The property is found by the name at each sample, so that one that
  // leaves the engine with its object is never read after it.
  void SetPropertyName(const char* name);
  const char* GetPropertyName() const { return name_ ? name_->c_str() : nullptr; }
  void SetRelative(bool relative) { relative_ = relative; }
  bool IsRelative() const { return relative_; }

 private:
  void Sample();

  float previous_raw_ = 0.0f;
  float raw_ = 0.0f;
  std::optional<std::string> name_;
  bool relative_ = false;
  bool first_apply_ = true;
};

class CTrack7488 : public CMotionTrack {
 public:
  explicit CTrack7488(CEventManager* engine) : CMotionTrack(engine, kTrackPower) {
    duration_ = 1000.0f;
  }
  void Apply() override;
  std::unique_ptr<CMotionTrack> Clone() const override;
  bool Read(CChunkStream& stream) override;
  float GetMinValue() const override { return base_ - amplitude_; }
  float GetMaxValue() const override { return base_ + amplitude_; }
  void SetCurve(float amplitude, float exponent, float base, bool invert_exponent,
                bool reverse) {
    amplitude_ = amplitude;
    exponent_ = exponent;
    base_ = base;
    invert_exponent_ = invert_exponent;
    reverse_ = reverse;
  }

 private:
  float amplitude_ = 0.0f;
  float exponent_ = 3.0f;
  float base_ = 0.0f;
  uint8_t invert_exponent_ = 0;
  uint8_t reverse_ = 0;
};

}  // namespace plenar
