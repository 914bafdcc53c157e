// Which player draws in which window, for the notices every window hears: a display change
// makes the window's player rebuild its view, a suspend pauses it and a resume (or a failed
// suspend) lets it run again. The registry subscribes to the window system's notices while
// at least one window is registered and drops the subscription with the last one.
//
// One window may be registered more than once; it stays found until removed as often. A
// notice for window 0 concerns every registered player.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window/window_system.h"

namespace plenar {

// What a registered player does with the notices.
class CHookClient {
 public:
  virtual ~CHookClient() = default;
  virtual void OnDisplayChange() = 0;
  // Pause bit 1 is the power bit.
  virtual void Pause(uint32_t bits) = 0;
  virtual void Resume(uint32_t bits) = 0;
};

inline constexpr uint32_t kPausePower = 1;

class CWindowHookRegistry {
 public:
  CWindowHookRegistry() = default;
  // Drops the subscription; waits for notices being handled.
  virtual ~CWindowHookRegistry();
  CWindowHookRegistry(const CWindowHookRegistry&) = delete;
  CWindowHookRegistry& operator=(const CWindowHookRegistry&) = delete;

  // Makes the registry usable; the first call wins (the control's first player makes it).
  void Setup();
  // Registers the window's player; false for window 0, a null player, or before Setup (no
  // notice could reach the player then).
  bool Add(platform::window::WindowId window, CHookClient* player);
  // The player registered last for the window; null for window 0 or when nothing is
  // registered.
  CHookClient* Find(platform::window::WindowId window);
  // Forgets one registration of the window; false for window 0 or when there was none. Once
  // it returns, no notice handled on another thread still calls that player.
  bool Remove(platform::window::WindowId window);
  // Whether the notices are subscribed to.
  bool IsInstalled();

  // What the subscription does with a notice (public for the window system's handler).
  void OnNotice(platform::window::WindowId window, uint32_t message, uint64_t wparam);

 private:
  std::mutex lock_;
  std::condition_variable idle_;
  bool set_up_ = false;
  uint32_t subscription_ = 0;
  // window -> players in registration order (the last one answers Find).
  std::map<platform::window::WindowId, std::vector<CHookClient*>> windows_;
  // Threads inside a player's handler now.
  std::vector<std::thread::id> dispatching_;
};

// The registry every player of the process shares.
CWindowHookRegistry& ProcessHookRegistry();
bool HookRegistryAdd(platform::window::WindowId window, CHookClient* player);

}  // namespace plenar
