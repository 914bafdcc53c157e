// The speech codec library's heap: zero-filled blocks that a failed allocation reports
// as null instead of throwing.
#pragma once

#include <cstddef>

namespace plenar {

void* SpeechAllocate(size_t bytes);
void SpeechRelease(void* block);

template <typename T>
T* SpeechNew() {
  return static_cast<T*>(SpeechAllocate(sizeof(T)));
}

}  // namespace plenar
