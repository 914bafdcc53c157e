/*
 * Moves a motion's position through its cycle, from 0 to the duration, and calls Apply after each
 * move. Start sets it running, Update turns the difference between two times into a step, and Wrap
 * folds a position that left the cycle back into it until the last repeat finishes. The time is
 * the engine clock, an external time that is never wrapped, or the position of a bound sound,
 * whose loss ends a running motion through LoseSound.
 */
#include "player/behaviour/motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "player/behaviour/event_manager.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

// Beyond this many cycles in one step the wrap loop takes whole cycles at once.
constexpr double kMaxWrapsOneByOne = 1024.0;

}  // namespace

// NaN is tested first because it fails both comparisons, and casting it or a value outside the
// range would be undefined. Inside the range the cast drops the fraction, so -2.9 gives -2.
int32_t SaturatingInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Direction and repeats left survive a rewind; Reset is what restores them.
void CMotion::ResetTime(bool keep) {
  if (keep) return;
  last_time_ = -1.0f;
  elapsed_ = position_ = step_ = 0.0f;
  finished_ = false;
}

void CMotion::Reset() {
  running_ = paused_ = finished_ = false;
  direction_ = 1.0f;
  last_time_ = -1.0f;
  elapsed_ = position_ = step_ = 0.0f;
  repeats_left_ = repeat_count_;
}

void CMotion::CountCycle() {
  ResetTime(true);
  // The lowest value stays put, since one less would overflow.
  if (!looping_) repeats_left_ = repeats_left_ == std::numeric_limits<int32_t>::min()
                                     ? repeats_left_
                                     : repeats_left_ - 1;
  if (ping_pong_) FlipDirection();
}

// Each pass folds the overshoot once and applies the result, even if it still lies outside. With d
// 100 and position 250, a forward motion goes to 150, then 50; with ping-pong it turns back to
// -50, then forward to 50. Both callers deal with a d of 0 first, because the loop would not end
// on it.
void CMotion::Wrap(float d) {
  if (!std::isfinite(position_)) {
    // Nothing sensible lies beyond an infinite step: the cycle ends where it heads.
    position_ = direction_ > 0.0f ? d : 0.0f;
    Apply();
    return;
  }
  while (position_ > d || position_ < 0.0f) {
    const bool above = position_ > d;
    float over = above ? position_ - d : -position_;
    if (over > kMaxWrapsOneByOne * d || over - d == over) {
      // Whole cycles at once: a step over many cycles would otherwise wrap one by one,
      // and one too large for d to change it would never end.
      const double cycles = std::floor(static_cast<double>(over) / d);
      const double rest = std::fmod(static_cast<double>(over), static_cast<double>(d));
      if (!looping_) {
        const double left = static_cast<double>(repeats_left_) - cycles;
        repeats_left_ = SaturatingInt32(std::max(left, -2147483648.0));
      }
      // CountCycle below adds one more cycle and flip to the whole ones taken here, so only an odd
      // number needs a flip now. With d 10, an over of 20485 gives 2048 cycles and a rest of 5.
      if (ping_pong_ && std::fmod(cycles, 2.0) != 0.0) FlipDirection();
      over = static_cast<float>(rest);
    }
    CountCycle();
    position_ = direction_ > 0.0f ? over : d - over;
    Apply();
  }
}

bool CMotion::Update(float now) {
  if (finished_) return false;
  if (!running_) return true;
  if (external_time_) {
    if (last_time_ < 0.0f)
      last_time_ = now;
    else if (last_time_ == now)
      return true;
    step_ = now - last_time_;
    last_time_ = now;
    elapsed_ += step_;
    position_ = elapsed_;
    Apply();
    return true;
  }
  float v = now;
  float d;
  CSoundObject* sound = FollowedSound();
  if (finished_) return false;  // its sound was deleted: it ended with it
  if (sound) {
    if (!sound->IsPlaying()) {
      Stop();
      MarkFinished();
      return false;
    }
    v = static_cast<float>(sound->GetPosition());
    d = sound_length_;
    position_ = v;
  } else {
    d = GetDuration();
  }
  if (last_time_ >= 0.0f && v == last_time_) return true;
  // The first update after a rewind has step 0, so the motion begins at its start however late the
  // clock is.
  if (last_time_ < 0.0f) last_time_ = v;
  step_ = v - last_time_;
  last_time_ = v;
  elapsed_ += step_;
  if (d == 0.0f) {
    position_ = 0.0f;
    Apply();
    if (!looping_ && repeats_left_ < 2) {
      MarkFinished();
      return false;
    }
    CountCycle();
    return true;
  }
  if (!sound) position_ += direction_ * step_;
  if (position_ >= 0.0f && position_ <= d) {
    Apply();
    return true;
  }
  // Fewer than two repeats left means this is the last cycle. A count of 3 wraps to 2, then to 1,
  // and the third overrun applies the end position and finishes.
  if (!looping_ && repeats_left_ < 2) {
    position_ = direction_ > 0.0f ? d : 0.0f;
    Apply();
    MarkFinished();
    return false;
  }
  Wrap(d);
  return true;
}

void CMotion::SetTime(float t) {
  step_ = elapsed_ = position_ = t;
  const float d = GetDuration();
  if (d == 0.0f) {
    position_ = 0.0f;
    Apply();
    if (looping_) {
      ResetTime(true);
    } else if (repeats_left_ > 1) {
      ResetTime(true);
      --repeats_left_;
    }
    return;
  }
  if (t >= 0.0f && t <= d) {
    Apply();
    return;
  }
  if (!looping_ && repeats_left_ < 2) {
    position_ = direction_ > 0.0f ? d : 0.0f;
    Apply();
    return;
  }
  Wrap(d);
}

void CMotion::Start() {
  if (paused_) {
    paused_ = false;
  } else {
    CSoundObject* sound = FollowedSound();
    sound_length_ = sound ? static_cast<float>(sound->GetLength()) : 0.0f;
    ResetTime(false);
  }
  running_ = true;
  if (CSoundObject* sound = FollowedSound()) {
    sound->SetFollowsPosition(true);
    sound->SetLooping(looping_ != 0);
    sound->SetRepeatCount(std::max(repeat_count_, 1));
    if (CSoundManager* manager = engine_ ? engine_->GetSoundManager() : nullptr)
      manager->Play(sound);
  }
}

void CMotion::Pause() {
  running_ = false;
  paused_ = true;
}

void CMotion::Stop() {
  running_ = paused_ = false;
  CSoundObject* sound = sound_.Get();
  if (sound && sound->IsPlaying()) {
    if (CSoundManager* manager = engine_ ? engine_->GetSoundManager() : nullptr)
      manager->Stop(sound);
  }
  ResetTime(false);
}

void CMotion::SetSound(CSoundObject* sound) {
  sound_.Set(sound);
  if (sound && sound->GetName())
    sound_name_ = sound->GetName();
  else
    sound_name_.reset();
}

CSoundObject* CMotion::GetSound() const { return sound_.Get(); }

CSoundObject* CMotion::FollowedSound() {
  CSoundObject* sound = sound_.Get();
  // A handle that is set but yields null belongs to a sound deleted since it was bound.
  if (sound || !sound_.IsSet()) return sound;
  LoseSound();
  return nullptr;
}

void CMotion::ForgetSound(const CSoundObject* sound) {
  if (sound && sound_.Get() == sound) LoseSound();
}

void CMotion::LoseSound() {
  sound_.Reset();
  if (!running_) return;
  // Stop rewinds and so clears finished_; marking has to come after it, or the end would be lost.
  Stop();
  MarkFinished();
}

void CMotion::SetSoundName(const char* name) {
  if (name)
    sound_name_ = name;
  else
    sound_name_.reset();
}

// The external time setting and the running and paused states are not passed on.
void CMotion::CopyTo(CMotion& other) const {
  other.looping_ = looping_;
  other.ping_pong_ = ping_pong_;
  other.repeat_count_ = repeat_count_;
  other.duration_ = duration_;
  other.sound_length_ = sound_length_;
  other.repeats_left_ = repeat_count_;
  other.direction_ = 1.0f;
  other.last_time_ = -1.0f;
  other.elapsed_ = other.position_ = other.step_ = 0.0f;
  if (CSoundObject* sound = sound_.Get())
    other.SetSound(sound);
  else if (sound_name_)
    other.SetSoundName(sound_name_->c_str());
}

}  // namespace plenar
