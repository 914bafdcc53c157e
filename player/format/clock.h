// Stopwatches and one-shot timers in milliseconds. CClock is the interface the engine, the
// event manager and the particle systems use; CMultimediaClock measures on the multimedia
// clock (platform::base::TimeGetTime).
#pragma once

#include <cstdint>

namespace plenar {

class CClock {
 public:
  CClock() = default;
  virtual ~CClock() = default;

  // The finest measurable step in milliseconds; 0 when unknown.
  virtual float GetResolution() = 0;
  // The period after which HasExpired fires, in milliseconds (0: never fires).
  virtual void SetPeriod(float period_ms) { period_ms_ = period_ms; }
  // Arms the clock: elapsed time counts from now.
  virtual void Start() = 0;
  // Disarms the clock; writes the milliseconds since Start when elapsed_ms is not null.
  virtual void Stop(float* elapsed_ms) = 0;
  // Milliseconds since Start while armed, else 0.
  virtual float GetElapsed() = 0;
  // While armed: writes the elapsed milliseconds (when elapsed_ms is not null) and, once
  // they reach a non-zero period, disarms the clock and returns true. Disarmed: false,
  // and nothing is written.
  virtual bool HasExpired(float* elapsed_ms) = 0;

  float GetPeriod() const { return period_ms_; }
  bool IsRunning() const { return running_; }

 protected:
  bool running_ = false;
  float period_ms_ = 0.0f;
};

// Keeps its start as the clock's 32-bit millisecond reading and measures elapsed time as
// the unsigned difference of two readings, so it stays exact at any up-time and across
// the wrap of the clock at 2^32 ms.
class CMultimediaClock : public CClock {
 public:
  float GetResolution() override;
  void Start() override;
  void Stop(float* elapsed_ms) override;
  float GetElapsed() override;
  bool HasExpired(float* elapsed_ms) override;

 private:
  float ElapsedSinceStart() const;

  uint32_t start_ms_ = 0;
};

}  // namespace plenar
