// Reading back the PNGs xtra-host writes, for the tests.
#pragma once

#include <cstdint>

#include "platform/base/png_io.h"

namespace platform::xtra_host {

// The RGB image's pixel at (x, y) as 0x00RRGGBB.
inline uint32_t PngPixel(const platform::base::PngImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.samples[(y * image.width + x) * image.Channels()];
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

}  // namespace platform::xtra_host
