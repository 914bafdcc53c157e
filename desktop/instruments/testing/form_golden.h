// Compares a shown form's client area with a golden picture; KVX_UPDATE_GOLDENS=1 in the
// environment writes the picture first. The caller repaints and pumps before.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/png_io.h"
#include "platform/forms/controls.h"

namespace brindle::testing {

// Copies the client area out of the framebuffer, which may be larger than it, and requires the
// same size and identical samples, with no tolerance. A failed ASSERT leaves only this function;
// the calling test goes on.
inline void ExpectFormMatchesGolden(platform::forms::TCustomForm& form, const std::string& golden) {
  const platform::gdi::BitmapRef& fb = form.Framebuffer();
  const uint32_t w = static_cast<uint32_t>(form.ClientWidth());
  const uint32_t h = static_cast<uint32_t>(form.ClientHeight());
  ASSERT_GE(fb->width(), static_cast<int32_t>(w));
  ASSERT_GE(fb->height(), static_cast<int32_t>(h));
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Rows are found through the stride, which may exceed 4 * w. The bytes lie in blue, green,
      // red order and are packed as 0xRRGGBB; the fourth is dropped.
      const uint8_t* p = fb->bits() + static_cast<size_t>(y) * fb->stride() + 4 * x;
      pixels.push_back((p[2] << 16) | (p[1] << 8) | p[0]);
    }
  }
  const platform::base::PngImage image = platform::base::PngFromPixels(pixels.data(), w, h);
  std::string error;
  // The variable counts as soon as it is set, whatever its value. The written file is then read
  // back and compared like any other.
  if (std::getenv("KVX_UPDATE_GOLDENS")) {
    ASSERT_TRUE(platform::base::WritePng(golden, image, &error)) << error;
  }
  platform::base::PngImage expected;
  ASSERT_TRUE(platform::base::ReadPng(golden, &expected, &error)) << error;
  EXPECT_EQ(expected.width, w);
  EXPECT_EQ(expected.height, h);
  EXPECT_TRUE(expected.samples == image.samples);
}

}  // namespace brindle::testing
