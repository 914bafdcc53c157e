// Float-to-integer conversions of the software rasteriser. They work on the IEEE bit
// pattern so that results never depend on the processor's rounding mode.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace plenar {

// Truncation toward zero inside the window 2^-8 <= |value| < 2^55 (biased exponents 119
// to 181); everything outside the window, NaN and infinities included, gives 0. The
// result is 64 bits wide so that callers decide how values of 2^31 and more wrap.
// Shifting the significand by the exponent is exactly the processor's truncation there:
// below 2^-8 both give 0, and a 64-bit truncation holds every value below 2^55. One
// comparison and one conversion instead of a shift by a computed amount, which matters in
// the per-triangle set-up. InConversionWindow answers whether |value| < 2^55 (never for NaN
// or infinities): a true 0 from the 0 of a value too large to convert.
inline bool InConversionWindow(float value) {
  constexpr float kWindowEnd = 36028797018963968.0f;  // 2^55
  return value < kWindowEnd && value > -kWindowEnd;
}
inline int64_t ConvertFloatBitsWide(float value) {
  return InConversionWindow(value) ? static_cast<int64_t>(value) : 0;
}

// The same conversion kept to 32 bits, wrapping as a 32-bit register does.
inline int32_t ConvertFloatBits(float value) {
  return static_cast<int32_t>(static_cast<uint32_t>(ConvertFloatBitsWide(value)));
}

// A pixel index from a coordinate: truncate(coordinate + 0.5). Coordinates are meant to be
// inside the viewport; anything negative or not a number gives 0 rather than an index
// before the buffer.
inline int32_t PixelIndex(float coordinate) {
  const float shifted = coordinate + 0.5f;
  if (!(shifted >= 1.0f)) return 0;
  if (shifted >= 8388608.0f) return 8388608;
  return static_cast<int32_t>(shifted);
}

// Packs the two interpolation weights of a span record: u (weight of vertex 1 x 32768) in
// the low half, v (weight of vertex 2 x 2^31) contributes its high half. A weight of
// exactly 1.0 does not fit a signed 16-bit half; it is held at 32767 instead of wrapping
// to -32768.
inline uint32_t PackWeights(float u, float v) {
  const int64_t low = std::clamp<int64_t>(ConvertFloatBitsWide(u), -32768, 32767);
  const int64_t high =
      std::clamp<int64_t>(ConvertFloatBitsWide(v), INT32_MIN, INT32_MAX) & 0xFFFF0000;
  return static_cast<uint32_t>(high) | (static_cast<uint32_t>(low) & 0xFFFF);
}

// Packs the per-pixel steps of the two weights; steps are small, so they wrap as stored.
inline uint32_t PackSteps(float du, float dv) {
  return (static_cast<uint32_t>(ConvertFloatBits(dv)) & 0xFFFF0000u) |
         (static_cast<uint32_t>(ConvertFloatBits(du)) & 0xFFFF);
}

}  // namespace plenar
