#include "player/host/live_viewer_set.h"

#include <atomic>
#include <limits>

#include "player/host/java_viewer.h"

namespace plenar {
namespace {

// How many players the calling thread holds in natives: such a thread must not wait for
// players to be released.
thread_local int t_held = 0;

}  // namespace

int32_t NewPlayerHandle() {
  static std::atomic<int64_t> next{1};
  const int64_t handle = next.fetch_add(1, std::memory_order_relaxed);
  return handle > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(handle);
}

CLiveViewerSet& CLiveViewerSet::Get() {
  // Never destroyed: a player may leave the set during static destruction.
  static CLiveViewerSet* set = new CLiveViewerSet;
  return *set;
}

bool CLiveViewerSet::Add(CJavaViewer* player) {
  if (!player || player->GetPlayerHandle() == 0) return false;
  const int32_t handle = player->GetPlayerHandle();
  std::lock_guard<std::mutex> lock(mutex_);
  auto& bucket = buckets_[BucketOf(handle)];
  for (const Node& node : bucket)
    if (node.handle == handle) return false;
  bucket.push_front({handle, player});
  return true;
}

bool CLiveViewerSet::Remove(CJavaViewer* player) {
  if (!player) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  auto& bucket = buckets_[BucketOf(player->GetPlayerHandle())];
  for (auto before = bucket.before_begin(), it = bucket.begin(); it != bucket.end();
       before = it++) {
    if (it->player != player) continue;
    // Out of the set at once, so no new native finds it; then the ones inside finish.
    const int32_t handle = it->handle;
    bucket.erase_after(before);
    if (t_held == 0) released_.wait(lock, [&] { return users_.count(handle) == 0; });
    return true;
  }
  return false;
}

CJavaViewer* CLiveViewerSet::Acquire(int32_t handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (Node& node : buckets_[BucketOf(handle)]) {
    if (node.handle != handle) continue;
    ++users_[handle];
    ++t_held;
    return node.player;
  }
  return nullptr;
}

void CLiveViewerSet::Release(CJavaViewer* player) {
  if (!player) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = users_.find(player->GetPlayerHandle());
  if (it != users_.end() && --it->second == 0) users_.erase(it);
  --t_held;
  released_.notify_all();
}

bool CLiveViewerSet::FindPlayerHandle(int32_t handle) { return Find(handle) != nullptr; }

CJavaViewer* CLiveViewerSet::Find(int32_t handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Node& node : buckets_[BucketOf(handle)])
    if (node.handle == handle) return node.player;
  return nullptr;
}

}  // namespace plenar
