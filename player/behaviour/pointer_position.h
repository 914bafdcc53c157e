// A pointer position that the window thread stores on every move and the engine thread
// reads (the hover check, tooltips that follow the pointer). Both coordinates live in one
// atomic word, so a reader never sees x of one move with y of another.
#pragma once

#include <atomic>
#include <cstdint>

namespace plenar {

class CPointerPosition {
 public:
  void Store(int32_t x, int32_t y) {
    packed_.store(
        (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y),
        std::memory_order_relaxed);
  }
  void Load(int32_t* x, int32_t* y) const {
    const uint64_t packed = packed_.load(std::memory_order_relaxed);
    *x = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
    *y = static_cast<int32_t>(static_cast<uint32_t>(packed));
  }

 private:
  std::atomic<uint64_t> packed_{0};
};

}  // namespace plenar
