/*
 * Measures elapsed time as the difference of two integer readings of the platform's millisecond
 * clock.
 */
#include "player/format/clock.h"

#include "platform/base/clock.h"

namespace plenar {

float CMultimediaClock::GetResolution() {
  return static_cast<float>(platform::base::TimerResolutionMs());
}

float CMultimediaClock::ElapsedSinceStart() const {
  // Subtract before converting: a float holds every integer only up to 2^24, so converted readings
  // could lose milliseconds.
  const uint32_t elapsed = platform::base::TimeGetTime() - start_ms_;
  return static_cast<float>(elapsed);
}

void CMultimediaClock::Start() {
  start_ms_ = platform::base::TimeGetTime();
  running_ = true;
}

void CMultimediaClock::Stop(float* elapsed_ms) {
  if (elapsed_ms) *elapsed_ms = ElapsedSinceStart();
  running_ = false;
}

float CMultimediaClock::GetElapsed() { return running_ ? ElapsedSinceStart() : 0.0f; }

bool CMultimediaClock::HasExpired(float* elapsed_ms) {
  if (!running_) return false;
  const float elapsed = ElapsedSinceStart();
  if (elapsed_ms) *elapsed_ms = elapsed;
  // The zero test is needed because elapsed < 0 is false, which would expire at once.
  if (period_ms_ == 0.0f || elapsed < period_ms_) return false;
  running_ = false;
  return true;
}

}  // namespace plenar
