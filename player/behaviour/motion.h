// The timing core of everything that changes over time: a duration, looping, repeats,
// ping-pong and pause, advanced once per frame with the engine time in milliseconds. The
// dynamics tracks are bare motions; every controller carries one. A motion may follow a
// sound instead of the clock: its position is then the sound's, and it ends with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/scene/held_list.h"

namespace plenar {

class CEventManager;
class CSoundObject;

// Float to int32 the way every conversion of the motions works: toward zero, saturated
// at the int32 range, NaN giving 0.
int32_t SaturatingInt32(double value);

class CMotion {
 public:
  explicit CMotion(CEventManager* engine) : engine_(engine) {}
  virtual ~CMotion() = default;
  CMotion(const CMotion&) = delete;
  CMotion& operator=(const CMotion&) = delete;

  // Makes the effect of the current position; empty here. Every timing operation calls
  // it after moving the position.
  virtual void Apply() {}
  // keep false rewinds (last time -1, elapsed, position and step 0, not finished); keep
  // true tells subclasses that a cycle wrapped and changes nothing here.
  virtual void ResetTime(bool keep);
  // Idle, forward, rewound, with the repeats restored.
  virtual void Reset();
  virtual void MarkFinished() { finished_ = true; }
  // Advances to the engine time; false when the motion finished now or had finished.
  virtual bool Update(float now);
  // Answers true; the query every motion of the system answers so.
  virtual bool Accepts(int32_t) { return true; }
  // Jumps to a time inside the cycles, wrapping as an update would, never finishing.
  virtual void SetTime(float t);
  // Resumes a paused motion, else starts from the beginning (taking the sound's length);
  // then runs, and plays the sound when there is one.
  virtual void Start();
  virtual void Pause();
  // Stops (and stops the sound when it plays) and rewinds.
  virtual void Stop();
  virtual void SetLooping(uint8_t looping) { looping_ = looping; }
  virtual void SetRepeatCount(int32_t count) { repeat_count_ = count; }
  virtual void SetPingPong(uint8_t ping_pong) { ping_pong_ = ping_pong; }
  virtual float GetDuration() { return duration_; }
  virtual void SetDuration(float duration) { duration_ = duration; }
  virtual void ScaleDuration(float duration) { duration_ = duration; }

  // Stores the sound (held by handle) and copies its name (null clears both). Once the
  // sound is deleted the motion lets go of it at its next use, keeping the name so that a
  // sound of that name can be bound again; a running motion it drove ends as with its sound.
  void SetSound(CSoundObject* sound);
  // Replaces the name kept for a sound not bound yet; null clears it.
  void SetSoundName(const char* name);
  // The sound; null for none or once it has been deleted.
  CSoundObject* GetSound() const;
  // The sound is being deleted: the motion lets go of it now rather than at its next use,
  // so that a running motion it drove ends in the frame its sound went.
  void ForgetSound(const CSoundObject* sound);
  const char* GetSoundName() const { return sound_name_ ? sound_name_->c_str() : nullptr; }
  bool IsDone() const { return finished_; }
  // Gives other the timing settings, rewound, and the sound (or its name).
  void CopyTo(CMotion& other) const;

  CEventManager* GetEngine() const { return engine_; }
  void SetEngine(CEventManager* engine) { engine_ = engine; }

  bool IsLooping() const { return looping_; }
  bool IsPingPong() const { return ping_pong_; }
  int32_t GetRepeatCount() const { return repeat_count_; }
  int32_t GetRepeatsLeft() const { return repeats_left_; }
  float GetDirection() const { return direction_; }
  float GetLastTime() const { return last_time_; }
  float GetElapsed() const { return elapsed_; }
  float GetPosition() const { return position_; }
  float GetStep() const { return step_; }
  float GetSoundLength() const { return sound_length_; }
  bool IsRunning() const { return running_; }
  bool IsPaused() const { return paused_; }
  bool IsExternalTime() const { return external_time_; }
  void SetExternalTime(bool on) { external_time_ = on; }

 protected:
  // The wrap loop of an update or a jump that left the cycle [0, d].
  void Wrap(float d);
  void FlipDirection() { direction_ = direction_ > 0.0f ? -1.0f : 1.0f; }
  // A wrap that uses up a cycle: one repeat fewer unless looping, ping-pong reverses.
  void CountCycle();
  // The sound the motion follows; one deleted since is let go of (see SetSound).
  CSoundObject* FollowedSound();
  // Lets go of the sound, ending the motion when it runs.
  void LoseSound();

  uint8_t looping_ = 0;
  uint8_t ping_pong_ = 0;
  int32_t repeat_count_ = 1;
  float direction_ = 1.0f;
  float last_time_ = -1.0f;
  float elapsed_ = 0.0f;
  float position_ = 0.0f;
  float step_ = 0.0f;
  int32_t repeats_left_ = 0;
  float duration_ = 0.0f;
  float sound_length_ = 0.0f;
  bool finished_ = false;
  bool running_ = false;
  bool paused_ = false;
  bool external_time_ = false;
  CHeldList<CSoundObject> sound_;
  std::optional<std::string> sound_name_;
  CEventManager* engine_;
};

}  // namespace plenar
