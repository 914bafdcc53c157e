/*
 * Hands out rising ids from an atomic counter, with one shared counter behind the free functions.
 */
#include "player/scene/object_id.h"

#include <limits>

namespace plenar {

int32_t CObjectIdCounter::Next() {
  constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
  int32_t current = value_.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the retry starts from the newest value; from 5, the
  // winning thread stores and returns 6.
  while (current < kLargest &&
         !value_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed)) {
  }
  return current < kLargest ? current + 1 : kLargest;
}

void CObjectIdCounter::Set(int32_t value) {
  value_.store(value < 0 ? 0 : value, std::memory_order_relaxed);
}

void CObjectIdCounter::Raise(int32_t value) {
  if (value <= 0) return;
  int32_t current = value_.load(std::memory_order_relaxed);
  // Stops as soon as another thread has stored an equal or higher value.
  while (current < value &&
         !value_.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

CObjectIdCounter& ProcessObjectIds() {
  static CObjectIdCounter counter;
  return counter;
}

int32_t NextObjectId() { return ProcessObjectIds().Next(); }
void SetObjectIdCounter(int32_t value) { ProcessObjectIds().Set(value); }
void RaiseObjectIdCounter(int32_t value) { ProcessObjectIds().Raise(value); }

}  // namespace plenar
