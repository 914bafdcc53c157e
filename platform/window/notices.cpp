/*
 * Keeps the process's notice handlers in one map guarded by a mutex. Ids count upwards, so the
 * map's key order is the subscription order. Delivery copies the handlers under the lock and calls
 * them after releasing it.
 */
#include "platform/window/notices.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::window {
namespace {

struct State {
  std::mutex mutex;
  uint32_t next_id = 1;
  std::map<uint32_t, std::shared_ptr<NoticeHandler>> handlers;
};

State& GetState() {
  // Never destroyed: worker threads may still post or look up windows while the process exits.
  static State& state = *new State;
  return state;
}

}  // namespace

uint32_t SubscribeNotices(NoticeHandler handler) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  const uint32_t id = s.next_id++;
  s.handlers[id] = std::make_shared<NoticeHandler>(std::move(handler));
  return id;
}

bool UnsubscribeNotices(uint32_t subscription) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.handlers.erase(subscription) != 0;
}

void DeliverNotice(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
  // Shared pointers keep a handler alive through this delivery even when it, or another thread,
  // unsubscribes it meanwhile.
  std::vector<std::shared_ptr<NoticeHandler>> handlers;
  {
    State& s = GetState();
    std::lock_guard lock(s.mutex);
    for (const auto& [id, handler] : s.handlers) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) (*handler)(window, message, wparam, lparam);
}

}  // namespace platform::window
