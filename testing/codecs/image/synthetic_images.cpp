/*
 * Draws test pictures pixel by pixel from a seed: either a shaded scene with hard edges, marks and
 * noise, or blocks filled from a small colour table. Both makers take a sized buffer from Blank
 * and all their randomness from a local Random, so they share no state and equal arguments repeat
 * the same pixels. The order of the draws is part of the result, because adding or moving one
 * changes the values that all later draws receive.
 */
#include "testing/codecs/image/synthetic_images.h"

#include <algorithm>
#include <cmath>

namespace plenar::tools {
namespace {

// A small deterministic generator (xorshift), so pictures do not depend on the library.
struct Random {
  uint32_t state;
  explicit Random(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {
    // Shifts and xors of zero give zero again, so a zero state would repeat for ever.
    if (state == 0) state = 1;
  }
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Keeps 24 bits and divides by 2^24, so the result can be 0 but never reaches 1.
  double Unit() { return (Next() & 0xFFFFFF) / 16777216.0; }
};

CisImage Blank(uint32_t width, uint32_t height, bool colour) {
  CisImage image;
  image.width = width;
  image.height = height;
  image.colour = colour;
  image.samples.resize(size_t{width} * height * (colour ? 3 : 1));
  return image;
}

}  // namespace

CisImage MakeSyntheticPhoto(uint32_t width, uint32_t height, uint32_t seed, bool colour) {
  CisImage image = Blank(width, height, colour);
  Random random(seed);
  const double fx = 1.0 + 3.0 * random.Unit();
  const double fy = 1.0 + 3.0 * random.Unit();
  const double cx = width * (0.3 + 0.4 * random.Unit());
  const double cy = height * (0.3 + 0.4 * random.Unit());
  const double radius = std::min(width, height) * (0.15 + 0.2 * random.Unit());
  const double hue = random.Unit() * 6.28318;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      // Sky-like gradient and soft shading.
      double base = 60.0 + 120.0 * v + 30.0 * std::sin(fx * 3.1 * u + fy * 2.3 * v);
      // A lit disc with a hard rim.
      const double d = std::hypot(x - cx, y - cy);
      // Replaces the gradient instead of adding to it: 200 at the centre, 160 at half the radius
      // and close to 120 just inside the rim.
      if (d < radius) base = 200.0 - 80.0 * (d / radius);
      // A dark bar with straight edges.
      if (x > width * 3 / 4 && x < width * 3 / 4 + std::max(2u, width / 16)) base *= 0.35;
      // Rows of small glyph-like marks in the lower left.
      if (y > height * 3 / 4 && x < width / 2) {
        // Each mark sits in the top left 5 by 7 pixels of an 8 by 10 cell, which leaves gaps of
        // three pixels between marks.
        const uint32_t cell_x = x % 8, cell_y = y % 10;
        const uint32_t glyph = ((x / 8) * 7 + (y / 10) * 13 + seed) % 5;
        const bool ink =
            (cell_y < 7 && cell_x < 5) &&
            ((glyph == 0 && cell_x == 0) || (glyph == 1 && cell_y == 3) ||
             (glyph == 2 && cell_x == cell_y) || (glyph == 3 && (cell_x == 4 || cell_y == 0)) ||
             (glyph == 4 && (cell_x + cell_y) % 3 == 0));
        if (ink) base = 20.0;
      }
      // Drawn once per pixel before the grey and colour paths part, so both kinds of picture have
      // the same scene and noise for one seed.
      const double noise = (random.Unit() - 0.5) * 12.0;
      const size_t p = size_t{y} * width + x;
      if (!colour) {
        image.samples[p] = static_cast<uint8_t>(std::clamp(base + noise, 0.0, 255.0));
        continue;
      }
      const double tint = hue + 2.0 * u;
      const double r = base * (0.8 + 0.2 * std::cos(tint)) + noise;
      const double g = base * (0.8 + 0.2 * std::cos(tint + 2.1)) + noise * 0.8;
      const double b = base * (0.8 + 0.2 * std::cos(tint + 4.2)) + noise * 1.2;
      image.samples[3 * p] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
      image.samples[3 * p + 1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
      image.samples[3 * p + 2] = static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
    }
  }
  return image;
}

CisImage MakeFewColourImage(uint32_t width, uint32_t height, uint32_t colours, uint32_t seed,
                            bool colour) {
  CisImage image = Blank(width, height, colour);
  Random random(seed);
  // Zero colours would leave the table empty and make the modulo below divide by zero.
  colours = std::max<uint32_t>(colours, 1);
  std::vector<uint32_t> table(colours);
  for (uint32_t& c : table) c = random.Next() & 0xFFFFFF;
  const uint32_t block = std::max<uint32_t>(1, std::min(width, height) / 8);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The last term mixes up to three table entries within a block. With 16 colours and blocks
      // of 8, pixel (9, 1) takes entry 31 % 16 = 15 and pixel (10, 1) takes entry 32 % 16 = 0.
      const uint32_t c = table[((x / block) * 31 + (y / block) * 17 + (x * y) % 3) % colours];
      const size_t p = size_t{y} * width + x;
      if (colour) {
        image.samples[3 * p] = static_cast<uint8_t>(c >> 16);
        image.samples[3 * p + 1] = static_cast<uint8_t>(c >> 8);
        image.samples[3 * p + 2] = static_cast<uint8_t>(c);
      } else {
        image.samples[p] = static_cast<uint8_t>(c);
      }
    }
  }
  return image;
}

}  // namespace plenar::tools
