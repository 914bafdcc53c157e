// The requests other threads post to a player's engine thread: start, stop, quit and "time
// on", kept as bits under their own lock and taken one code per round of the frame loop.
//
// Stop withdraws a start still pending, so a world that was asked to start and then to stop
// before the engine thread looked never starts. Quit is never taken away: once posted,
// every later take answers quit again. "Time on" turns frame time back on at once, but the
// load-finished notice it stands for waits until the world has started (or stopped) once.
#pragma once

#include <cstdint>
#include <mutex>

namespace plenar {

inline constexpr uint8_t kRequestNone = 0;
inline constexpr uint8_t kRequestStart = 4;
inline constexpr uint8_t kRequestStop = 8;
inline constexpr uint8_t kRequestQuit = 16;
inline constexpr uint8_t kRequestTimeOn = 32;

class CRequestStore {
 public:
  // Any thread.
  void PostRequest(uint8_t bits);
  // Engine thread: the code to act on, in the order quit, stop, start, time on; kRequestNone
  // when nothing is to be done. For "time on", `time_enabled` is set whatever the answer,
  // and the code is given (and the bit taken) only when `running`, `first_start_done` and the
  // last code taken was start or stop.
  uint8_t TakeRequest(bool running, bool first_start_done, uint8_t* time_enabled);
  uint8_t LastRequest();
  uint8_t Pending();

 private:
  std::mutex lock_;
  uint8_t requests_ = 0;
  uint8_t last_request_ = 0;
};

}  // namespace plenar
