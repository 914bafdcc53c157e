// Float-to-integer conversion as the renderer's hot paths do it: truncation toward zero,
// and for values that have no 32-bit integer (NaN, infinities, magnitudes of 2^31 and
// more) the processor's "integer indefinite", INT32_MIN, instead of undefined behaviour.
#pragma once

#include <cstdint>
#include <limits>

namespace plenar {

inline int32_t TruncateToInt32(float value) {
  if (value > -2147483904.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
  return std::numeric_limits<int32_t>::min();
}

}  // namespace plenar
