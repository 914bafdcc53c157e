// Object-id counters: ids of properties, events and actions. Each engine numbers its own
// objects (object files carry its value so that ids stay unique across its loads); what
// belongs to no engine takes ids from the process's counter.
#pragma once

#include <atomic>
#include <cstdint>

namespace plenar {

class CObjectIdCounter {
 public:
  // The next id; thread-safe. At the largest id the counter stays there: ids never wrap
  // to 0 or below.
  int32_t Next();
  // Sets the counter (negative values count as 0); the next id is value + 1.
  void Set(int32_t value);
  // Raises the counter to the value when it is below it; never lowers it, since a lower
  // counter would hand out ids already in use. A value not above zero changes nothing.
  void Raise(int32_t value);
  int32_t Get() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> value_{0};
};

// The counter of what belongs to no engine.
CObjectIdCounter& ProcessObjectIds();

// The process counter's operations.
int32_t NextObjectId();
void SetObjectIdCounter(int32_t value);
void RaiseObjectIdCounter(int32_t value);

}  // namespace plenar
