// An engine for the surface tests: a real re-entrant viewer lock that counts how often it
// was taken, and nothing else.
#pragma once

#include <atomic>
#include <mutex>

#include "player/scene/stub_scene_engine.h"

namespace plenar::testing {

class SurfaceTestEngine : public StubSceneEngine {
 public:
  void LockViewer() override {
    lock_.lock();
    ++locks;
    ++depth;
  }
  void UnlockViewer() override {
    --depth;
    lock_.unlock();
  }

  std::atomic<int> locks{0};
  int depth = 0;  // under the lock

 private:
  std::recursive_mutex lock_;
};

}  // namespace plenar::testing
