#include "player/scene/object_id.h"

#include <atomic>

namespace plenar {
namespace {

std::atomic<uint32_t> g_object_id_counter{0};

}  // namespace

int32_t NextObjectId() {
  return static_cast<int32_t>(g_object_id_counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

void SetObjectIdCounter(int32_t value) {
  g_object_id_counter.store(static_cast<uint32_t>(value), std::memory_order_relaxed);
}

void RaiseObjectIdCounter(int32_t value) {
  // Ids are positive: a value below zero would wrap the counter around onto ids that
  // files and other engines hold, so it raises nothing. Compared as signed numbers.
  if (value <= 0) return;
  uint32_t current = g_object_id_counter.load(std::memory_order_relaxed);
  while (static_cast<int32_t>(current) < value &&
         !g_object_id_counter.compare_exchange_weak(current, static_cast<uint32_t>(value),
                                                    std::memory_order_relaxed)) {
  }
}

}  // namespace plenar
