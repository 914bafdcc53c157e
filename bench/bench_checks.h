// Checks the benchmarks run outside their timing, so that a figure that measured no work
// says so instead of reading as a fast result.
#pragma once

#include <cstdint>
#include <cstring>

namespace benchcheck {

// Pixels of a 32-bit image whose colour (alpha ignored) differs from background.
inline int64_t CountLit(const void* pixels, int pitch_bytes, int width, int height,
                        uint32_t background) {
  int64_t lit = 0;
  const auto* row = static_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; ++y, row += pitch_bytes) {
    for (int x = 0; x < width; ++x) {
      uint32_t colour;
      std::memcpy(&colour, row + 4 * x, 4);
      lit += ((colour ^ background) & 0x00FFFFFFu) != 0;
    }
  }
  return lit;
}

}  // namespace benchcheck
