/*
 * Builds byte buffers that mix float geometry, index lists, constant runs and words, all derived
 * from a seed. One generator supplies every random draw, and its state decides all that follows:
 * adding, removing or reordering a draw changes the bytes of the later blocks.
 */
#include "testing/common/sample_payload.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string_view>

#include "platform/base/byte_order.h"

namespace plenar::tools {

using platform::base::StoreLE32;
using platform::base::StoreLEFloat;

namespace {

constexpr std::string_view kWords[] = {
    "mesh",  "node",  "camera", "light",  "material", "texture", "Box01", "Sphere",
    "wheel", "door",  "handle", "_left",  "_right",   "diffuse", "alpha", "rotate",
    "on",    "click", "the",    "object", "loads",    "frame",   "start", "end",
    "Plane", "Cyl",   "glass",  "metal",  "chrome",   "red",     "green", "blue",
};

}  // namespace

std::vector<uint8_t> MakeMixedPayload(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out;
  // Blocks are appended whole, so the buffer can pass size before the loop ends. The largest block
  // is a grid of 31 columns, 8 * 31 * 12 = 2976 bytes, so the reserve holds the overshoot without
  // a reallocation.
  out.reserve(size + 4096);
  auto put32 = [&](uint32_t v) {
    uint8_t bytes[4];
    StoreLE32(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
  };
  auto put_float = [&](float v) {
    uint8_t bytes[4];
    StoreLEFloat(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
  };
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> kind(0, 9);
  while (out.size() < size) {
    switch (kind(random)) {
      case 0:
      case 1:
      case 2: {  // a grid of vertex positions: smooth, with repeated coordinates
        const int columns = 8 + static_cast<int>(random() % 24);
        const float scale = 1.0f + static_cast<float>(random() % 100);
        for (int row = 0; row < 8; ++row) {
          for (int column = 0; column < columns; ++column) {
            put_float(scale * static_cast<float>(column) / static_cast<float>(columns));
            put_float(scale * std::sin(0.3f * static_cast<float>(row + column)));
            put_float(scale * static_cast<float>(row) / 8.0f);
          }
        }
        break;
      }
      case 3:
      case 4: {  // unit normals and texture coordinates
        for (int i = 0; i < 64; ++i) {
          const float x = unit(random);
          const float y = unit(random);
          // Pairs outside the unit circle would give the square root of a negative number, a NaN:
          // 0.9 and 0.9 leave 1 - 1.62, which the max turns into z = 0.
          const float z = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
          put_float(x);
          put_float(y);
          put_float(z);
          put_float(static_cast<float>(i % 16) / 16.0f);
          put_float(static_cast<float>(i / 16) / 4.0f);
        }
        break;
      }
      case 5:
      case 6: {  // triangle index lists
        uint32_t base = random() % 1000;
        for (int i = 0; i < 96; ++i) {
          // Triangles come in equal pairs that step along: with base 100 the corners run 100 101
          // 102 twice, 101 102 103 twice, and then, base having grown by 2, 104 105 106.
          put32(base + static_cast<uint32_t>(i % 3) + static_cast<uint32_t>(i / 6));
          if (i % 12 == 11) base += 2;
        }
        break;
      }
      case 7: {  // a run of zero or constant words, as in flags and padding
        const uint32_t value = (random() % 2) ? 0 : 0x3F800000u;
        for (int i = 0; i < 16 + static_cast<int>(random() % 64); ++i) put32(value);
        break;
      }
      default: {  // names and text
        const int words = 4 + static_cast<int>(random() % 24);
        for (int i = 0; i < words; ++i) {
          const std::string_view word = kWords[random() % std::size(kWords)];
          out.insert(out.end(), word.begin(), word.end());
          out.push_back(i + 1 == words ? '\n' : ' ');
        }
        break;
      }
    }
  }
  // Cuts the last block to the exact size, perhaps inside a float or a word; a size of 0 skips the
  // loop and gives an empty vector.
  out.resize(size);
  return out;
}

}  // namespace plenar::tools
