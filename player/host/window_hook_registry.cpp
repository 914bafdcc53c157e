/*
 * Passes display changes and power notices on to the players registered for their windows. Add and
 * Remove keep the list per window and hold a subscription only while that list has entries; the
 * subscription's handler is OnNotice. OnNotice picks the players under lock_, notes its thread in
 * dispatching_ and calls them with the lock released. Remove and the destructor wait on idle_
 * until such calls are over, so a removed player can be deleted. Setup has to come before the
 * first Add, which fails otherwise.
 */
#include "player/host/window_hook_registry.h"

#include <algorithm>

#include "platform/window/notices.h"

namespace plenar {

using platform::window::WindowId;

CWindowHookRegistry::~CWindowHookRegistry() {
  // The id is taken out under the lock but unsubscribed after it, since OnNotice needs lock_ too.
  // With windows_ cleared, a notice that still arrives finds no player and returns.
  uint32_t subscription = 0;
  {
    std::lock_guard lock(lock_);
    subscription = subscription_;
    subscription_ = 0;
    windows_.clear();
  }
  if (subscription) platform::window::UnsubscribeNotices(subscription);
  std::unique_lock lock(lock_);
  // This wait counts the calling thread as well, so the registry must not be destroyed from inside
  // a player's handler.
  idle_.wait(lock, [&] { return dispatching_.empty(); });
}

void CWindowHookRegistry::Setup() {
  std::lock_guard lock(lock_);
  set_up_ = true;
}

bool CWindowHookRegistry::Add(WindowId window, CHookClient* player) {
  if (window == 0 || !player) return false;
  std::lock_guard lock(lock_);
  if (!set_up_) return false;
  // Id 0 stands for no subscription. The handler captures this, so the subscription must end
  // before the registry does; the destructor sees to that.
  if (subscription_ == 0) {
    subscription_ = platform::window::SubscribeNotices(
        [this](WindowId w, uint32_t message, uint64_t wparam, int64_t) {
          OnNotice(w, message, wparam);
        });
  }
  // The pointer is not owned: whoever adds a player must remove it before deleting it.
  windows_[window].push_back(player);
  return true;
}

CHookClient* CWindowHookRegistry::Find(WindowId window) {
  if (window == 0) return nullptr;
  std::lock_guard lock(lock_);
  const auto it = windows_.find(window);
  // back() needs a list with entries, which holds because Remove erases a window's list once it is
  // empty.
  return it == windows_.end() ? nullptr : it->second.back();
}

bool CWindowHookRegistry::Remove(WindowId window) {
  if (window == 0) return false;
  uint32_t subscription = 0;
  std::unique_lock lock(lock_);
  const auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  // The latest registration goes, whichever player asks. Players sharing a window must therefore
  // leave in reverse order: after adding a and then b, the first Remove drops b.
  it->second.pop_back();
  if (it->second.empty()) windows_.erase(it);
  // The swap leaves 0 in subscription_ while the lock is still held, so a later Add subscribes
  // afresh.
  if (windows_.empty()) std::swap(subscription, subscription_);
  // A notice handled on another thread may be calling the player: wait until none is, so
  // that the caller may delete it. A handler removing itself does not wait for itself.
  const auto self = std::this_thread::get_id();
  idle_.wait(lock, [&] {
    return std::all_of(dispatching_.begin(), dispatching_.end(),
                       [&](std::thread::id id) { return id == self; });
  });
  lock.unlock();
  if (subscription) platform::window::UnsubscribeNotices(subscription);
  return true;
}

bool CWindowHookRegistry::IsInstalled() {
  std::lock_guard lock(lock_);
  return subscription_ != 0;
}

void CWindowHookRegistry::OnNotice(WindowId window, uint32_t message, uint64_t wparam) {
  if (message != platform::window::kWmDisplayChange &&
      message != platform::window::kWmPowerBroadcast) {
    return;
  }
  // The handlers work from this copy, so windows may be added or removed while they run.
  std::vector<CHookClient*> players;
  {
    std::lock_guard lock(lock_);
    if (window == 0) {
      for (const auto& [w, list] : windows_) players.push_back(list.back());
    } else if (const auto it = windows_.find(window); it != windows_.end()) {
      players.push_back(it->second.back());
    }
    if (players.empty()) return;
    // Noted under the same lock as the lookup. A Remove on another thread thus either comes first,
    // and its player is not picked, or sees this entry and waits.
    dispatching_.push_back(std::this_thread::get_id());
  }
  // The players take their own locks: this registry's lock is never held meanwhile.
  for (CHookClient* player : players) {
    if (message == platform::window::kWmDisplayChange) {
      player->OnDisplayChange();
    } else if (wparam == platform::window::kPbtApmSuspend) {
      player->Pause(kPausePower);
    } else if (wparam == platform::window::kPbtApmResumeSuspend ||
               wparam == platform::window::kPbtApmQuerySuspendFailed) {
      player->Resume(kPausePower);
    }
  }
  std::lock_guard lock(lock_);
  // Takes out one entry only: a handler that delivers another notice on the same thread has put
  // the id in twice, and the outer call still counts.
  dispatching_.erase(std::find(dispatching_.begin(), dispatching_.end(),
                               std::this_thread::get_id()));
  idle_.notify_all();
}

CWindowHookRegistry& ProcessHookRegistry() {
  static CWindowHookRegistry registry;
  return registry;
}

// Returns false until Setup has been called on the shared registry; nothing here calls it.
bool HookRegistryAdd(WindowId window, CHookClient* player) {
  return ProcessHookRegistry().Add(window, player);
}

}  // namespace plenar
