// A player's engine thread: one round per frame pulse, it carries out the request posted
// last (start, stop, quit), advances the built-in navigation's spin, runs the frame update
// under the player's lock and draws outside it, then waits for the next pulse of the
// process's frame timer (unless the engine runs at a fixed rate and needs no pacing). While
// the player is paused a round only waits. A quit request ends the loop, also from inside
// a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/base/event.h"
#include "platform/window/window_system.h"
#include "player/format/critical_section.h"
#include "player/format/thread.h"

namespace plenar {

class CFramePulse;
class CFrameTimer;
class CHookClient;
class CWindowHookRegistry;

// What the engine thread asks of its player.
class CEngineThreadHost {
 public:
  virtual ~CEngineThreadHost() = default;
  // The player's window and what the hook registry calls for it.
  virtual platform::window::WindowId GetWindow() = 0;
  virtual CHookClient* GetHookClient() = 0;
  // At the start (the sound manager learns the window) and at the end (script side
  // stopped, sounds removed) of the thread.
  virtual void OnEngineThreadStart() = 0;
  virtual void OnEngineThreadEnd() = 0;
  // Takes and carries out one request; false for quit.
  virtual bool DispatchAction() = 0;
  virtual void LockPlayer() = 0;
  virtual void UnlockPlayer() = 0;
  // Under the player's lock.
  virtual uint8_t GetPauseBits() = 0;
  // While Java holds blitting the thread draws nothing and waits for the next pulse (or
  // quit), with the player's lock left.
  virtual bool IsBlitHeld() { return false; }
  virtual bool IsBuiltInNavigation() = 0;
  virtual void AdvanceSpin(float elapsed) = 0;
  virtual void UpdateFrame() = 0;
  // Outside the lock.
  virtual void RenderFrame() = 0;
  virtual bool IsFixedRate() = 0;
  // Posts the quit request (the loop's next dispatch answers false).
  virtual void PostQuitRequest() = 0;
};

// The spin advance for a frame: a tenth of the milliseconds since the last one, and 0 when
// the clock wrapped.
float SpinElapsed(uint32_t now_ms, uint32_t last_ms);

class CEngineThread : public CThread {
 public:
  // Starts the thread at once.
  CEngineThread(CEngineThreadHost* host, CFrameTimer* timer, CWindowHookRegistry* hooks);
  // Stops the thread when it still runs.
  ~CEngineThread() override;

  // Posts quit, wakes a waiting round and returns once the loop has ended.
  void Stop();
  bool IsStarted() const;
  // The tick of the last spin advance (navigation sets it when it starts).
  void ResetTickCount();

 protected:
  uint32_t Run() override;

 private:
  CEngineThreadHost* host_;
  CFrameTimer* timer_;
  CWindowHookRegistry* hooks_;
  CCriticalSection thread_lock_;
  platform::base::ManualResetEvent started_;
  bool thread_made_ = false;
  std::atomic<bool> quit_{false};
  std::atomic<uint32_t> last_tick_{0};
  std::shared_ptr<CFramePulse> event_;  // set and cleared by the thread, under event_lock_
  std::mutex event_lock_;
};

}  // namespace plenar
