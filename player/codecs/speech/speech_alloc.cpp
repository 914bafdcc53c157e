/*
 * Allocates zero-filled blocks without throwing; an empty request still takes one byte, so null
 * means failure.
 */
#include "player/codecs/speech/speech_alloc.h"

#include <cstring>
#include <new>

namespace plenar {

void* SpeechAllocate(size_t bytes) {
  void* block = ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void SpeechRelease(void* block) { ::operator delete(block); }

}  // namespace plenar
