#include "player/render/x86/pixel_runs_sse.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace plenar {

namespace {

constexpr int kBlock = 16;           // pixels of one streamed block
constexpr int kPrefetchBytes = 256;  // how far ahead of the copy the source is fetched
constexpr int kStreamedTail = 48;    // pixels of a long run left to the unprefetched blocks

// One block of 16 pixels with non-temporal stores, 16 bytes wide from the first pixel
// whose address allows it; the pixels before and after go one by one.
inline void StreamBlock(uint32_t* d, const uint32_t* s) {
  const int head = static_cast<int>((16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15) / 4;
  int i = 0;
  for (; i < head; ++i) _mm_stream_si32(reinterpret_cast<int*>(d + i), static_cast<int>(s[i]));
  for (; i + 4 <= kBlock; i += 4) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  }
  for (; i < kBlock; ++i) _mm_stream_si32(reinterpret_cast<int*>(d + i), static_cast<int>(s[i]));
}

}  // namespace

void CopyPixelsStreaming(uint32_t* destination, const uint32_t* source, int count) {
  int i = 0;
  if (count >= 64) {
    const int prefetched = kBlock * ((count - kStreamedTail) / kBlock);
    for (; i < prefetched; i += kBlock) {
      _mm_prefetch(reinterpret_cast<const char*>(source + i) + kPrefetchBytes, _MM_HINT_NTA);
      StreamBlock(destination + i, source + i);
    }
  }
  for (; i + kBlock <= count; i += kBlock) StreamBlock(destination + i, source + i);
  for (; i < count; ++i) destination[i] = source[i];
  _mm_sfence();
}

void FillPixelsWide(uint32_t* destination, int count, uint32_t colour) {
  int i = 0;
  for (; i < count && (reinterpret_cast<uintptr_t>(destination + i) & 15) != 0; ++i) {
    destination[i] = colour;
  }
  const __m128i wide = _mm_set1_epi32(static_cast<int>(colour));
  for (; i + 4 <= count; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(destination + i), wide);
  for (; i < count; ++i) destination[i] = colour;
}

}  // namespace plenar

#endif  // __SSE2__
