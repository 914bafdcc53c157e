// Asking for memory before it is read: a frame of many nodes walks objects scattered
// over the heap, each reached through the one before, and waits for every one of them
// unless it is asked for while earlier nodes draw.
#pragma once

#include <cstddef>

namespace plenar {

// Asks for the cache lines of the bytes [p, p + bytes); reads nothing, faults never.
inline void PrefetchLines(const void* p, size_t bytes) {
  const char* first = static_cast<const char*>(p);
  for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(first + offset);
  if (bytes != 0) __builtin_prefetch(first + bytes - 1);
}

}  // namespace plenar
