// The players whose handles Java may use. A player handle is a number from a process
// counter (never 0, never reused), not an address: a page can only name players that
// are live, and a stale handle never reaches a newer player.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <forward_list>
#include <mutex>
#include <unordered_map>

namespace plenar {

class CJavaViewer;

// A new player handle: 1, 2, 3 ... up to the largest positive int32; 0 once they are used up
// (that player then runs without Java).
int32_t NewPlayerHandle();

class CLiveViewerSet {
 public:
  static constexpr int32_t kBuckets = 37;

  // The process's set.
  static CLiveViewerSet& Get();

  // False for a null player, a player without a handle or one already present.
  bool Add(CJavaViewer* player);
  // False for null or a player that is not present. Waits until no native uses the player
  // (unless the calling thread is itself inside a native of any player).
  bool Remove(CJavaViewer* player);
  // True when the handle is non-zero and its player is present.
  bool FindPlayerHandle(int32_t handle);
  // The player of a live handle, or null. The caller keeps the player alive by the order
  // of its own shut-down (players leave the set before they go).
  CJavaViewer* Find(int32_t handle);

  // Find, and keeps the player in the set until Release: a native's hold on its player.
  CJavaViewer* Acquire(int32_t handle);
  void Release(CJavaViewer* player);

 private:
  struct Node {
    int32_t handle;
    CJavaViewer* player;
  };
  static size_t BucketOf(int32_t handle) { return static_cast<uint32_t>(handle) % kBuckets; }

  std::mutex mutex_;
  std::condition_variable released_;
  std::forward_list<Node> buckets_[kBuckets];
  // Natives inside each player, by handle; counted apart from the nodes so that a player
  // already out of the set can still be waited for.
  std::unordered_map<int32_t, int32_t> users_;
};

}  // namespace plenar
