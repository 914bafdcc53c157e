// The slots of a vertex whose neighbour's record number falls in a range, as bits: the
// walks over a decoded graph, whose records are in coding order, tell "coded before" and
// "coded after" a vertex from record numbers alone, for every slot of the vertex at once.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenar::qc {

// Bit j set where lo <= slots[j] < lo + span (unsigned order, so span 0 sets none), for
// the first degree slots (1 <= degree <= 64). Reads slots[0 .. degree - 1] and no further.
[[gnu::always_inline]] inline uint64_t SlotsInRange(const int32_t* slots, int32_t degree,
                                                    int32_t lo, uint32_t span) {
  const auto in_range = [lo, span](int32_t x) {
    return static_cast<uint32_t>(x) - static_cast<uint32_t>(lo) < span;
  };
#if defined(__SSE2__)
  if (degree >= 4) {
    // Four slots a step, the last step ending at the last slot (it may cover slots the
    // step before did, which give the same bits). Unsigned order by signed compares with
    // the sign bits flipped.
    const __m128i shift =
        _mm_set1_epi32(static_cast<int32_t>(0x80000000u - static_cast<uint32_t>(lo)));
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(span ^ 0x80000000u));
    const auto step = [&](int32_t j) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + j));
      const __m128i below = _mm_cmplt_epi32(_mm_add_epi32(x, shift), limit);
      return static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(below))) << j;
    };
    // The first and last steps cover degrees up to eight, most of them.
    uint64_t bits = step(0) | step(degree - 4);
    for (int32_t j = 4; j + 4 < degree; j += 4) bits |= step(j);
    return bits;
  }
#endif
  uint64_t bits = 0;
  for (int32_t j = 0; j < degree; ++j) bits |= uint64_t{in_range(slots[j])} << j;
  return bits;
}

}  // namespace plenar::qc
